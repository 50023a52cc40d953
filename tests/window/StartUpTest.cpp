// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it opens without its capture module.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "capture/DXConsts.h"
#include "platform/windows/DSound.h"
#include "platform/windows/Library.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/StringGrid.h"

namespace {

// Any side but the bottom is taken as vertical, and the first axis of that direction is returned.
// The result is null when there is none or when it is no QValueAxis, so callers assert before
// using it.
QValueAxis* Axis(QChartView* view, Qt::Alignment side) {
  const auto axes = view->chart()->axes(side == Qt::AlignBottom ? Qt::Horizontal : Qt::Vertical);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

// This program has no capture module beside it: the box says so below the
// capture layer's own message.
TEST_F(WindowTest, WithoutCaptureModuleOneErrorThenAnEmptySpectrum) {
  // The message quotes the full path, which varies with the place of the build, so it is looked up
  // here rather than written out.
  const std::string module = LibraryFilePath(DirectSoundLibrary);
  ASSERT_FALSE(module.empty());
  // Comparing the whole list also proves that nothing else was reported: one box with both texts,
  // joined by a line break.
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{std::string(SDirectX5Needed) +
                                                    "\nLe module de capture libdsound.so est introuvable à côté "
                                                    "du programme (" + module + ") : réinstallez Pelorin."});
  EXPECT_EQ(fm->Capture(), nullptr);
  // Lets the event loop run for a while, so that a spectrum or label update arriving late would
  // show in the checks below.
  QTest::qWait(50);
  EXPECT_EQ(fm->Series1->count(), 0);
  // No placeholder: the main frequency's place says there is none yet, and
  // keeps saying so while no sound comes.
  EXPECT_EQ(fm->Label1->text().toStdString(), "Fréquence principale: — Hz");
  // The dash is narrower than a real figure, but the text must still fit in the label without
  // being cut.
  EXPECT_GE(fm->Label1->width(), fm->Label1->sizeHint().width());
  EXPECT_EQ(MainFrequency, 0.0f);
}

TEST_F(WindowTest, TitlesAndInitialState) {
  EXPECT_EQ(fm->windowTitle(), "Pelorin");
  EXPECT_EQ(TApplication::Title(), "Quelvar - Pelorin");
  EXPECT_EQ(fm->size(), QSize(800, 567));
  EXPECT_EQ(fm->PageControl1->currentWidget(), fm->TabSheet1);
  EXPECT_EQ(fm->grill->Cells(0, 0), "t (s)");
  EXPECT_EQ(fm->grill->Cells(1, 0), "Freq. max (Hz)");
  // Samples rows 1, 1334 and 2667 of the second column instead of walking the whole table.
  for (int row = 1; row < 4000; row += 1333) EXPECT_TRUE(fm->grill->Cells(1, row).isEmpty());
  EXPECT_EQ(RecordedRows, 0);
  EXPECT_FALSE(fm->Timer1->Enabled());
  // Matches the slider at 1 and its "1 s" label: the timer counts in milliseconds, the slider in
  // seconds.
  EXPECT_EQ(fm->Timer1->Interval(), 1000);
  EXPECT_FALSE(fm->xlchk->isChecked());
  EXPECT_EQ(fm->trabar->value(), 1);
  EXPECT_EQ(fm->trabar->minimum(), 1);
  EXPECT_EQ(fm->trabar->maximum(), 60);
  EXPECT_EQ(fm->trabar->tickInterval(), 5);
  EXPECT_EQ(fm->trabar->tickPosition(), QSlider::TicksBothSides);
  EXPECT_FALSE(fm->comstart->Down());
  EXPECT_FALSE(fm->comfig->Down());
  EXPECT_EQ(fm->comstart->GroupIndex(), fm->comfig->GroupIndex());
  EXPECT_EQ(fm->hrtimer->Accuracy(), 0u);
  EXPECT_EQ(fm->hrtimer->Resolution(), 1u);
  // The window's pointer is converted to its TComponent base first, because Owner is compared as
  // that type.
  EXPECT_EQ(fm->hrtimer->Owner(), static_cast<TComponent*>(fm.get()));
  EXPECT_FALSE(fm->grill->model()->flags(fm->grill->model()->index(0, 0)) & Qt::ItemIsEditable);
  // One less than the grid's 4000 rows, since grid row 0 is the header and not part of the model.
  EXPECT_EQ(fm->grill->model()->rowCount(), 3999);
  EXPECT_EQ(fm->grill->columnWidth(1), 100);
  EXPECT_EQ(fm->grill->rowHeight(0), 24);
  EXPECT_TRUE(fm->Button1->font().bold());
  EXPECT_EQ(fm->Button1->font().pointSize(), 12);
}

// Geometry is relative to each control's parent, so moving a control to another parent changes its
// meaning even when the numbers stay. The parents of the labels and the table's controls are
// checked where that matters.
TEST_F(WindowTest, CaptionsAndPlaces) {
  struct Control {
    QWidget* widget;
    QString caption;
    QRect place;
  };
  const Control controls[] = {
      {fm->PageControl1, {}, {2, 2, 785, 536}},
      {fm->Panel2, {}, {3, 4, 773, 502}},
      {fm->Panel3, "Spectre (canal gauche)", {2, 2, 769, 18}},
      {fm->Chart2, {}, {2, 20, 415, 433}},
      {fm->Chart3, {}, {418, 20, 354, 433}},
      {fm->trabar, {}, {205, 462, 172, 29}},
      {fm->comfig, "Figer", {438, 460, 88, 32}},
      {fm->comstart, "Enregistrer", {673, 461, 88, 32}},
      {fm->grill, {}, {36, 13, 223, 483}},
      {fm->Button1, "Passer les valeurs à XL (et arrêt des mesures)", {359, 65, 212, 61}},
  };
  // The caption column counts for labels and buttons; for a widget of another class the loop
  // compares the place alone.
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.place) << c.widget->metaObject()->className();
    if (auto* label = qobject_cast<QLabel*>(c.widget)) {
      EXPECT_EQ(label->text(), c.caption);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) {
      EXPECT_EQ(button->text(), c.caption);
    }
  }
  // Just the position is fixed for the two labels, as the room they need depends on text and font.
  EXPECT_EQ(fm->Label1->pos(), QPoint(21, 1));
  EXPECT_EQ(fm->Label1->parentWidget(), fm->Panel3);
  EXPECT_EQ(fm->Label2->pos(), QPoint(384, 470));
  EXPECT_EQ(fm->Label2->text(), "1 s");
  EXPECT_EQ(fm->xlchk->text(), "Passer les valeurs au tableau");
  EXPECT_EQ(fm->xlchk->pos(), QPoint(16, 467));
  EXPECT_GE(fm->xlchk->width(), 162);
  // QRect::right is x + width - 1. From x = 16 the smallest allowed width of 162 ends at 177, and
  // the box may grow to 190 before it passes the slider's left edge at 205.
  EXPECT_LE(fm->xlchk->geometry().right(), fm->trabar->x());  // clear of the slider
  EXPECT_EQ(fm->PageControl1->tabText(0), "Mesures");
  EXPECT_EQ(fm->PageControl1->tabText(1), "Tableau");
  EXPECT_EQ(fm->grill->parentWidget(), fm->TabSheet2);
  EXPECT_EQ(fm->Button1->parentWidget(), fm->TabSheet2);
}

TEST_F(WindowTest, ChartAxes) {
  QValueAxis* frequency = Axis(fm->Chart2, Qt::AlignBottom);
  QValueAxis* level = Axis(fm->Chart2, Qt::AlignLeft);
  // Axis may return null, and each check below reads through these pointers.
  ASSERT_TRUE(frequency && level);
  EXPECT_EQ(frequency->min(), 0);
  EXPECT_EQ(frequency->max(), 22050);
  EXPECT_EQ(frequency->minorTickCount(), 4);
  EXPECT_EQ(frequency->titleText(), "Frequency, Hz");
  // Levels are in decibels below full scale, so 0 is the top and the 60 dB under it are shown.
  EXPECT_EQ(level->min(), -60);
  EXPECT_EQ(level->max(), 0);
  EXPECT_EQ(level->titleText(), "Amplitude, db");
  EXPECT_EQ(level->titleBrush().color(), QColor(64, 0, 64));
  EXPECT_FALSE(fm->Chart2->chart()->legend()->isVisible());
  EXPECT_TRUE(fm->Chart2->chart()->title().isEmpty());

  // The chart of recorded values has its own fixed range in hertz, apart from the spectrum's
  // 22050.
  QValueAxis* recorded = Axis(fm->Chart3, Qt::AlignLeft);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->min(), 0);
  EXPECT_EQ(recorded->max(), 7500);
  EXPECT_FALSE(fm->Chart3->chart()->legend()->isVisible());
  EXPECT_EQ(fm->Series1->pen().color(), QColor(255, 0, 0));
  EXPECT_EQ(fm->seriesf->pen().color(), QColor(255, 0, 0));
}

// Recording times come from the processor's time-stamp counter where there
// is one, from the performance counter where there is none.
TEST(RecordingTimer, CountsWithTheTimeStampCounterWhereThereIsOne) {
  for (const TestProcessor processor : {TestProcessor::WithTimeStamps, TestProcessor::WithoutTimeStamps}) {
    const bool stamps = processor == TestProcessor::WithTimeStamps;
    // The surroundings must exist before the window, whose timer picks its counter while it is
    // being built, and must outlive it. Declaring them in this order inside the loop gives each
    // processor a fresh pair.
    TestSurroundings surroundings(QLocale(QLocale::French, QLocale::France), processor);
    TfmMain fm;
    EXPECT_EQ(fm.hrtimer->TSC(), stamps);
    EXPECT_EQ(fm.hrtimer->UseTSC(), stamps);
    // The test clock stands at 7 microseconds. The mark is then 7 on the performance counter, and
    // 7 times TimeStampsPerMicrosecond on the time-stamp counter, which shows which of the two was
    // read.
    TestSurroundings::Now = 7;
    fm.hrtimer->MarkStart();
    EXPECT_EQ(fm.hrtimer->StartCount(), stamps ? 7 * TestSurroundings::TimeStampsPerMicrosecond : 7);
  }
}

// With no capture stream there is nothing to freeze: the button goes down
// and up, with its captions, and nothing fails.
TEST_F(WindowTest, FreezeWithoutCaptureStream) {
  // The caption names what the next click will do, so "Redémarrer" belongs to the button when
  // down. This differs from a restart that a real stream refuses, where the button comes up but
  // keeps that caption.
  Click(fm->comfig);
  EXPECT_TRUE(fm->comfig->Down());
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
  Click(fm->comfig);
  EXPECT_FALSE(fm->comfig->Down());
  EXPECT_EQ(fm->comfig->text(), "Figer");
  EXPECT_EQ(ShownErrors().size(), 1u);  // the start-up one only
}

}  // namespace
