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

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRect>
#include <Qt>

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
class QWidget;

// An axis from low to high with a tick every interval from 0, whole-number
// labels, in the given font.
QValueAxis* NewAxis(const QFont& font, double low, double high, double interval);

// The chart library's look: flat, no title, no legend, an unfilled back
// wall over the window's button face (which the view fills in); axis
// numbers as the regional settings at its creation write them.
QChart* NewChart();

// A red series added to the chart.
QLineSeries* NewRedLine(QChart& chart);

// Adds the axis on that side of the chart and binds the series to it.
void AddAxis(QChart& chart, QValueAxis* axis, Qt::Alignment side, QLineSeries* series);

// The view that shows the chart at place in parent; it takes the chart over.
QChartView* NewChartView(QChart* chart, QWidget* parent, const QRect& place);

// The points that draw a line through every one of `points` (in order) as it
// looks on the plot, where x from low to high spans the plot's width: of each
// run of points that falls into one pixel column, the first, the lowest, the
// highest and the last, in their order. At most four a column, so a line
// drawn from them costs the same however long the recording grows.
QList<QPointF> ColumnEnvelope(const QList<QPointF>& points, double low, double high, const QRectF& plot);
