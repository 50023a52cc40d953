#include "window/Chart.h"

#include <QFrame>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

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

QLineSeries* NewRedLine(QChart& chart) {
  auto* series = new QLineSeries;
  series->setPen(SolidAsPath(Hairline(QPen(QColor(255, 0, 0)))));
  chart.addSeries(series);
  return series;
}

void AddAxis(QChart& chart, QValueAxis* axis, Qt::Alignment side, QLineSeries* series) {
  chart.addAxis(axis, side);
  series->attachAxis(axis);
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
