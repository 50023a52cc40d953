// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look of the window's charts: flat, no title, no legend, an unfilled
// back wall over the window's button face, red one-pixel lines and axes
// with fixed ticks, axis numbers in the regional settings, drawn by a view
// without antialiasing that fills its background once per repaint. What
// the charts draw of the window's series is in window/ChartCurve.h (the live
// spectrum) and window/RecordingChart.h (the recording).
//
// The colours follow the view's palette, at creation and at every change:
// the background is the palette's window; on a light window the axes, grid,
// labels and lines keep the chart library's light colours and the window's
// own (the red lines, the level axis's purple title), and on a dark one each
// takes its hue to the same place between the palette's window and text as
// it has between the light window and black, so that dark ink turns light
// and the faint grid stays faint.
//
//   QChart* chart = NewChart();
//   QLineSeries* series = NewRedLine(*chart);
//   AddAxis(*chart, NewAxis(font, 0, 7500, 1000), Qt::AlignLeft, series);
//   QChartView* view = NewChartView(chart, parent, QRect(418, 20, 354, 433));

#include <QColor>
#include <QFont>
#include <QPalette>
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

// The view that shows the chart at place in parent; it takes the chart over,
// and its colours follow the palette.
QChartView* NewChartView(QChart* chart, QWidget* parent, const QRect& place);

// A colour of the light look as it reads on the palette's window: itself on
// a light window, its lightness moved between the dark window and the text.
QColor OnPalette(const QColor& light, const QPalette& palette);

// Gives the chart's axes and series the palette's colours again; for axes
// and series added after the view was made (their colours as the chart
// gave them are their light look).
void TakePalette(QChartView& view);
