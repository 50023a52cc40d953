// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum as it is painted: the spectrum chart is read back from the
// window and its red curve must stand where the levels put it on the axes,
// nothing before the first spectrum, and nothing left of an earlier one.
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tests/window/WindowFixture.h"

namespace {

class SpectrumDrawingTest : public WindowTest {
protected:
  // A full block of a sine on `bin` at `amplitude` (a level of
  // 20·log10(amplitude) dB there, the floor elsewhere).
  void Show(int bin, double amplitude) {
    std::vector<float> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * bin * static_cast<double>(i) / 1024));
    float* buffers[] = {samples.data()};
    fm->CaptureData(1, 1024, buffers);
    DeliverSpectra();
    QTest::qWait(20);  // the repaint of what changed
    chart = OnScreen();
  }
  // The chart as the window holds it: only what was repainted is new there.
  QImage OnScreen() const {
    const QPoint at = fm->Chart2->mapTo(fm.get(), QPoint());
    return fm->screen()->grabWindow(fm->winId(), at.x(), at.y(), fm->Chart2->width(), fm->Chart2->height()).toImage();
  }
  QRectF Plot() const { return fm->Chart2->chart()->plotArea(); }
  int X(int bin) const {
    return static_cast<int>(std::lround(Plot().left() + bin * TfmMain::BinWidth / 22050.0 * Plot().width()));
  }
  double Y(double level) const { return Plot().top() + (0 - level) / 60.0 * Plot().height(); }
  // The highest red pixel of the bin's column and its two neighbours: the
  // point of a bin lies between two pixel columns.
  std::optional<int> TopAt(int bin) const {
    std::optional<int> top;
    for (int x = X(bin) - 1; x <= X(bin) + 1; ++x)
      if (const std::optional<int> y = TopOfCurve(x); y && (!top || *y < *top)) top = y;
    return top;
  }
  bool Red(int x, int y) const {
    const QColor c = chart.pixelColor(x, y);
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
  }
  // The highest red pixel of the column, if any.
  std::optional<int> TopOfCurve(int x) const {
    for (int y = 0; y < chart.height(); ++y)
      if (Red(x, y)) return y;
    return std::nullopt;
  }
  int RedPixels() const {
    int red = 0;
    for (int y = 0; y < chart.height(); ++y)
      for (int x = 0; x < chart.width(); ++x) red += Red(x, y);
    return red;
  }

  QImage chart;
};

TEST_F(SpectrumDrawingTest, TheCurveStandsOnTheLevelsAndLeavesNothingBehind) {
  chart = OnScreen();
  EXPECT_EQ(RedPixels(), 0) << "no spectrum yet";

  Show(100, 0.25);  // -12 dB
  ASSERT_TRUE(TopAt(100));
  EXPECT_NEAR(*TopAt(100), Y(-12.04), 1.5);
  ASSERT_TRUE(TopAt(400));
  EXPECT_NEAR(*TopAt(400), Y(-40), 1.5);

  Show(300, 0.05);  // -26 dB, and the earlier peak back on the floor
  ASSERT_TRUE(TopAt(300));
  EXPECT_NEAR(*TopAt(300), Y(-26.02), 1.5);
  for (int bin : {98, 100, 102}) {
    ASSERT_TRUE(TopAt(bin)) << bin;
    EXPECT_NEAR(*TopAt(bin), Y(-40), 1.5) << "bin " << bin << " keeps a trace of the earlier peak";
  }
}

// The curve is Series1's points as they stand: points written into the
// series, by whoever writes them, are what is drawn.
TEST_F(SpectrumDrawingTest, DrawsWhatSeries1Holds) {
  Show(100, 0.25);
  QList<QPointF> points = fm->Series1->points();
  ASSERT_EQ(points.size(), 512);
  points[100].setY(-40);
  points[200].setY(-20);
  fm->Series1->replace(points);
  QTest::qWait(20);
  chart = OnScreen();
  ASSERT_TRUE(TopAt(200));
  EXPECT_NEAR(*TopAt(200), Y(-20), 1.5);
  ASSERT_TRUE(TopAt(100));
  EXPECT_NEAR(*TopAt(100), Y(-40), 1.5);
}

// Grown with the window, the plot is wider and taller, and the curve
// follows it: drawn already, it is redrawn at its new place, and the next
// spectra stand on the new axes, nothing left where the plot was.
TEST_F(SpectrumDrawingTest, FollowsThePlotWhenTheWindowGrows) {
  Show(100, 0.25);
  const QRectF designed = Plot();
  fm->resize(1200, 950);
  QTest::qWait(50);
  ASSERT_GT(Plot().width(), designed.width() + 200);  // its share of 400
  ASSERT_GT(Plot().height(), designed.height() + 300);
  chart = OnScreen();
  ASSERT_TRUE(TopAt(100)) << "the spectrum drawn before is drawn again on the grown plot";
  EXPECT_NEAR(*TopAt(100), Y(-12.04), 1.5);
  Show(300, 0.05);
  ASSERT_TRUE(TopAt(300));
  EXPECT_NEAR(*TopAt(300), Y(-26.02), 1.5);
  ASSERT_TRUE(TopAt(100));
  EXPECT_NEAR(*TopAt(100), Y(-40), 1.5);
  // Back at the design size, as it was.
  fm->resize(800, 567);
  QTest::qWait(50);
  EXPECT_EQ(Plot(), designed);
  Show(200, 0.25);
  ASSERT_TRUE(TopAt(200));
  EXPECT_NEAR(*TopAt(200), Y(-12.04), 1.5);
}

}  // namespace
