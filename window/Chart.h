#pragma once
// The look of the window's charts: flat, no title, no legend, an unfilled
// back wall over the window's button face, red one-pixel lines and axes
// with fixed ticks, axis numbers in the regional settings, drawn by a view
// without antialiasing that fills its background once per repaint. What
// the charts draw of the window's series is in window/ChartCurve.h (the live
// spectrum) and window/RecordingChart.h (the recording).
//
//   QChart* chart = NewChart();
//   QLineSeries* series = NewRedLine(*chart);
//   AddAxis(*chart, NewAxis(font, 0, 7500, 1000), Qt::AlignLeft, series);
//   QChartView* view = NewChartView(chart, parent, QRect(418, 20, 354, 433));

#include <QFont>
#include <QPen>
#include <QRect>
#include <QWidget>
#include <Qt>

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

// The window's red one-pixel pen.
QPen RedHairline();

// A red series added to the chart.
QLineSeries* NewRedLine(QChart& chart);

// Adds the axis on that side of the chart and binds the series to it, if any.
void AddAxis(QChart& chart, QValueAxis* axis, Qt::Alignment side, QLineSeries* series);

// The view that shows the chart at place in parent; it takes the chart over.
QChartView* NewChartView(QChart* chart, QWidget* parent, const QRect& place);
