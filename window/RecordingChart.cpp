#include "window/RecordingChart.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

QList<QPointF> ColumnEnvelope(const QList<QPointF>& points, double low, double high, const QRectF& plot) {
  QList<QPointF> envelope;
  if (points.isEmpty()) return envelope;
  const double scale = high > low ? plot.width() / (high - low) : 0;
  auto column = [&](const QPointF& p) { return std::floor(plot.left() + (p.x() - low) * scale); };
  envelope.reserve(std::min<qsizetype>(points.size(), 4 * (static_cast<qsizetype>(plot.width()) + 2)));
  qsizetype first = 0, lowest = 0, highest = 0;
  auto closeRun = [&](qsizetype last) {
    qsizetype picked[] = {first, std::min(lowest, highest), std::max(lowest, highest), last};
    for (qsizetype i = 0; i < 4; ++i)
      if (i == 0 || picked[i] != picked[i - 1]) envelope.append(points[picked[i]]);
  };
  for (qsizetype i = 1; i < points.size(); ++i) {
    if (column(points[i]) != column(points[first])) {
      closeRun(i - 1);
      first = lowest = highest = i;
    } else if (points[i].y() < points[lowest].y()) {
      lowest = i;
    } else if (points[i].y() > points[highest].y()) {
      highest = i;
    }
  }
  closeRun(points.size() - 1);
  return envelope;
}

TRecordingChart::TRecordingChart(QChartView& View, QLineSeries& Line, QValueAxis& Time, QLineSeries& Recording)
    : QObject(&View), FView(View), FLine(Line), FTime(Time), FRecording(Recording) {
  connect(&Recording, &QXYSeries::pointAdded, this, [this] { Draw(); });
  connect(&Recording, &QXYSeries::pointsRemoved, this, [this] { Draw(); });
  connect(&Recording, &QXYSeries::pointsReplaced, this, [this] { Draw(); });
  // A plot of another width has other pixel columns; drawn once the chart
  // has laid itself out, which drawing (the axis's labels) may make it do.
  connect(View.chart(), &QChart::plotAreaChanged, this, [this](const QRectF& plot) {
    if (plot.width() != FDrawnWidth) Draw();
  }, Qt::QueuedConnection);
  Draw();
}

void TRecordingChart::Draw() {
  const qsizetype count = FRecording.count();
  if (count == 0) {
    FTime.setRange(0, 1);
    FLine.clear();
    return;
  }
  double low = FRecording.at(0).x();
  double high = FRecording.at(count - 1).x();
  if (high <= low) {
    low -= 1;
    high += 1;
  }
  FTime.setRange(low, high);
  FTime.applyNiceNumbers();
  const QRectF plot = FView.chart()->plotArea();
  FDrawnWidth = plot.width();
  FLine.replace(ColumnEnvelope(FRecording.points(), FTime.min(), FTime.max(), plot));
}
