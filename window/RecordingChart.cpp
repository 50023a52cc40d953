// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/RecordingChart.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "window/Chart.h"

// Cuts a recorded series at its gaps and draws each stretch thinned to a few points per pixel
// column. A change of the recording or of the plot's width ends in Draw, which rebuilds the whole
// picture: it sets the time axis, splits the points where a stored gap is wide enough to see, and
// passes each stretch through ColumnEnvelope into a series fetched from Piece. Between drawings
// only the gap times, the pool of series and the width last drawn are carried over.
QList<QPointF> ColumnEnvelope(std::span<const QPointF> points, double low, double high, const QRectF& plot) {
  QList<QPointF> envelope;
  if (points.empty()) return envelope;
  // A range without extent puts all points in one column instead of dividing by zero.
  const double scale = high > low ? plot.width() / (high - low) : 0;
  auto column = [&](const QPointF& p) { return std::floor(plot.left() + (p.x() - low) * scale); };
  envelope.reserve(std::min<qsizetype>(static_cast<qsizetype>(points.size()), 4 * (static_cast<qsizetype>(plot.width()) + 2)));
  std::size_t first = 0, lowest = 0, highest = 0;
  auto closeRun = [&](std::size_t last) {
    // The indices are in order, so equal ones are neighbours and are appended once: a run 10 to 19
    // with its highest at 12 and lowest at 17 gives 10, 12, 17, 19; a run of one point gives one.
    std::size_t picked[] = {first, std::min(lowest, highest), std::max(lowest, highest), last};
    for (std::size_t i = 0; i < 4; ++i)
      if (i == 0 || picked[i] != picked[i - 1]) envelope.append(points[picked[i]]);
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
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
    : QObject(&View), FView(View), FLine(Line), FTime(Time), FRecording(Recording), FPieces{&Line} {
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

// Times must come in rising order, since Draw walks FGaps once alongside the points.
void TRecordingChart::Gap(double Time) { FGaps.push_back(Time); }

QLineSeries& TRecordingChart::Piece(std::size_t Index) {
  while (FPieces.size() <= Index) {
    QLineSeries* piece = NewRedLine(*FView.chart());
    piece->setMarkerSize(3);
    for (QAbstractAxis* axis : FLine.attachedAxes()) piece->attachAxis(axis);
    TakePalette(FView);  // coloured as Line is
    FPieces.push_back(piece);
  }
  return *FPieces[Index];
}

void TRecordingChart::Draw() {
  const qsizetype count = FRecording.count();
  if (count == 0) {
    FGaps.clear();
    FTime.setRange(0, 1);
    for (QLineSeries* piece : FPieces) piece->clear();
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
  // Keeps the points alive for the spans in all and pieces, which only refer to them.
  const QList<QPointF> points = FRecording.points();
  const std::span<const QPointF> all(points);
  // The pieces between gaps that a column or more separates.
  const double scale = plot.width() / (FTime.max() - FTime.min());
  const auto column = [&](const QPointF& p) { return std::floor((p.x() - FTime.min()) * scale); };
  std::vector<std::span<const QPointF>> pieces;
  std::size_t from = 0;
  auto gap = FGaps.begin();
  for (std::size_t i = 1; i < all.size(); ++i) {
    while (gap != FGaps.end() && *gap <= all[i - 1].x()) ++gap;
    // With a gap between them, points in columns 10 and 12 are parted, points in 10 and 11 stay
    // joined.
    if (gap != FGaps.end() && *gap < all[i].x() && column(all[i]) - column(all[i - 1]) >= 2) {
      pieces.push_back(all.subspan(from, i - from));
      from = i;
    }
  }
  pieces.push_back(all.subspan(from));
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    QLineSeries& piece = Piece(k);
    // A lone point has no line to show it. The flag is set at each drawing because the same series
    // may hold a longer stretch next time.
    piece.setPointsVisible(pieces.size() > 1 && pieces[k].size() == 1);
    piece.replace(ColumnEnvelope(pieces[k], FTime.min(), FTime.max(), plot));
  }
  // Series left over from a drawing with more pieces are emptied but kept for Piece to hand out
  // again.
  for (std::size_t k = pieces.size(); k < FPieces.size(); ++k) FPieces[k]->clear();
}
