// SPDX-License-Identifier: GPL-3.0-or-later
// Recording while the input is lost: the scripted device delivers a block
// of a tone, then nothing, then a block again. While "Pas de signal
// d'entrée" shows, the last frequency heard is no reading: the ticks record
// a dash and no point, and the ways out carry the dash.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QtCharts/QLineSeries>

#include "tests/window/TableOutFixture.h"

namespace {

constexpr float Bin = 43.06640625f;

using LostInputTest = TableOutTest;

TEST_F(LostInputTest, TicksWhileTheInputIsLostRecordADashAndNoPoint) {
  using Row_ = std::pair<std::string, std::string>;
  DeliverOneBlock();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainFrequency == 10 * Bin; }, 5000));
  ASSERT_FALSE(Shown(fm->NoSignal));
  fm->trabar->setValue(60);  // no tick of Timer1's own while the test waits
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "430,7"));
  Tick(1);
  EXPECT_EQ(Row(1), Row_("01,0", "430,7"));

  // No block comes: within a second or so the window says so.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 5000));
  ASSERT_EQ(MainFrequency, 10 * Bin) << "the last spectrum's frequency stays, but is no reading";
  Tick(1);
  Tick(1);
  EXPECT_EQ(Row(2), Row_("02,0", "—"));
  EXPECT_EQ(Row(3), Row_("03,0", "—"));
  EXPECT_EQ(fm->seriesf->count(), 1);

  // Sound again: the next tick records it.
  DeliverOneBlock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(fm->NoSignal); }, 5000));
  Tick(1);
  EXPECT_EQ(Row(4), Row_("04,0", "430,7"));
  ASSERT_EQ(fm->seriesf->count(), 2);
  EXPECT_EQ(fm->seriesf->at(1), QPointF(4, 10 * Bin));

  // The ways out carry the dashes (the CSV is the same text, tests/window/TableOutTest.cpp).
  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  Click(fm->comcopy);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "t (s)\tFreq. max (Hz)\n01,0\t430,7\n02,0\t—\n03,0\t—\n04,0\t430,7\n");

  // A recording started while the input is lost starts without a value.
  Click(fm->comstart);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 5000));
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "—"));
}

}  // namespace
