// SPDX-License-Identifier: GPL-3.0-or-later
// Recording the main frequency into the chart and the table, on the test
// clock, with the ticks of Timer1 given by hand.
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/Recording.h"
#include "window/StringGrid.h"

namespace {

constexpr float Bin = 43.06640625f;

class RecordingTest : public WindowTest {
protected:
  // A block of no channel: the input is heard, so that what a test sets
  // MainFrequency to is a reading, not the last one before the input was
  // lost (tests/window/LostInputTest.cpp).
  void Hear() { fm->CaptureData(0, 0, nullptr); }
  void Tick(double seconds) {
    Hear();
    WindowTest::Tick(seconds);
  }
  void TickWhenDue(int64_t late) {
    Hear();
    WindowTest::TickWhenDue(late);
  }
  void TickTable() { Click(fm->xlchk, QPoint(6, fm->xlchk->height() / 2)); }
  void Start() {
    Hear();
    ASSERT_FALSE(fm->comstart->Down());
    Click(fm->comstart);
    ASSERT_TRUE(fm->comstart->Down());
  }
  // Column 0 and 1 of a table row.
  using Row_ = std::pair<std::string, std::string>;
  Row_ Row(int row) const {
    return {fm->grill->Cells(0, row).toStdString(), fm->grill->Cells(1, row).toStdString()};
  }
};

TEST_F(RecordingTest, StartWithTheTableTicked) {
  MainFrequency = 7.46f;
  TickTable();
  ASSERT_TRUE(fm->xlchk->isChecked());
  Start();
  EXPECT_EQ(Row(1), Row_("0", "07,5"));
  EXPECT_EQ(RecordedRows, 0);
  EXPECT_TRUE(fm->Timer1->Enabled());
  EXPECT_EQ(fm->seriesf->count(), 0);

  Tick(1.0);
  EXPECT_EQ(Row(1), Row_("01,0", "07,5"));  // the first tick writes row 1 again
  EXPECT_EQ(RecordedRows, 1);
  ASSERT_EQ(fm->seriesf->count(), 1);
  EXPECT_EQ(fm->seriesf->at(0), QPointF(1.0, 7.46f));

  MainFrequency = Bin;
  Tick(1.25);
  EXPECT_EQ(Row(2), Row_("02,3", "43,1"));
  EXPECT_EQ(RecordedRows, 2);
  EXPECT_EQ(fm->seriesf->at(1), QPointF(2.25, Bin));
  EXPECT_TRUE(Row(3).first.empty());
}

TEST_F(RecordingTest, TableRowsOnlyWhileTicked) {
  MainFrequency = 100;
  Start();
  EXPECT_TRUE(Row(1).first.empty());  // no start row
  Tick(1);
  Tick(1);
  EXPECT_EQ(RecordedRows, 0);
  EXPECT_TRUE(Row(1).first.empty());
  EXPECT_EQ(fm->seriesf->count(), 2);

  TickTable();
  Tick(1);
  EXPECT_EQ(Row(1), Row_("03,0", "100,0"));  // the time since the start
  TickTable();
  Tick(1);
  EXPECT_TRUE(Row(2).first.empty());
  TickTable();
  Tick(1);
  EXPECT_EQ(Row(2), Row_("05,0", "100,0"));  // no gap
  EXPECT_EQ(RecordedRows, 2);
  EXPECT_EQ(fm->seriesf->count(), 5);
}

TEST_F(RecordingTest, ScrollsOncePastRowTen) {
  TickTable();
  Start();
  fm->grill->SetTopRow(7);  // the user's own scroll stays up to row 10
  for (int row = 1; row <= 10; ++row) Tick(1);
  EXPECT_EQ(fm->grill->TopRow(), 7);
  Tick(1);
  EXPECT_EQ(fm->grill->TopRow(), 1);  // row 11 with ten rows above it
  Tick(1);
  EXPECT_EQ(fm->grill->TopRow(), 2);
}

TEST_F(RecordingTest, FullTableKeepsItsRowsAndTheChartGoesOn) {
  TickTable();
  Start();
  MainFrequency = 440;
  for (int tick = 1; tick <= 3999; ++tick) Tick(1);
  EXPECT_EQ(RecordedRows, 3999);
  EXPECT_EQ(Row(3999), Row_("3999,0", "440,0"));
  EXPECT_TRUE(fm->TableFull->isHidden()) << "every value so far is in the table";
  MainFrequency = 880;
  Tick(1);
  EXPECT_FALSE(fm->TableFull->isHidden()) << "the table is full: no word of it";
  Tick(1);
  EXPECT_EQ(RecordedRows, 3999);
  EXPECT_EQ(Row(3999), Row_("3999,0", "440,0"));
  EXPECT_EQ(fm->seriesf->count(), 4001);
  EXPECT_EQ(fm->seriesf->at(4000), QPointF(4001, 880));
  EXPECT_EQ(fm->grill->TopRow(), 4000 - fm->grill->VisibleRowCount());
  // The recording keeps what the table could not take.
  const TRecordedTicks& recorded = fm->Recording().Recorded();
  ASSERT_EQ(recorded.Count(), 4001);
  EXPECT_EQ(recorded.Time(4000), 4001.0);
  EXPECT_EQ(recorded.Frequency(4000).toString(), "880,0");
  EXPECT_EQ(recorded.Frequency(3998).toString(), "440,0");
  // Said on both tabs, and gone with the next recording.
  for (QWidget* tab : {fm->TabSheet1, fm->TabSheet2}) {
    fm->PageControl1->setCurrentWidget(tab);
    EXPECT_TRUE(fm->TableFull->isVisible());
  }
  Click(fm->comstart);
  Start();
  EXPECT_TRUE(fm->TableFull->isHidden());
  EXPECT_EQ(fm->Recording().Recorded().Count(), 0);
}

// The chart keeps the whole recording in seriesf but draws a few points per
// pixel column of it: what it holds does not grow with the recording's length.
TEST_F(RecordingTest, LongRecordingDrawsAFewPointsPerPixelColumn) {
  Start();
  const int ticks = 2000;  // more than four points per pixel column
  for (int tick = 1; tick <= ticks; ++tick) {
    MainFrequency = static_cast<float>(1000 + 600 * std::sin(tick * 0.01) + 300 * std::sin(tick * 0.37));
    Tick(1);
  }
  ASSERT_EQ(fm->seriesf->count(), ticks);
  const QList<QAbstractSeries*> drawn = fm->Chart3->chart()->series();
  ASSERT_EQ(drawn.size(), 1);
  auto* line = static_cast<QLineSeries*>(drawn.front());
  EXPECT_LE(line->count(), 4 * (fm->Chart3->chart()->plotArea().width() + 1));
  EXPECT_EQ(line->at(0), fm->seriesf->at(0));
  EXPECT_EQ(line->at(line->count() - 1), fm->seriesf->at(ticks - 1));
  EXPECT_EQ(line->pen(), fm->seriesf->pen());
}

// What the chart draws follows seriesf: its bottom axis spans the recorded
// times, and a new recording empties the chart and takes the axis back to
// 0 to 1.
TEST_F(RecordingTest, TheChartFollowsTheRecording) {
  auto* line = static_cast<QLineSeries*>(fm->Chart3->chart()->series().front());
  auto* time = static_cast<QValueAxis*>(fm->Chart3->chart()->axes(Qt::Horizontal).front());
  Start();
  MainFrequency = 500;
  for (int tick = 0; tick < 7; ++tick) Tick(1);
  EXPECT_EQ(line->count(), 7);
  EXPECT_LE(time->min(), 1.0);
  EXPECT_GE(time->max(), 7.0);
  Click(fm->comstart);  // stopped: the chart keeps the recording
  EXPECT_EQ(line->count(), 7);
  Start();
  EXPECT_EQ(line->count(), 0);
  EXPECT_EQ(time->min(), 0.0);
  EXPECT_EQ(time->max(), 1.0);
}

// However late each tick runs (up to 45 ms here), row n of a recording at
// interval I reads n·I, to the last row of an hour.
TEST_F(RecordingTest, EveryRowFallsOnItsInterval) {
  constexpr int I = 3;
  constexpr int Rows = 1200;
  fm->trabar->setValue(I);
  TickTable();
  TestSurroundings::Now = 123'456'789;
  Start();
  for (int64_t n = 1; n <= Rows; ++n) TickWhenDue(n * 7919 % 45'000);
  for (int n = 1; n <= Rows; ++n) {
    const double t = QLocale().toDouble(fm->grill->Cells(0, n));  // French settings
    ASSERT_NEAR(t, n * I, 0.05) << "row " << n;
  }
}

TEST_F(RecordingTest, SliderSetsTheInterval) {
  const std::pair<Qt::Key, int> moves[] = {{Qt::Key_End, 60}, {Qt::Key_Home, 1}, {Qt::Key_PageUp, 3}};
  for (auto [key, seconds] : moves) {
    QTest::keyClick(fm->trabar, key);
    EXPECT_EQ(fm->trabar->value(), seconds);
    EXPECT_EQ(fm->Label2->text(), QString::number(seconds) + " s");
    EXPECT_EQ(fm->Timer1->Interval(), seconds * 1000);
  }
}

// "Figer" pops "Enregistrer" up but the recording goes on with the frozen
// frequency; a new recording then releases "Figer", which keeps its caption.
TEST_F(RecordingTest, FreezeDuringRecording) {
  TickTable();
  MainFrequency = 500;
  Start();
  Tick(1);
  Click(fm->comfig);
  EXPECT_TRUE(fm->comfig->Down());
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
  EXPECT_FALSE(fm->comstart->Down());
  EXPECT_TRUE(fm->Timer1->Enabled());
  Tick(1);
  EXPECT_EQ(Row(2), Row_("02,0", "500,0"));
  EXPECT_EQ(fm->seriesf->count(), 2);

  Start();  // a fresh recording
  EXPECT_FALSE(fm->comfig->Down());
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
  EXPECT_EQ(Row(1), Row_("0", "500,0"));
  EXPECT_TRUE(Row(2).first.empty());
  EXPECT_EQ(fm->seriesf->count(), 0);
  EXPECT_EQ(RecordedRows, 0);

  Click(fm->comfig);
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
  EXPECT_FALSE(fm->comstart->Down());
  Click(fm->comfig);
  EXPECT_EQ(fm->comfig->text(), "Figer");
}

TEST_F(RecordingTest, ReleaseKeepsTheRecordingAndPressingAgainStartsAfresh) {
  TickTable();
  MainFrequency = 250;
  Start();
  Tick(2);
  Click(fm->comstart);
  EXPECT_FALSE(fm->comstart->Down());
  EXPECT_FALSE(fm->Timer1->Enabled());
  EXPECT_EQ(Row(1), Row_("02,0", "250,0"));
  EXPECT_EQ(fm->seriesf->count(), 1);
  EXPECT_EQ(RecordedRows, 1);

  TestSurroundings::Now += 5'000'000;
  MainFrequency = 260;
  Start();
  EXPECT_EQ(Row(1), Row_("0", "260,0"));
  EXPECT_EQ(fm->seriesf->count(), 0);
  Tick(1.5);
  EXPECT_EQ(Row(1), Row_("01,5", "260,0"));  // time zero is the new start
  EXPECT_EQ(fm->grill->Cells(0, 0), "t (s)");
}

TEST_F(RecordingTest, EmptyingTheTableLeavesTheHeader) {
  fm->grill->SetCells(0, 1, "x");
  fm->grill->SetCells(1, 3999, "y");
  fm->videtab();
  EXPECT_TRUE(Row(1).first.empty());
  EXPECT_TRUE(Row(3999).second.empty());
  EXPECT_EQ(Row(0), Row_("t (s)", "Freq. max (Hz)"));
}

TEST(RegionalSettings, TableCells) {
  const std::pair<QLocale, const char*> cases[] = {
      {QLocale(QLocale::French, QLocale::France), "07,5"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "07.5"},
  };
  for (const auto& [locale, expected] : cases) {
    TestSurroundings surroundings(locale);
    TfmMain fm;
    fm.CaptureData(0, 0, nullptr);  // heard
    MainFrequency = 7.46f;
    fm.xlchk->setChecked(true);
    fm.comstart->SetDown(true);
    fm.comstartClick(fm.comstart);
    EXPECT_EQ(fm.grill->Cells(1, 1).toStdString(), expected);
    MainFrequency = 0;
  }
}

}  // namespace

// The window of these tests has no capture module: no input can be opened,
// and until a block is heard a tick is no reading.
TEST_F(RecordingTest, WithoutACaptureModuleTicksRecordNoValue) {
  ASSERT_EQ(fm->Capture(), nullptr);
  EXPECT_TRUE(fm->NoSignal->isVisibleTo(fm.get())) << "no input is said as lost input is";
  TickTable();
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "—"));
  WindowTest::Tick(1.0);
  WindowTest::Tick(1.0);
  EXPECT_EQ(Row(1), Row_("01,0", "—"));
  EXPECT_EQ(Row(2), Row_("02,0", "—"));
  EXPECT_EQ(fm->seriesf->count(), 0) << "no point in the chart";
}
