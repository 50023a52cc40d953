// SPDX-License-Identifier: GPL-3.0-or-later
// The precise frequency beside the strongest bin: its readout in the top
// panel under French and English settings, and what recording takes with
// "Valeurs précises" ticked and not.
#include <QCheckBox>
#include <QLabel>
#include <QImage>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <cmath>

#include "tests/dsp/ToneSignal.h"
#include "tests/window/ReadoutFixture.h"
#include "window/Controls.h"
#include "window/StringGrid.h"

namespace {

ToneSignal Tone(double frequency) { return ToneSignal({{frequency, -20.0}}); }

struct ReadoutCase {
  const char* Name;
  QLocale Locale;
  ToneSignal Signal;
  const char* Text;
};

TEST(PreciseReadout, ShowsHundredthsOrADash) {
  const QLocale french(QLocale::French, QLocale::France), english(QLocale::English, QLocale::UnitedStates);
  const ReadoutCase cases[] = {
      {"French, 440 Hz", french, Tone(440.0), "Fréquence précise: 440,00 Hz"},
      {"English, 440 Hz", english, Tone(440.0), "Fréquence précise: 440.00 Hz"},
      {"French, rounded", french, Tone(1234.567), "Fréquence précise: 1234,57 Hz"},
      {"English, below 100 Hz", english, Tone(61.254), "Fréquence précise: 61.25 Hz"},
      {"French, silence", french, ToneSignal({}), "Fréquence précise: —"},
      {"English, noise", english, ToneSignal({}).WithNoiseLevel(-20.0), "Fréquence précise: —"},
  };
  for (const ReadoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestSurroundings surroundings(c.Locale);
    TfmMain fm;
    EXPECT_EQ(fm.Label3->text().toStdString(), "Fréquence précise: —");  // before any sound
    FeedSound(fm, c.Signal);
    EXPECT_EQ(fm.Label3->text().toStdString(), c.Text);
    EXPECT_GE(fm.Label3->width(), fm.Label3->sizeHint().width());
  }
}

TEST(PreciseReadout, TurnsToADashWhenTheToneStops) {
  TestSurroundings surroundings;
  TfmMain fm;
  FeedSound(fm, Tone(1000.0));
  ASSERT_EQ(fm.Label3->text().toStdString(), "Fréquence précise: 1000,00 Hz");
  FeedSound(fm, ToneSignal({}));
  EXPECT_EQ(fm.Label3->text().toStdString(), "Fréquence précise: —");
  EXPECT_TRUE(std::isnan(fm.PreciseFrequency()));
}

// The added controls sit where no described one does, and their longest
// texts fit.
TEST_F(WindowTest, PreciseControlsOverlapNothing) {
  EXPECT_FALSE(fm->precchk->isChecked());
  EXPECT_FALSE(fm->pitchchk->isChecked());
  for (QWidget* added : {static_cast<QWidget*>(fm->Label3), static_cast<QWidget*>(fm->precchk),
                         static_cast<QWidget*>(fm->pitchchk)})
    for (QObject* other : added->parentWidget()->children()) {
      auto* w = qobject_cast<QWidget*>(other);
      if (!w || w == added) continue;
      EXPECT_FALSE(added->geometry().intersects(w->geometry())) << w->metaObject()->className();
    }
  const QFontMetrics metrics = fm->Panel3->fontMetrics();
  const int caption = metrics.horizontalAdvance(fm->Panel3->text());
  EXPECT_GT(fm->Label3->x(), (fm->Panel3->width() + caption) / 2);
  EXPECT_LE(metrics.horizontalAdvance("Fréquence précise: 22033,85 Hz"), fm->Label3->width());
  for (const QCheckBox* box : {fm->precchk, fm->pitchchk}) EXPECT_LE(box->sizeHint().width(), box->width());
}

using PreciseRecordingTest = ReadoutRecordingTest;

// Unticked, recording takes the strongest bin as before; ticked, the
// precise frequency with two decimals, or a dash and no point without a tone.
TEST_F(PreciseRecordingTest, TheCheckBoxSwitchesWhatIsRecorded) {
  Hear(Tone(1000.0));
  ASSERT_EQ(MainFrequency, 23 * TfmMain::BinWidth);  // 990.5 Hz
  Tick_(fm->xlchk);
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "990,5"));
  Tick(1);
  EXPECT_EQ(Row(1), Row_("01,0", "990,5"));
  EXPECT_EQ(fm->seriesf->at(0), QPointF(1.0, 23 * TfmMain::BinWidth));

  Tick_(fm->precchk);
  ASSERT_TRUE(fm->precchk->isChecked());
  Tick(1);
  EXPECT_EQ(Row(2), Row_("02,0", "1000,00"));
  ASSERT_EQ(fm->seriesf->count(), 2);
  EXPECT_NEAR(fm->seriesf->at(1).y(), 1000.0, 0.01);

  Hear(ToneSignal({}));
  Tick(1);
  EXPECT_EQ(Row(3), Row_("03,0", "—"));
  EXPECT_EQ(fm->seriesf->count(), 2);

  Hear(Tone(61.254));
  Tick(1);
  EXPECT_EQ(Row(4), Row_("04,0", "61,25"));
  Click(fm->comstart);  // stop, and a new recording starts from the precise value
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "61,25"));

  Tick_(fm->precchk);
  Tick(1);
  EXPECT_EQ(Row(1), Row_("01,0", "43,1"));  // the strongest bin of a 61 Hz tone
  EXPECT_EQ(fm->seriesf->at(0), QPointF(1.0, TfmMain::BinWidth));
}

// Where a tick measured nothing the chart's line breaks: no piece of it
// joins the points on either side of the gap, and no pixel of it lies in
// the gap; a point alone between two gaps shows as a dot. A new recording
// draws one line again.
TEST_F(PreciseRecordingTest, TheChartBreaksWhereNothingWasMeasured) {
  Tick_(fm->precchk);
  Hear(Tone(3000.0));
  Click(fm->comstart);
  // A tone for 3 ticks, none for 3, a tone for 1, none for 2, a tone for 2.
  const char plan[] = "TTT...T..TT";
  for (const char tick : plan) {
    if (tick == 0) break;
    Hear(tick == 'T' ? Tone(3000.0) : ToneSignal({}));
    Tick(1);
  }
  ASSERT_EQ(fm->seriesf->count(), 6);
  QChart& chart = *fm->Chart3->chart();
  std::vector<QLineSeries*> pieces;
  for (QAbstractSeries* s : chart.series())
    if (auto* piece = static_cast<QLineSeries*>(s); piece->count() > 0) pieces.push_back(piece);
  EXPECT_EQ(pieces.size(), 3u);
  const auto gapped = [](double a, double b) {
    return (a <= 3 && b >= 7) || (a <= 7 && b >= 10) || (b <= 3 && a >= 7) || (b <= 7 && a >= 10);
  };
  for (QLineSeries* piece : pieces) {
    for (qsizetype i = 1; i < piece->count(); ++i)
      EXPECT_FALSE(gapped(piece->at(i - 1).x(), piece->at(i).x()))
          << "a line from " << piece->at(i - 1).x() << " s to " << piece->at(i).x() << " s";
    EXPECT_EQ(piece->pointsVisible(), piece->count() == 1) << "the piece from " << piece->at(0).x() << " s";
    EXPECT_EQ(piece->pen(), fm->seriesf->pen());
  }
  // The line's colour in the columns of 4 to 6 s and 8 to 9 s.
  QCoreApplication::processEvents();
  const QImage image = fm->Chart3->grab().toImage();
  const QRectF plot = chart.plotArea();
  const QRgb red = fm->seriesf->pen().color().rgb();
  for (const double t : {4.5, 5.0, 5.5, 8.5}) {
    const int x = static_cast<int>(chart.mapToPosition(QPointF(t, 0), pieces.front()).x());
    int lit = 0;
    for (int y = static_cast<int>(plot.top()); y < static_cast<int>(plot.bottom()); ++y) lit += image.pixel(x, y) == red;
    EXPECT_EQ(lit, 0) << "the line at " << t << " s";
  }

  Click(fm->comstart);
  Click(fm->comstart);
  Hear(Tone(3000.0));
  Tick(1);
  Tick(1);
  EXPECT_EQ(static_cast<QLineSeries*>(chart.series().front())->count(), 2);
  for (QAbstractSeries* s : chart.series().mid(1)) EXPECT_EQ(static_cast<QLineSeries*>(s)->count(), 0);
}

}  // namespace
