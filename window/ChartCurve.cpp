// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ChartCurve.h"

#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <optional>

#include "window/Chart.h"

namespace {

// How far beside the plot a point may be drawn: a point at 0 on a
// logarithmic axis, or far off a narrow range, stays a finite pixel (the
// segment to it still leaves the plot the way it would).
constexpr double FarOff = 1e5;

QValueAxis* FirstAxis(const QChart& chart, Qt::Orientation orientation) {
  const QList<QAbstractAxis*> axes = chart.axes(orientation);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

}  // namespace

TChartCurve::TChartCurve(QChartView& View, QLineSeries& Series)
    : QWidget(View.viewport()), FView(View), FSeries(Series) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();  // the view shows the empty plot until the first points
  QObject::connect(View.chart(), &QChart::plotAreaChanged, this, [this] { Layout(); });
  QObject::connect(View.scene(), &QGraphicsScene::changed, this, [this] { BackgroundChanged(); });
  QObject::connect(&Series, &QXYSeries::pointsReplaced, this, [this] { Follow(); });
  QObject::connect(&Series, &QXYSeries::penChanged, this, [this](const QPen& pen) { TakePen(pen); });
  TakePen(Series.pen());
  Layout();
}

void TChartCurve::TakePen(const QPen& Pen) {
  FSeriesPen = Pen;
  FPen = Pen;
  FPen.setColor(OnPalette(Pen.color(), palette()));
  update();
}

void TChartCurve::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::PaletteChange) {
    TakePen(FSeriesPen);
    BackgroundChanged();  // the view's background follows the palette too
  }
  QWidget::changeEvent(Event);
}

void TChartCurve::Rescale(bool LogarithmicX) {
  FLogarithmicX = LogarithmicX;
  Layout();
  update();
}

double TChartCurve::XAt(double ViewX) const {
  const double x = FScaleX > 0 ? FLeft + (ViewX - Plot().left()) / FScaleX : FLeft;
  return FLogarithmicX ? std::pow(10.0, x) : x;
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
  FLeft = x ? x->min() : 0;
  FScaleX = x && x->max() > x->min() ? FPlot.width() / (x->max() - x->min()) : 0;
  FTop = y ? y->max() : 0;
  FScaleY = y && y->max() > y->min() ? FPlot.height() / (y->max() - y->min()) : 0;
  FShown = FSeries.points();
  Place(FShown);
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

double TChartCurve::Column(double X) const {
  const double x = FLogarithmicX ? std::log10(X) : X;  // -inf at 0
  return std::clamp(FPlot.left() + (x - FLeft) * FScaleX, FPlot.left() - FarOff, FPlot.right() + FarOff);
}

// Inside the plot whatever the level, so that the curve never runs over the
// axes.
double TChartCurve::Row(double Y) const {
  return std::clamp(FPlot.top() + (FTop - Y) * FScaleY, FPlot.top(), FPlot.bottom());
}

void TChartCurve::Follow() {
  const QList<QPointF> points = FSeries.points();
  const std::optional<QRect> moved = points.size() == FShown.size() ? Move(points) : Place(points);
  // Let go of the earlier points before their writer refills them.
  FShown = points;
  if (FPixels.empty()) {
    hide();
  } else if (isHidden()) {
    TakeBackground();
    show();  // the whole curve, once
  } else if (moved) {
    update(*moved);
  }
}

QRect TChartCurve::Place(const QList<QPointF>& Points) {
  FPixels.resize(static_cast<std::size_t>(Points.size()));
  for (std::size_t i = 0; i < FPixels.size(); ++i) {
    const QPointF& point = Points[static_cast<qsizetype>(i)];
    FPixels[i] = QPointF(Column(point.x()), Row(point.y()));
  }
  const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
  const auto left = std::lower_bound(FPixels.begin(), FPixels.end(), FPlot.left(), byX);
  const auto right = std::upper_bound(left, FPixels.end(), FPlot.right(), [](double x, const QPointF& p) { return x < p.x(); });
  FVisibleFrom = static_cast<std::size_t>(std::max(left - FPixels.begin() - 1, std::ptrdiff_t{0}));
  FVisibleTo = static_cast<std::size_t>(right - FPixels.begin());
  return rect();
}

// The strip of columns between the first and the last point that moved
// on the plot or next to it, with their neighbours (the segments to them
// move too), and the heights the moved segments had or have; the whole curve
// when a point moved sideways. Points are compared exactly: QPointF's own
// comparison is fuzzy.
std::optional<QRect> TChartCurve::Move(const QList<QPointF>& Points) {
  const QPointF* point = Points.constData();
  const QPointF* shown = FShown.constData();
  std::size_t first = FPixels.size(), last = 0;
  double top = FPlot.bottom(), bottom = FPlot.top();
  for (std::size_t i = 0; i < FPixels.size(); ++i) {
    if (point[i].x() == shown[i].x() && point[i].y() == shown[i].y()) continue;
    if (point[i].x() != shown[i].x() && Column(point[i].x()) != FPixels[i].x()) return Place(Points);
    const double before = FPixels[i].y();
    const double now = Row(point[i].y());
    if (now == before) continue;
    FPixels[i].setY(now);
    if (i < FVisibleFrom || i > FVisibleTo) continue;
    first = std::min(first, i);
    last = i;
    top = std::min({top, before, now});
    bottom = std::max({bottom, before, now});
  }
  if (first > last) return std::nullopt;
  const std::size_t from = first > 0 ? first - 1 : 0;
  const std::size_t to = std::min(last + 1, FPixels.size() - 1);
  for (const std::size_t i : {from, to}) {
    top = std::min(top, FPixels[i].y());
    bottom = std::max(bottom, FPixels[i].y());
  }
  // One pixel around the hairline's centre on every side.
  return QRectF(QPointF(FPixels[from].x(), top), QPointF(FPixels[to].x(), bottom)).adjusted(-1, -1, 1, 1).toAlignedRect();
}

void TChartCurve::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  const QRect strip = Event->rect();
  const qreal ratio = FBackground.devicePixelRatio();
  painter.drawPixmap(QRectF(strip), FBackground, QRectF(strip.topLeft() * ratio, strip.size() * ratio));
  if (FPixels.empty()) return;
  // Only the segments that reach into the strip: the points go left to right.
  const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
  const auto left = std::lower_bound(FPixels.begin(), FPixels.end(), strip.left() - 1.0, byX);
  const auto right = std::lower_bound(left, FPixels.end(), strip.right() + 2.0, byX);
  const auto from = left == FPixels.begin() ? left : left - 1;
  const auto to = right == FPixels.end() ? right : right + 1;
  painter.setPen(FPen);
  painter.drawPolyline(&*from, static_cast<int>(to - from));
}
