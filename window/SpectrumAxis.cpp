// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SpectrumAxis.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "window/Chart.h"
#include "window/ChartCurve.h"

namespace {

// The room a tick's label takes, in pixels: a linear axis writes up to five
// digits, a logarithmic one up to three and a "k".
constexpr double LinearTickWidth = 64, LogarithmicTickWidth = 30;
// One step of the wheel (120 eighths of a degree) narrows the range to this.
constexpr double WheelStep = 0.8;

// The minor ticks between two major ones 1, 2 or 5 times a power of ten
// apart: at the fifths, halves and units.
int MinorTicks(double interval) {
  // Divides out the power of ten: 2000 gives 2 and one minor tick, 500 gives 5 and four. Rounding
  // absorbs floating-point error, and a 10, should the logarithm fall just short, gets the same
  // four ticks as a 1.
  const double leading = interval / std::pow(10.0, std::floor(std::log10(interval)));
  return std::lround(leading) == 2 ? 1 : 4;
}

}  // namespace

// Span must be above zero for the logarithm. A span of 22050 in at most 5 intervals needs at least
// 4410 each; 1000 and 2000 fall short, so 5000 is returned. Where even 5 falls short, as for 6000,
// the next power of ten serves. The small tolerance keeps an exact fit from being pushed to the
// next step by rounding.
double NiceInterval(double Span, double Count) {
  const double least = Span / std::max(Count, 1.0);
  const double decade = std::pow(10.0, std::floor(std::log10(least)));
  for (const double step : {1.0, 2.0, 5.0})
    if (step * decade >= least * (1 - 1e-9)) return step * decade;
  return 10 * decade;
}

// Tries the steps from sparse to dense and keeps the last that fits. From 20 to 22050 they give 3,
// 6, 10 and 28 ticks, so a Count of 12 yields the 10 of 1-2-5. The ticks come out in rising order,
// which ShowLogarithmic needs for its categories.
std::vector<double> LogarithmicTicks(double Low, double High, double Count) {
  static const std::vector<std::vector<double>> steps = {{1}, {1, 3}, {1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  std::vector<double> ticks, denser;
  for (const std::vector<double>& step : steps) {
    denser.clear();
    // Starts at the power of ten at or below Low, since its multiples may lie in the range: 20 is
    // found as 2 times 10.
    for (double decade = std::pow(10.0, std::floor(std::log10(Low))); decade <= High; decade *= 10)
      for (const double m : step) {
        const double tick = m * decade;
        if (tick >= Low * (1 - 1e-9) && tick <= High * (1 + 1e-9)) denser.push_back(tick);
      }
    // While nothing has been found yet, a set is taken even if it exceeds Count.
    if (!ticks.empty() && static_cast<double>(denser.size()) > Count) break;
    ticks.swap(denser);
  }
  if (ticks.size() >= 3) return ticks;
  // From 1200 to 1900 no step has a tick; with a Count of 10 the interval becomes 200 and the
  // ticks 1200, 1400, 1600 and 1800.
  const double interval = NiceInterval(High - Low, std::max(Count / 2, 2.0));
  ticks.clear();
  for (double tick = std::ceil(Low / interval) * interval; tick <= High * (1 + 1e-9); tick += interval)
    ticks.push_back(tick);
  return ticks;
}

QString FrequencyText(double Hertz, const QLocale& Locale) {
  // Six significant digits hide the rounding error of summed ticks yet keep neighbouring labels
  // different, as a category axis needs its labels to be unique.
  if (Hertz < 1000) return Locale.toString(Hertz, 'g', 6);
  return Locale.toString(Hertz / 1000, 'g', 6) + QStringLiteral("k");
}

TSpectrumAxis::TSpectrumAxis(QChartView& View, QValueAxis& Linear, TChartCurve& Curve)
    : QObject(&View), FView(View), FLinear(Linear), FLogarithmic(new QCategoryAxis(this)), FCurve(Curve) {
  FLogarithmic->setLabelsFont(Linear.labelsFont());
  FLogarithmic->setTitleFont(Linear.titleFont());
  FLogarithmic->setTitleText(Linear.titleText());
  FLogarithmic->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // The labels stand on the categories' ends; the first category begins
  // below every range, so that a tick at a range's foot is written too.
  FLogarithmic->setStartValue(std::log10(LowestLogarithmic) - 1);
  FBand = new QRubberBand(QRubberBand::Rectangle, View.viewport());
  BuildMenu();
  // Comes after the band and the menu are made, because eventFilter uses both.
  View.viewport()->installEventFilter(this);
  // The number of ticks depends on the plot's width. The constructor itself draws nothing, so the
  // first layout also brings the first call of Show.
  QObject::connect(View.chart(), &QChart::plotAreaChanged, this, [this] { Show(); });
}

void TSpectrumAxis::BuildMenu() {
  FMenu = new QMenu(&FView);
  auto* scales = new QActionGroup(FMenu);
  QAction* linear = FMenu->addAction("Échelle linéaire", this, [this] { SetScale(fsLinear); });
  QAction* logarithmic = FMenu->addAction("Échelle logarithmique", this, [this] { SetScale(fsLogarithmic); });
  for (QAction* action : {linear, logarithmic}) {
    action->setCheckable(true);
    scales->addAction(action);
  }
  FMenu->addSeparator();
  FMenu->addAction("Axe d'origine (double clic)", this, [this] { Reset(); });
  // The mark is set from FScale as the menu opens, since Reset and SetScale can change the scale
  // without a click on these actions.
  QObject::connect(FMenu, &QMenu::aboutToShow, this, [this, linear, logarithmic] {
    (FScale == fsLinear ? linear : logarithmic)->setChecked(true);
  });
}

void TSpectrumAxis::SetScale(TFrequencyScale Scale) {
  if (Scale == FScale) return;
  FScale = Scale;
  // Fits the old range to the new scale's foot: 0 to 22050 becomes 20 to 22050 on the logarithmic
  // one.
  SetRange(FLow, FHigh);
}

// Widens first, then shifts the range inside its limits, so that a range near an end keeps its
// width. On the linear scale 22000 to 22040 widens to about 21934 to 22106, then moves down to
// about 21878 to 22050. A range wider than the whole scale ends as the whole scale.
void TSpectrumAxis::SetRange(double From, double To) {
  double low = std::min(From, To), high = std::max(From, To);
  if (high - low < NarrowestSpan) {
    const double centre = (low + high) / 2;
    low = centre - NarrowestSpan / 2;
    high = centre + NarrowestSpan / 2;
  }
  const double foot = Foot();
  if (low < foot) {
    high = std::min(high + (foot - low), Highest);
    low = foot;
  }
  if (high > Highest) {
    low = std::max(low - (high - Highest), foot);
    high = Highest;
  }
  FLow = low;
  FHigh = high;
  Show();
}

// Scaling both sides alike keeps About at its place on the axis, unless SetRange has to shift the
// result. Linear, 0 to 22050 about 1000 by 0.8 gives 200 to 17840; logarithmic, 100 to 10000 about
// 1000 by 0.5 gives about 316 to 3162.
void TSpectrumAxis::Zoom(double About, double Factor) {
  if (FScale == fsLinear) {
    SetRange(About - (About - FLow) * Factor, About + (FHigh - About) * Factor);
    return;
  }
  const double about = std::log10(std::max(About, LowestLogarithmic));
  SetRange(std::pow(10.0, about - (about - std::log10(FLow)) * Factor),
           std::pow(10.0, about + (std::log10(FHigh) - about) * Factor));
}

void TSpectrumAxis::Reset() {
  // Set before the range, because SetRange would lift 0 to 20 while the scale is still
  // logarithmic.
  FScale = fsLinear;
  SetRange(0, Highest);
}

double TSpectrumAxis::PlotWidth() const { return FView.chart()->plotArea().width(); }

// Puts the axis under the spectrum in place of the other one.
void TSpectrumAxis::Put(QValueAxis& Axis) {
  QChart& chart = *FView.chart();
  const QList<QAbstractAxis*> shown = chart.axes(Qt::Horizontal);
  if (shown.contains(&Axis)) return;
  for (QAbstractAxis* other : shown) {
    chart.removeAxis(other);
    other->setParent(this);  // back from the chart, which let it go
  }
  AddAxis(chart, &Axis, Qt::AlignBottom, nullptr);
  TakePalette(FView);
}

void TSpectrumAxis::Show() {
  if (FScale == fsLinear)
    ShowLinear();
  else
    ShowLogarithmic();
  FCurve.Rescale(FScale == fsLogarithmic);
}

void TSpectrumAxis::ShowLinear() {
  Put(FLinear);
  FLinear.setRange(FLow, FHigh);
  // Until the chart is laid out, the axis keeps the ticks it was made with.
  if (PlotWidth() < 1) return;
  // A plot 640 pixels wide holds 10 intervals, so the full range gets ticks every 5000 Hz with
  // minor ones every 1000.
  const double interval = NiceInterval(FHigh - FLow, PlotWidth() / LinearTickWidth);
  FLinear.setTickInterval(interval);
  FLinear.setMinorTickCount(MinorTicks(interval));
}

void TSpectrumAxis::ShowLogarithmic() {
  const std::vector<double> ticks = LogarithmicTicks(FLow, FHigh, std::max(PlotWidth() / LogarithmicTickWidth, 3.0));
  // The labels are rebuilt only when the ticks differ; a zoom that keeps them just moves the
  // range.
  if (ticks != FTicks) {
    FTicks = ticks;
    for (const QString& label : FLogarithmic->categoriesLabels()) FLogarithmic->remove(label);
    const QLocale locale = FView.chart()->locale();
    for (const double tick : ticks) FLogarithmic->append(FrequencyText(tick, locale), std::log10(tick));
  }
  // This axis counts in log10 of hertz, as its categories do: 20 Hz stands at about 1.3 and 22050
  // Hz at about 4.34.
  FLogarithmic->setRange(std::log10(FLow), std::log10(FHigh));
  Put(*FLogarithmic);
}

// A drag runs through FDragFrom: the press sets it, moves stretch the band from it, and the
// release clears it and applies the range. Handled events return true, so the view does not see
// them; the others go on to the base class.
bool TSpectrumAxis::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      const auto& mouse = static_cast<QMouseEvent&>(*Event);
      if (mouse.button() != Qt::LeftButton || !FCurve.Plot().contains(mouse.position())) break;
      FDragFrom = mouse.position().x();
      return true;
    }
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<QMouseEvent&>(*Event);
      if (FDragFrom < 0) break;
      const QRectF plot = FCurve.Plot();
      const double to = std::clamp(mouse.position().x(), plot.left(), plot.right());
      // The threshold counts only until the band shows, so an open band can be drawn back to a
      // narrow one.
      if (!FBand->isVisible() && std::abs(to - FDragFrom) < QApplication::startDragDistance()) return true;
      FBand->setGeometry(QRectF(QPointF(std::min(FDragFrom, to), plot.top()), QPointF(std::max(FDragFrom, to), plot.bottom()))
                             .toAlignedRect());
      FBand->show();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const auto& mouse = static_cast<QMouseEvent&>(*Event);
      if (mouse.button() != Qt::LeftButton || FDragFrom < 0) break;
      const QRectF plot = FCurve.Plot();
      const double from = FDragFrom, to = std::clamp(mouse.position().x(), plot.left(), plot.right());
      FDragFrom = -1;
      // A press and release without a band is a plain click and leaves the range alone.
      if (!FBand->isVisible()) return true;
      FBand->hide();
      SetRange(FCurve.XAt(from), FCurve.XAt(to));
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent&>(*Event).button() != Qt::LeftButton) break;
      // The release that follows a double click then finds no drag to finish.
      FDragFrom = -1;
      FBand->hide();
      Reset();
      return true;
    case QEvent::Wheel: {
      const auto& wheel = static_cast<QWheelEvent&>(*Event);
      const QRectF plot = FCurve.Plot();
      const double at = std::clamp(wheel.position().x(), plot.left(), plot.right());
      // One notch forwards scales by 0.8, one back by 1.25, and finer wheels by the matching
      // fraction of a step.
      Zoom(FCurve.XAt(at), std::pow(WheelStep, wheel.angleDelta().y() / 120.0));
      return true;
    }
    case QEvent::ContextMenu:
      FMenu->popup(static_cast<QContextMenuEvent&>(*Event).globalPos());
      return true;
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}
