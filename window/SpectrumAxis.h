// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The spectrum's frequency axis, as the user turns it: linear (0 to 22050 Hz
// at first, ticks every 5000 Hz at the window's first size) or logarithmic
// (20 to 22050 Hz, ticks 20, 50, 100, 200, 500, 1k ... as the plot's width
// holds them), over the whole range or a part of it. On the spectrum chart
// a drag across the plot chooses the range between its ends, the mouse wheel
// narrows (forwards) or widens the range about the frequency under the
// pointer, a double click brings the first axis back (linear, 0 to 22050 Hz)
// and the context menu chooses the scale. Only the drawing changes: Series1
// keeps the spectrum's points in hertz, the curve (window/ChartCurve.h) puts
// them on the axis.
//
//   auto* curve = new TChartCurve(*Chart2, *Series1);
//   new TSpectrumAxis(*Chart2, *frequency, *curve);   // the view owns it

#include <QObject>
#include <QString>
#include <vector>

class QCategoryAxis;
class QChartView;
class QLocale;
class QMenu;
class QRubberBand;
class QValueAxis;
class TChartCurve;

enum TFrequencyScale { fsLinear, fsLogarithmic };

// The major tick interval of a linear axis: 1, 2 or 5 times a power of ten,
// the smallest that puts at most Count intervals into Span.
double NiceInterval(double Span, double Count);

// The ticks of a logarithmic axis from Low to High (hertz, Low > 0): the
// densest of the steps 1, 1-3, 1-2-5 and 1 to 9 of each decade that puts at
// most Count ticks there, or the linear ticks of the range where even the
// densest puts fewer than three.
std::vector<double> LogarithmicTicks(double Low, double High, double Count);

// A frequency as a logarithmic axis writes it: "20", "500", "1k", "1,5k".
QString FrequencyText(double Hertz, const QLocale& Locale);

class TSpectrumAxis : public QObject {
public:
  static constexpr double Highest = 22050;         // the top of every range
  static constexpr double LowestLogarithmic = 20;  // the foot of the logarithmic range
  // The narrowest range: four bins.
  static constexpr double NarrowestSpan = 4 * 44100.0 / 1024;

  // Linear is the chart's bottom axis; the view and the curve on it must
  // outlive this object, which the view owns.
  TSpectrumAxis(QChartView& View, QValueAxis& Linear, TChartCurve& Curve);

  TFrequencyScale Scale() const noexcept { return FScale; }
  double Low() const noexcept { return FLow; }
  double High() const noexcept { return FHigh; }

  // The scale keeps the range, as far as the scale reaches.
  void SetScale(TFrequencyScale Scale);
  // The range between two frequencies in either order, moved and widened
  // as far as needed to lie within the scale's reach and span four bins.
  void SetRange(double From, double To);
  // Zooms about a frequency: the range's parts on either side of it scaled
  // by Factor on the axis (below 1 narrows).
  void Zoom(double About, double Factor);
  // The first axis: linear, 0 to 22050 Hz.
  void Reset();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  double Foot() const noexcept { return FScale == fsLinear ? 0 : LowestLogarithmic; }
  void Show();
  void ShowLinear();
  void ShowLogarithmic();
  void Put(QValueAxis& Axis);
  double PlotWidth() const;
  void BuildMenu();

  QChartView& FView;
  QValueAxis& FLinear;
  QCategoryAxis* FLogarithmic;
  TChartCurve& FCurve;
  TFrequencyScale FScale = fsLinear;
  double FLow = 0, FHigh = Highest;
  std::vector<double> FTicks;  // those of the logarithmic axis
  QMenu* FMenu = nullptr;
  QRubberBand* FBand = nullptr;
  double FDragFrom = -1;  // the column a drag began at, -1 when none
};
