// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live curve of a chart: a line through the points of a series that is
// not added to the chart, drawn in the series' pen (a hairline, its colour
// as it reads on the palette, window/Chart.h) on the chart's first axes,
// over its plot area, axes and grid, and redrawn each time the series'
// points are replaced. The series holds the curve's one copy of its points:
// what it holds is what is drawn. The horizontal axis counts x itself or,
// on a logarithmic scale, its base-10 logarithm; the curve is clipped to the
// plot, so an axis over part of the points shows that part.
//
// A series of Qt Charts builds, strokes and bounds a path of every point at
// each replacement, and the view then walks the whole scene to repaint the
// plot. Here a widget of its own lies on the view's plot area: the view
// paints the plot once into a picture (again when the scene or its layout
// changes), and the replaced points are mapped to pixels in place and
// repaint only the strip where the curve moved, from the picture and the
// line; points beside the plot repaint nothing. While the number of points
// stays, nothing is allocated but by Qt's repaint.
//
//   auto* series = new QLineSeries(window);  series->setPen(RedHairline());
//   auto* curve = new TChartCurve(*view, *series);   // the view owns the curve
//   series->replace(points);                         // each frame: drawn
//   axis->setRange(low, high);  curve->Rescale(false);

#include <QList>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

class QChartView;
class QLineSeries;

class TChartCurve : public QWidget {
public:
  // The series must outlive the view.
  TChartCurve(QChartView& View, QLineSeries& Series);

  // The axes changed their ranges, or x its scale: drawn again on them.
  void Rescale(bool LogarithmicX);
  // The x whose points the curve draws at that column of the view.
  double XAt(double ViewX) const;
  // The plot area, in the view.
  QRectF Plot() const { return FPlot.translated(pos()); }

protected:
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void Layout();
  void Follow();
  // Where the points go: all of them (the curve's whole strip), or those
  // that moved since FShown (the strip they moved in, if any).
  QRect Place(const QList<QPointF>& Points);
  std::optional<QRect> Move(const QList<QPointF>& Points);
  void BackgroundChanged();
  void TakeBackground();
  void TakePen(const QPen& Pen);
  double Column(double X) const;
  double Row(double Y) const;

  QChartView& FView;
  QLineSeries& FSeries;
  QPen FSeriesPen;
  QPen FPen;  // the series' pen in the palette's colours
  // The points drawn, shared with the series until it is given the next
  // ones (a writer that takes turns between two lists refills this one
  // only after that, so in place).
  QList<QPointF> FShown;
  std::vector<QPointF> FPixels;  // where each point is drawn, in this widget
  // The points from FVisibleFrom to FVisibleTo lie on the plot's columns,
  // or next to one that does: only they move the curve.
  std::size_t FVisibleFrom = 0, FVisibleTo = 0;
  QRectF FPlot;  // the plot area, in this widget
  // Point to pixel: (FPlot.left() + (X - FLeft) * FScaleX, FPlot.top() + (FTop - y) * FScaleY),
  // X being x or log10(x).
  double FLeft = 0, FScaleX = 0, FTop = 0, FScaleY = 0;
  bool FLogarithmicX = false;
  QPixmap FBackground;  // the plot without the curve
  bool FBackgroundStale = true;
};
