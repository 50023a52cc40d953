// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring window grown with its frame: the frequency chart draws a
// long recording at the pixel columns of its grown plot, and again at those
// of the design when the window comes back to it.
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <cmath>

#include "tests/window/WindowFixture.h"

namespace {

TEST_F(WindowTest, TheRecordingIsDrawnAtTheColumnsOfTheGrownPlot) {
  QList<QPointF> recording;
  for (int i = 0; i < 20000; ++i) recording.append({i * 0.5, 3000 + 2000 * std::sin(i * 0.37)});
  fm->seriesf->replace(recording);
  auto* line = qobject_cast<QLineSeries*>(fm->Chart3->chart()->series().first());
  ASSERT_NE(line, nullptr);
  const auto columns = [&] { return fm->Chart3->chart()->plotArea().width(); };
  const double designed = columns();
  // Every column of the plot holds a few points of so long a recording.
  EXPECT_GT(line->count(), 3 * designed);
  EXPECT_LE(line->count(), 4 * (designed + 2));

  fm->resize(1200, 950);
  QTest::qWait(50);
  ASSERT_GT(columns(), designed + 150);
  EXPECT_GT(line->count(), 3 * columns()) << "drawn again at the grown plot's columns";
  EXPECT_LE(line->count(), 4 * (columns() + 2));

  fm->resize(800, 567);
  QTest::qWait(50);
  EXPECT_EQ(columns(), designed);
  EXPECT_LE(line->count(), 4 * (designed + 2)) << "and again at the design's";
}

}  // namespace
