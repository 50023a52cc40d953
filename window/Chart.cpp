#include "window/Chart.h"

#include <QFrame>
#include <QLocale>
#include <QPainter>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace {

// Width 0 is the one-pixel cosmetic pen: the painter's fast line path, and
// no stroking of every grid line to find its bounds.
QPen Hairline(QPen pen) {
  pen.setWidthF(0);
  return pen;
}

// A solid line drawn as one path: the chart draws a solid series segment by
// segment, one painter call (and one set-up of the line drawer) for each of
// hundreds of points, but any patterned pen as a single path. One dash
// longer than any line here draws the same solid hairline.
QPen SolidAsPath(QPen pen) {
  pen.setDashPattern({1e6, 0});
  return pen;
}

}  // namespace

QValueAxis* NewAxis(const QFont& font, double low, double high, double interval) {
  auto* axis = new QValueAxis;
  axis->setRange(low, high);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(interval);
  axis->setLabelFormat("%.0f");
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  return axis;
}

QChart* NewChart() {
  auto* chart = new QChart;
  // Axis numbers with the decimal separator of the regional settings, and no
  // grouping of digits, like the label and the table.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  chart->setLocale(locale);
  chart->setLocalizeNumbers(true);
  chart->legend()->hide();
  chart->setBackgroundVisible(false);
  chart->setPlotAreaBackgroundVisible(false);
  chart->setMargins(QMargins(2, 4, 6, 2));
  return chart;
}

QPen RedHairline() { return Hairline(QPen(QColor(255, 0, 0))); }

QLineSeries* NewRedLine(QChart& chart) {
  auto* series = new QLineSeries;
  series->setPen(SolidAsPath(RedHairline()));
  chart.addSeries(series);
  return series;
}

void AddAxis(QChart& chart, QValueAxis* axis, Qt::Alignment side, QLineSeries* series) {
  chart.addAxis(axis, side);
  if (series) series->attachAxis(axis);
  axis->setLinePen(Hairline(axis->linePen()));
  axis->setGridLinePen(Hairline(axis->gridLinePen()));
  axis->setMinorGridLinePen(Hairline(axis->minorGridLinePen()));
}

QChartView* NewChartView(QChart* chart, QWidget* parent, const QRect& place) {
  auto* view = new QChartView(chart, parent);
  view->setGeometry(place);
  view->setFrameShape(QFrame::NoFrame);
  view->setRenderHint(QPainter::Antialiasing, false);
  // One fill per repaint, the scene's background over the whole view, and
  // no saving of painter state around every item.
  view->setBackgroundBrush(parent->palette().button());
  view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  view->viewport()->setAutoFillBackground(false);
  view->setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
  return view;
}

