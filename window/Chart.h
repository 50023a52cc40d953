#pragma once
// The look of the window's charts: flat, no title, no legend, an unfilled
// back wall over the window's button face, red one-pixel series and axes
// with fixed ticks, axis numbers in the regional settings, drawn by a view
// that paints what changed (a new spectrum repaints the plot area, not the
// axis labels).
//
//   QChart* chart = NewChart();
//   QLineSeries* series = NewRedLine(*chart);
//   AddAxis(*chart, NewAxis(font, 0, 7500, 1000), Qt::AlignLeft, series);
//   QChartView* view = NewChartView(chart, parent, QRect(418, 20, 354, 433));
//   series->replace(ColumnEnvelope(recorded, low, high, chart->plotArea()));
//
// A curve that changes at every frame is a TChartCurve instead of a series:
//
//   auto* curve = new TChartCurve(*view, 512, 0, 43.06640625);
//   curve->SetValues(levels);                       // 512 values, each frame

#include <QFont>
#include <QList>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <Qt>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

// An axis from low to high with a tick every interval from 0, whole-number
// labels, in the given font.
QValueAxis* NewAxis(const QFont& font, double low, double high, double interval);

// The chart library's look: flat, no title, no legend, an unfilled back
// wall over the window's button face (which the view fills in); axis
// numbers as the regional settings at its creation write them.
QChart* NewChart();

// A red series added to the chart.
QLineSeries* NewRedLine(QChart& chart);

// Adds the axis on that side of the chart and binds the series to it, if any.
void AddAxis(QChart& chart, QValueAxis* axis, Qt::Alignment side, QLineSeries* series);

// The view that shows the chart at place in parent; it takes the chart over.
QChartView* NewChartView(QChart* chart, QWidget* parent, const QRect& place);

// The points that draw a line through every one of `points` (in order) as it
// looks on the plot, where x from low to high spans the plot's width: of each
// run of points that falls into one pixel column, the first, the lowest, the
// highest and the last, in their order. At most four a column, so a line
// drawn from them costs the same however long the recording grows.
QList<QPointF> ColumnEnvelope(const QList<QPointF>& points, double low, double high, const QRectF& plot);

// A red hairline through Count points evenly spaced along the chart's bottom
// axis from FirstX in steps of StepX, at heights on its left axis, over the
// chart's plot area, axes and grid. A series of Qt Charts builds, strokes and
// bounds a path of every point at each replacement, and the view then walks
// the whole scene to repaint the plot. Here a widget of its own lies on the
// view's plot area: the view paints the plot once into a picture (again when
// the scene or its layout changes), and new values are mapped to pixels in
// place and repaint only the strip where the curve moved, from the picture
// and the line. Nothing is allocated after construction but by Qt's repaint.
class TChartCurve : public QWidget {
public:
  TChartCurve(QChartView& View, int Count, double FirstX, double StepX);

  // Count values on the left axis's scale; shows the curve.
  void SetValues(const float* Values);
  const QPen& Pen() const noexcept { return FPen; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  void Layout();
  void BackgroundChanged();
  void TakeBackground();
  double PixelY(float Value) const;

  QChartView& FView;
  QPen FPen;
  const double FFirstX, FStepX;
  std::vector<float> FValues;
  std::vector<QPointF> FPoints;  // where each value is drawn, in this widget
  QRectF FPlot;                  // the plot area, in this widget
  double FTop = 0, FScaleY = 0;  // value to pixel: FPlot.top() + (FTop - v) * FScaleY
  QPixmap FBackground;           // the plot without the curve
  bool FBackgroundStale = true;
};
