// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Chart.h"

#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QLocale>
#include <QPainter>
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

QPen Coloured(QPen pen, const QColor& colour) {
  pen.setColor(colour);
  return pen;
}

// The colours a chart's axes and series had as the light look, met first,
// given again from the palette at every change of the view's.
class TChartPalette : public QObject {
public:
  static constexpr const char* Name = "chart palette";

  explicit TChartPalette(QChartView& view) : QObject(&view), FView(view) {
    setObjectName(Name);
    view.installEventFilter(this);
  }

  void Apply() {
    const QPalette palette = FView.palette();
    FView.setBackgroundBrush(palette.window());
    QChart& chart = *FView.chart();
    for (QAbstractAxis* axis : chart.axes()) {
      const TAxisLook& light = Light(FAxes, axis, [axis] {
        return TAxisLook{axis->labelsBrush().color(), axis->titleBrush().color(), axis->linePen().color(),
                         axis->gridLinePen().color(), axis->minorGridLinePen().color()};
      });
      axis->setLabelsBrush(OnPalette(light.Labels, palette));
      axis->setTitleBrush(OnPalette(light.Title, palette));
      axis->setLinePen(Coloured(axis->linePen(), OnPalette(light.Line, palette)));
      axis->setGridLinePen(Coloured(axis->gridLinePen(), OnPalette(light.Grid, palette)));
      axis->setMinorGridLinePen(Coloured(axis->minorGridLinePen(), OnPalette(light.MinorGrid, palette)));
    }
    for (QAbstractSeries* series : chart.series()) {
      auto* line = qobject_cast<QXYSeries*>(series);
      if (!line) continue;
      const QColor& light = Light(FSeries, line, [line] { return line->pen().color(); });
      line->setPen(Coloured(line->pen(), OnPalette(light, palette)));
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) Apply();
    return QObject::eventFilter(watched, event);
  }

private:
  struct TAxisLook {
    QColor Labels, Title, Line, Grid, MinorGrid;
  };

  // The light look of an object, taken from it when first met.
  template <class Look, class Take>
  const Look& Light(QHash<QObject*, Look>& looks, QObject* object, Take take) {
    auto found = looks.find(object);
    if (found == looks.end()) {
      found = looks.insert(object, take());
      QObject::connect(object, &QObject::destroyed, this, [&looks, object] { looks.remove(object); });
    }
    return *found;
  }

  QChartView& FView;
  QHash<QObject*, TAxisLook> FAxes;
  QHash<QObject*, QColor> FSeries;
};

// The window and text of the palette the light look was drawn for.
constexpr int LightWindow = 239, LightText = 0;

}  // namespace

QColor OnPalette(const QColor& light, const QPalette& palette) {
  const int window = palette.color(QPalette::Window).lightness();
  const int text = palette.color(QPalette::WindowText).lightness();
  if (window >= text) return light;
  const double towardsText = std::clamp(double(LightWindow - light.lightness()) / (LightWindow - LightText), 0.0, 1.0);
  const int lightness = static_cast<int>(std::lround(window + towardsText * (text - window)));
  return QColor::fromHsl(light.hslHue(), light.hslSaturation(), lightness, light.alpha());
}

void TakePalette(QChartView& view) {
  // Found by name: the follower has no meta-object of its own to be cast by.
  if (QObject* follower = view.findChild<QObject*>(TChartPalette::Name, Qt::FindDirectChildrenOnly))
    static_cast<TChartPalette*>(follower)->Apply();
}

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
  // One fill per repaint, the scene's background (the palette's window) over
  // the whole view, and no saving of painter state around every item.
  (new TChartPalette(*view))->Apply();
  view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  view->viewport()->setAutoFillBackground(false);
  view->setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
  return view;
}

