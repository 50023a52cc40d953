// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum's frequency axis: its ticks, the ranges it takes, and what
// the chart shows of it; the spectrum's values stay those of the bins.
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <gmock/gmock.h>
#include <numbers>
#include <vector>

#include "tests/window/WindowFixture.h"
#include "window/SpectrumAxis.h"

namespace {

using testing::ElementsAreArray;

// Each expected interval is the smallest of 1, 2 or 5 times a power of ten that is no less than
// span / count. For 22050 over 5.125 the quotient is about 4302, so 5000; over 2 it is 11025,
// which passes 10000 and gives 20000.
TEST(NiceInterval, OneTwoOrFiveTimesAPowerOfTen) {
  struct Case {
    double span, count, interval;
  };
  // The count need not be whole: 5.125 is a number of intervals derived from a size, not a number
  // of ticks. A quotient already on a step, such as 5000 / 5 = 1000, must stay there, so rounding
  // in the logarithm must not push it to 2000.
  const Case cases[] = {
      {22050, 5.125, 5000},  // the first axis at the window's first size
      {22050, 15, 2000},    {22050, 2, 20000}, {1000, 4, 500},
      {1000, 5, 200},       {1000, 10, 100},   {172.27, 5, 50},
      {5000, 5, 1000},  // exactly: not the next step up
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NiceInterval(c.span, c.count), c.interval) << c.span << " / " << c.count;
}

// From 20 to 22050 the 1-2-5 steps give ten ticks, which fit a count of 11. With 6 they no longer
// fit and the 1-3 steps, six ticks, take over; with 3 the bare powers of ten remain. A count of 1
// still gets those three, so a caller cannot take the count as a strict upper limit.
TEST(LogarithmicTicks, TheDensestStepsThatFit) {
  struct Case {
    double low, high, count;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {20, 22050, 11, {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}},
      {20, 22050, 6, {30, 100, 300, 1000, 3000, 10000}},
      {20, 22050, 3, {100, 1000, 10000}},
      {20, 22050, 1, {100, 1000, 10000}},  // never fewer than the sparsest
      {100, 1000, 11, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
      {1000, 2000, 11, {1000, 1200, 1400, 1600, 1800, 2000}},  // one decade step: linear ticks
      {430, 620, 11, {450, 500, 550, 600}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = LogarithmicTicks(c.low, c.high, c.count);
    // The sizes must agree before the loop below, which indexes both lists by the length of the
    // first.
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << " to " << c.high << ", " << c.count;
    // The tolerance is relative, so that 20 and 20000 are held to the same number of digits
    // whatever way the ticks were computed.
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9 * c.ticks[i]);
  }
}

// The "k" form starts at 1000 itself, and the decimal sign comes from the locale passed in. Whole
// kilohertz carry no decimals: 20000 is "20k", while 1500 is "1,5k" or "1.5k".
TEST(FrequencyText, HertzAndKilohertz) {
  const QLocale french(QLocale::French, QLocale::France), english(QLocale::English, QLocale::UnitedKingdom);
  EXPECT_EQ(FrequencyText(20, french), "20");
  EXPECT_EQ(FrequencyText(500, french), "500");
  EXPECT_EQ(FrequencyText(1000, french), "1k");
  EXPECT_EQ(FrequencyText(1500, french), "1,5k");
  EXPECT_EQ(FrequencyText(1500, english), "1.5k");
  EXPECT_EQ(FrequencyText(20000, french), "20k");
}

// Works on the axis object that the window itself attached to Chart2, so the tests see the chart
// as the program builds it. Each test that uses the pointer asserts first that it was found,
// because a constructor cannot hold a fatal assertion.
class SpectrumAxisTest : public WindowTest {
protected:
  SpectrumAxisTest() {
    for (QObject* child : fm->Chart2->children())
      if (auto* found = dynamic_cast<TSpectrumAxis*>(child)) axis = found;
    // The tick interval depends on the room the chart has, so pending layout events must be
    // handled before a test reads ticks.
    QCoreApplication::processEvents();  // laid out
  }
  // Ask for the axis again after a change of scale: the chart then carries an object of another
  // class, and a pointer kept from before must not be relied on. Without a horizontal axis,
  // value(0) yields null.
  QAbstractAxis* Bottom() const { return fm->Chart2->chart()->axes(Qt::Horizontal).value(0); }
  // Gives an empty list while the scale is linear, since that axis is no QCategoryAxis.
  std::vector<std::string> BottomLabels() const {
    std::vector<std::string> labels;
    if (auto* log = qobject_cast<QCategoryAxis*>(Bottom()))
      for (const QString& label : log->categoriesLabels()) labels.push_back(label.toStdString());
    return labels;
  }

  TSpectrumAxis* axis = nullptr;
};

// Pins the state that Reset must bring back later: the whole range and a labelled tick each 5000
// Hz. Four minor ticks cut that into five parts of 1000 Hz.
TEST_F(SpectrumAxisTest, FirstTheLinearAxisAsLaidOut) {
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->Scale(), fsLinear);
  auto* linear = qobject_cast<QValueAxis*>(Bottom());
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(fm->Chart2->chart()->axes(Qt::Horizontal).size(), 1);
  EXPECT_EQ(linear->min(), 0);
  EXPECT_EQ(linear->max(), 22050);
  EXPECT_EQ(linear->tickInterval(), 5000);
  EXPECT_EQ(linear->minorTickCount(), 4);
  EXPECT_EQ(linear->titleText(), "Frequency, Hz");
}

TEST_F(SpectrumAxisTest, RangesWithinReachAndFourBinsWide) {
  ASSERT_NE(axis, nullptr);
  struct Case {
    TFrequencyScale scale;
    double from, to, low, high;
  };
  // Four bins of 44100 / 1024 Hz make about 172.27 Hz. The range 1000 to 1010 therefore becomes
  // about 918.87 to 1091.13, centred on 1005.
  const double bins4 = TSpectrumAxis::NarrowestSpan;
  // Widening and moving can both apply. 22040 to 22060 grows about 22050 and would reach 22136, so
  // it slides down until it ends at 22050. The logarithmic 5 to 22050 is wider than the axis once
  // moved to 20, so it is cut at the top instead.
  const Case cases[] = {
      {fsLinear, 1000, 3000, 1000, 3000},
      {fsLinear, 3000, 1000, 1000, 3000},               // either order
      {fsLinear, 1000, 1010, 1005 - bins4 / 2, 1005 + bins4 / 2},  // widened about its middle
      {fsLinear, -500, 2000, 0, 2500},                  // moved up to the foot, its width kept
      {fsLinear, 22040, 22060, 22050 - bins4, 22050},   // moved down from the top
      {fsLogarithmic, 5, 22050, 20, 22050},
      {fsLogarithmic, 10, 1000, 20, 1010},              // moved up to the foot, its width kept
      {fsLogarithmic, 20, 30, 20, 20 + bins4},
  };
  for (const Case& c : cases) {
    // The scale goes first because it sets the foot against which the range is fitted: 0 when
    // linear, 20 when logarithmic.
    axis->SetScale(c.scale);
    axis->SetRange(c.from, c.to);
    EXPECT_DOUBLE_EQ(axis->Low(), c.low) << c.from << " to " << c.to;
    EXPECT_DOUBLE_EQ(axis->High(), c.high) << c.from << " to " << c.to;
  }
}

TEST_F(SpectrumAxisTest, TheScaleKeepsTheRangeAsFarAsItReaches) {
  ASSERT_NE(axis, nullptr);
  axis->SetScale(fsLogarithmic);
  EXPECT_EQ(axis->Low(), 20);  // 0 lies outside a logarithmic axis
  EXPECT_EQ(axis->High(), 22050);
  EXPECT_THAT(BottomLabels(), ElementsAreArray({"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
  auto* log = qobject_cast<QCategoryAxis*>(Bottom());
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(fm->Chart2->chart()->axes(Qt::Horizontal).size(), 1);
  // The chart's axis runs in powers of ten, from about 1.301 to 4.343, while Low and High stay in
  // hertz. The category labels hide that difference from the user.
  EXPECT_DOUBLE_EQ(log->min(), std::log10(20));
  EXPECT_DOUBLE_EQ(log->max(), std::log10(22050));
  EXPECT_EQ(log->titleText(), "Frequency, Hz");

  axis->SetRange(1000, 3000);
  axis->SetScale(fsLinear);
  EXPECT_EQ(axis->Low(), 1000);
  EXPECT_EQ(axis->High(), 3000);
  // A span of 2000 Hz has no use for ticks 5000 Hz apart, so the interval must have been worked
  // out anew for the range.
  EXPECT_NE(qobject_cast<QValueAxis*>(Bottom())->tickInterval(), 5000);

  axis->Reset();
  auto* linear = qobject_cast<QValueAxis*>(Bottom());
  ASSERT_NE(linear, nullptr);
  // QCategoryAxis derives from QValueAxis, so the cast above would succeed on a logarithmic axis
  // too. This line is what tells the two apart.
  EXPECT_EQ(qobject_cast<QCategoryAxis*>(linear), nullptr);
  EXPECT_EQ(linear->min(), 0);
  EXPECT_EQ(linear->max(), 22050);
  EXPECT_EQ(linear->tickInterval(), 5000);
  EXPECT_EQ(linear->minorTickCount(), 4);
}

// Zooming keeps the frequency it is about where it was on the axis.
TEST_F(SpectrumAxisTest, ZoomAboutAFrequency) {
  ASSERT_NE(axis, nullptr);
  for (const TFrequencyScale scale : {fsLinear, fsLogarithmic}) {
    axis->Reset();
    axis->SetScale(scale);
    // The fraction of the axis to the left of a frequency, measured in the unit the scale is even
    // in. On the full linear axis 5000 Hz lies at 5000 / 22050, about 0.227; on the logarithmic
    // one at about 0.788.
    const auto place = [&](double f) {
      const auto at = [&](double x) { return scale == fsLinear ? x : std::log10(x); };
      return (at(f) - at(axis->Low())) / (at(axis->High()) - at(axis->Low()));
    };
    const double before = place(5000);
    // Halving the linear axis about 5000 gives 2500 to 13525, which leaves 5000 at 0.227. Halving
    // the logarithmic one in powers of ten gives about 316 to 10500, hence a limit on the span in
    // hertz that holds for both.
    axis->Zoom(5000, 0.5);
    EXPECT_NEAR(place(5000), before, 1e-9) << scale;
    EXPECT_LT(axis->High() - axis->Low(), 22050 * 0.51) << scale;
    // Four times a half would be twice the whole range, so both ends must stop at the limits of
    // the scale.
    axis->Zoom(5000, 4);  // back out, no further than the whole range
    EXPECT_EQ(axis->Low(), scale == fsLinear ? 0 : 20);
    EXPECT_EQ(axis->High(), 22050);
  }
}

// The spectrum's points and the strongest bin do not depend on the axis.
TEST_F(SpectrumAxisTest, TheSpectrumStaysInHertz) {
  ASSERT_NE(axis, nullptr);
  axis->SetScale(fsLogarithmic);
  // Bin 10, at about 430.66 Hz, lies outside this range on purpose: a search confined to the
  // visible part would miss it.
  axis->SetRange(2000, 3000);
  std::vector<float> samples(1024);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 10 * static_cast<double>(i) / 1024));
  float* buffers[] = {samples.data()};
  fm->CaptureData(1, 1024, buffers);
  // CaptureData leaves the spectrum queued for the GUI thread; until it is delivered, neither
  // MainFrequency nor the series has changed.
  DeliverSpectra();
  EXPECT_EQ(MainFrequency, 10 * TfmMain::BinWidth);
  const QList<QPointF> points = fm->Series1->points();
  ASSERT_EQ(points.size(), 512);
  // Had the points been converted for the logarithmic axis, x would be a power of ten here. The
  // last bin, 511, sits at about 22006.9 Hz, one bin short of 22050.
  for (int i : {0, 10, 511}) EXPECT_EQ(points[i].x(), i * TfmMain::BinWidth);
}

}  // namespace
