// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the frequency chart draws of a recording. The recording's series
// holds every recorded point and is not added to the chart; the chart draws
// a line through the points' envelope at the plot's width (ColumnEnvelope),
// on a bottom axis from the first recorded time to the last in nice
// numbers (0 to 1 while empty, a second either side of a single time),
// redrawn each time the series gains points, loses them or has them
// replaced, and when the plot changes its size. What the chart holds so stays a few points per pixel column
// however long the recording grows.
// Where a tick measured nothing (the input lost, no precise frequency or
// pitch to record), the line breaks: it does not join the points on either
// side of that tick when they lie apart by a pixel column or more, so that
// the gap shows; a point left alone between gaps shows as a dot. Each piece
// of the line is a series of the chart's own, Line the first, the others
// red lines as Line is (window/Chart.h) made when a recording first needs
// that many, so at most one for every two columns.
//
//   QLineSeries* line = NewRedLine(*chart);  ...  AddAxis(*chart, time, Qt::AlignBottom, line);
//   auto* drawing = new TRecordingChart(*view, *line, *time, *seriesf);   // the view owns it
//   seriesf->append(t, frequency);                          // drawn
//   drawing->Gap(t);                                        // a tick with no value

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <span>
#include <vector>

class QChartView;
class QLineSeries;
class QValueAxis;

// The points that draw a line through every one of `points` (in order) as it
// looks on the plot, where x from low to high spans the plot's width: of each
// run of points that falls into one pixel column, the first, the lowest, the
// highest and the last, in their order. At most four a column, so a line
// drawn from them costs the same however long the recording grows.
QList<QPointF> ColumnEnvelope(std::span<const QPointF> points, double low, double high, const QRectF& plot);

class TRecordingChart : public QObject {
public:
  // Line and Time belong to the view's chart; Recording must outlive the view.
  TRecordingChart(QChartView& View, QLineSeries& Line, QValueAxis& Time, QLineSeries& Recording);

  // A tick at Time, in order with the recording's points, recorded no
  // value: the line does not pass it. Drawn with the next point; forgotten
  // once the recording is emptied.
  void Gap(double Time);

private:
  void Draw();
  QLineSeries& Piece(std::size_t Index);

  QChartView& FView;
  QLineSeries& FLine;
  QValueAxis& FTime;
  QLineSeries& FRecording;
  std::vector<QLineSeries*> FPieces;  // FLine first
  std::vector<double> FGaps;          // the times of the ticks without a value
  double FDrawnWidth = 0;  // of the plot the line was drawn for
};
