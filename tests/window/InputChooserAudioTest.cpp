// SPDX-License-Identifier: GPL-3.0-or-later
// The input chooser on a private sound server (scripts/pulse-test-server
// --tone 2756.25,5000): its default source plays the tone, a second sink's
// monitor 1000 Hz. Choosing the second input in the box, from the keyboard,
// moves "Fréquence principale" to 1000 Hz's bin within a second; that
// source going away while chosen is said as lost input, and a tick then
// records no value.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QtCharts/QLineSeries>

#include "tests/platform/dsound/PulseTestServer.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/InputChooser.h"
#include "window/StringGrid.h"

namespace {

const QString ToneLabel = "Fréquence principale: 2756,3 Hz";
const QString SecondLabel = "Fréquence principale: 990,5 Hz";  // 1000 Hz is in bin 23
const QString Second = "Monitor of Deuxième entrée";

TEST(InputChooser, ChoosingAnInputMovesTheReadoutToItAndItsLossIsSaid) {
  ASSERT_NE(PulseServerPid(), 0) << "run through scripts/pulse-test-server";
  TToneSink second("deux", "Deuxième entrée", 1000);
  ASSERT_TRUE(second.Loaded());
  TestSurroundings surroundings;
  TfmMain fm;
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == ToneLabel; }, 10000)) << fm.Label1->text().toStdString();
  // The list comes from its thread: both sources by their descriptions, the
  // default one shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm.cominput->findText(Second) >= 0; }, 5000));
  EXPECT_EQ(fm.cominput->currentText(), "Monitor of Null Output");
  EXPECT_EQ(fm.cominput->findText(Second), fm.cominput->currentIndex() + 1);

  QElapsedTimer clock;
  clock.start();
  QTest::keyClick(fm.cominput, Qt::Key_Down);
  ASSERT_EQ(fm.cominput->currentText(), Second);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == SecondLabel; }, 1000))
      << fm.Label1->text().toStdString() << " after " << clock.elapsed() << " ms";
  EXPECT_FALSE(fm.NoSignal->isVisibleTo(&fm));
  // Not the tone again a moment later: capture stays where it was moved.
  QTest::qWait(500);
  EXPECT_EQ(fm.Label1->text(), SecondLabel);

  // The source goes away: the server would move capture to its default
  // source, whose tone must not show as this input's.
  second.Unload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm.NoSignal->isVisibleTo(&fm); }, 5000)) << "no word of the lost input";
  EXPECT_NE(fm.Label1->text(), ToneLabel);
  fm.xlchk->setChecked(true);
  fm.comstart->click();
  fm.Timer1Timer(fm.Timer1);
  EXPECT_EQ(fm.grill->Cells(1, 1), "—") << "a tick while the input is lost records no value";
  EXPECT_EQ(fm.seriesf->count(), 0);
  EXPECT_NE(fm.Label1->text(), ToneLabel);
  // Opened again, the box still says which input is measured.
  fm.cominput->showPopup();
  QTest::qWait(300);
  fm.cominput->hidePopup();
  EXPECT_EQ(fm.cominput->currentText(), Second);
}

}  // namespace
