#include "window/Chart.h"

#include <QFrame>
#include <QGraphicsScene>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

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

namespace {

QValueAxis* FirstAxis(const QChart& chart, Qt::Orientation orientation) {
  const QList<QAbstractAxis*> axes = chart.axes(orientation);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

}  // namespace

TChartCurve::TChartCurve(QChartView& View, int Count, double FirstX, double StepX)
    : QWidget(View.viewport()),
      FView(View),
      FPen(Hairline(QPen(QColor(255, 0, 0)))),
      FFirstX(FirstX),
      FStepX(StepX),
      FValues(static_cast<std::size_t>(Count), std::numeric_limits<float>::quiet_NaN()),
      FPoints(static_cast<std::size_t>(Count)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();  // the view shows the empty plot until the first values
  QObject::connect(View.chart(), &QChart::plotAreaChanged, this, [this] { Layout(); });
  QObject::connect(View.scene(), &QGraphicsScene::changed, this, [this] { BackgroundChanged(); });
  Layout();
}

void TChartCurve::Layout() {
  // The view keeps its chart at its own size and place: chart coordinates
  // are the view's (which the view's own mapping reaches only once it has
  // taken up a new layout).
  const QChart& chart = *FView.chart();
  const QRectF plot = chart.plotArea();
  setGeometry(plot.toAlignedRect());
  FPlot = plot.translated(-QPointF(pos()));
  const QValueAxis* x = FirstAxis(chart, Qt::Horizontal);
  const QValueAxis* y = FirstAxis(chart, Qt::Vertical);
  const double scaleX = x && x->max() > x->min() ? FPlot.width() / (x->max() - x->min()) : 0;
  FTop = y ? y->max() : 0;
  FScaleY = y && y->max() > y->min() ? FPlot.height() / (y->max() - y->min()) : 0;
  for (std::size_t i = 0; i < FPoints.size(); ++i) {
    const double at = FFirstX + FStepX * static_cast<double>(i);
    FPoints[i] = QPointF(FPlot.left() + (at - (x ? x->min() : 0)) * scaleX, PixelY(FValues[i]));
  }
  BackgroundChanged();
}

// Taken again once control is back in the event loop, outside any paint.
void TChartCurve::BackgroundChanged() {
  if (FBackgroundStale) return;
  FBackgroundStale = true;
  if (!isVisible()) return;
  QTimer::singleShot(0, this, [this] {
    TakeBackground();
    update();
  });
}

// The view's own painting of the plot: its background, grid and axis lines,
// without this widget.
void TChartCurve::TakeBackground() {
  if (!FBackgroundStale) return;
  FBackgroundStale = false;
  const qreal ratio = devicePixelRatioF();
  FBackground = QPixmap(size() * ratio);
  FBackground.setDevicePixelRatio(ratio);
  QPainter painter(&FBackground);
  FView.viewport()->render(&painter, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
}

// Inside the plot whatever the value, so that the curve never runs over the
// axes.
double TChartCurve::PixelY(float Value) const {
  if (std::isnan(Value)) return FPlot.bottom();  // none yet
  return std::clamp(FPlot.top() + (FTop - Value) * FScaleY, FPlot.top(), FPlot.bottom());
}

void TChartCurve::SetValues(const float* Values) {
  // The strip of columns between the first and the last point that moved,
  // with their neighbours (the segments to them move too), and the heights
  // the moved segments had or have.
  std::size_t first = FPoints.size(), last = 0;
  double top = FPlot.bottom(), bottom = FPlot.top();
  for (std::size_t i = 0; i < FPoints.size(); ++i) {
    if (Values[i] == FValues[i]) continue;
    FValues[i] = Values[i];
    const double before = FPoints[i].y();
    const double now = PixelY(Values[i]);
    if (now == before) continue;
    FPoints[i].setY(now);
    first = std::min(first, i);
    last = i;
    top = std::min({top, before, now});
    bottom = std::max({bottom, before, now});
  }
  if (isHidden()) {
    TakeBackground();
    show();  // the whole curve, once
    return;
  }
  if (first > last) return;
  const std::size_t from = first > 0 ? first - 1 : 0;
  const std::size_t to = std::min(last + 1, FPoints.size() - 1);
  for (const std::size_t i : {from, to}) {
    top = std::min(top, FPoints[i].y());
    bottom = std::max(bottom, FPoints[i].y());
  }
  // One pixel around the hairline's centre on every side.
  update(QRectF(QPointF(FPoints[from].x(), top), QPointF(FPoints[to].x(), bottom)).adjusted(-1, -1, 1, 1).toAlignedRect());
}

void TChartCurve::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  const QRect strip = Event->rect();
  const qreal ratio = FBackground.devicePixelRatio();
  painter.drawPixmap(QRectF(strip), FBackground,
                     QRectF(strip.topLeft() * ratio, strip.size() * ratio));
  // Only the segments that reach into the strip: the points go left to right.
  const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
  const auto left = std::lower_bound(FPoints.begin(), FPoints.end(), strip.left() - 1.0, byX);
  const auto right = std::lower_bound(left, FPoints.end(), strip.right() + 2.0, byX);
  const auto from = left == FPoints.begin() ? left : left - 1;
  const auto to = right == FPoints.end() ? right : right + 1;
  painter.setPen(FPen);
  painter.drawPolyline(&*from, static_cast<int>(to - from));
}
