// SPDX-License-Identifier: GPL-3.0-or-later
// The envelope that the frequency chart draws instead of every recorded
// point: which points it keeps, and that the line drawn from them looks as
// the line through all of them does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPen>
#include <QPainter>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <string>

#include "window/Chart.h"
#include "window/RecordingChart.h"

namespace {

struct TEnvelopeCase {
  std::string Name;
  QList<QPointF> Points;
  QList<QPointF> Kept;
};
void PrintTo(const TEnvelopeCase& row, std::ostream* os) { *os << row.Name; }

// A plot 10 pixels wide from x = 100.5 (a column boundary at every whole
// pixel, so 0 <= x < 0.5 still falls into pixel column 100), for x from 0 to 10.
const QRectF Plot(100.5, 0, 10, 50);

class Envelope : public testing::TestWithParam<TEnvelopeCase> {};

TEST_P(Envelope, KeepsTheFirstTheLowestTheHighestAndTheLastOfEachColumn) {
  EXPECT_EQ(ColumnEnvelope(GetParam().Points, 0, 10, Plot), GetParam().Kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Envelope,
    testing::Values(
        TEnvelopeCase{"Empty", {}, {}},
        TEnvelopeCase{"OnePoint", {{3, 7}}, {{3, 7}}},
        TEnvelopeCase{"OnePerColumn", {{0.6, 1}, {1.6, 5}, {2.6, 3}}, {{0.6, 1}, {1.6, 5}, {2.6, 3}}},
        TEnvelopeCase{"LowBeforeHigh",
                      {{0.6, 5}, {0.7, 2}, {0.8, 4}, {0.9, 9}, {1.0, 6}, {1.1, 7}, {1.6, 1}},
                      {{0.6, 5}, {0.7, 2}, {0.9, 9}, {1.1, 7}, {1.6, 1}}},
        TEnvelopeCase{"HighBeforeLow", {{0.6, 5}, {0.7, 9}, {0.8, 2}, {0.9, 6}}, {{0.6, 5}, {0.7, 9}, {0.8, 2}, {0.9, 6}}},
        TEnvelopeCase{"FirstIsLowestLastIsHighest", {{0.6, 1}, {0.7, 3}, {0.8, 2}, {0.9, 8}}, {{0.6, 1}, {0.9, 8}}},
        TEnvelopeCase{"SameValue", {{0.6, 4}, {0.7, 4}, {0.8, 4}}, {{0.6, 4}, {0.8, 4}}},
        // The plot's left edge counts: 0.45 and 0.6 lie on either side of a
        // pixel boundary, so 0.45 is the last of its column.
        TEnvelopeCase{"EdgeOfTheColumns",
                      {{0.1, 5}, {0.2, 1}, {0.3, 9}, {0.45, 4}, {0.6, 6}},
                      {{0.1, 5}, {0.2, 1}, {0.3, 9}, {0.45, 4}, {0.6, 6}}},
        // A time that goes back starts a run of its own: the order stays.
        TEnvelopeCase{"BackInTime", {{5.6, 1}, {0.6, 2}, {5.7, 3}}, {{5.6, 1}, {0.6, 2}, {5.7, 3}}}),
    [](const auto& row) { return row.param.Name; });

// A recording of 8 hours' worth of points that wander: the line drawn from
// the envelope lights the same pixels as the line through every point.
TEST(EnvelopeDrawn, LooksAsEveryPointDoes) {
  QWidget parent;
  QChart* chart = NewChart();
  QLineSeries* line = NewRedLine(*chart);
  // Drawn segment by segment: a dashed pen's pattern would fall elsewhere on
  // the longer line through every point.
  line->setPen(QPen(Qt::red, 0));
  QValueAxis* time = NewAxis(parent.font(), 0, 28800, 5000);
  AddAxis(*chart, time, Qt::AlignBottom, line);
  AddAxis(*chart, NewAxis(parent.font(), 0, 7500, 1000), Qt::AlignLeft, line);
  QChartView* view = NewChartView(chart, &parent, QRect(0, 0, 354, 433));
  parent.resize(354, 433);
  parent.show();
  QCoreApplication::processEvents();

  QList<QPointF> points;
  for (int tick = 1; tick <= 28800; ++tick)
    points.append({double(tick), 1000 + 600 * std::sin(tick * 0.01) + 300 * std::sin(tick * 0.37)});
  auto picture = [&](const QList<QPointF>& drawn) {
    line->replace(drawn);
    QCoreApplication::processEvents();
    QImage image(view->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    view->render(&painter);
    return image;
  };
  const QImage every = picture(points);
  const QList<QPointF> envelope = ColumnEnvelope(points, time->min(), time->max(), chart->plotArea());
  ASSERT_LE(envelope.size(), 4 * 354);
  const QImage drawn = picture(envelope);

  // Where a segment ends is the rasterizer's own rule: a stray pixel at the
  // end of a column may come or go, hardly more.
  const QRgb red = qRgb(255, 0, 0);
  int lit = 0, differing = 0;
  for (int y = 0; y < every.height(); ++y) {
    for (int x = 0; x < every.width(); ++x) {
      lit += every.pixel(x, y) == red;
      differing += (every.pixel(x, y) == red) != (drawn.pixel(x, y) == red);
    }
  }
  EXPECT_GT(lit, 10000);
  EXPECT_LT(differing, lit / 200) << "of " << lit << " pixels of the line";
}

}  // namespace
