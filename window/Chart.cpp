#include "window/Chart.h"

#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QPen>
#include <QWidget>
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

// Axis labels and titles are drawn once into a pixmap of their own instead
// of being laid out again at every repaint; the chart creates label items
// whenever its layout or an axis range changes, so each paint looks again.
// The walk goes down the chart's own item tree: the scene's item list would
// be built and sorted anew at every paint.
void CacheLabels(QGraphicsItem& item) {
  if (item.type() == QGraphicsTextItem::Type && item.cacheMode() == QGraphicsItem::NoCache)
    item.setCacheMode(QGraphicsItem::DeviceCoordinateCache);
  for (QGraphicsItem* child : item.childItems()) CacheLabels(*child);
}

class TChartView : public QChartView {
public:
  using QChartView::QChartView;

protected:
  void paintEvent(QPaintEvent* event) override {
    CacheLabels(*chart());
    QChartView::paintEvent(event);
  }
};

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
  auto* view = new TChartView(chart, parent);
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
