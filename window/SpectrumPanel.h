// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The spectrum job and the spectrum panel. For every block, CaptureData
// runs one job per channel, the left (0) and then the right (1) one: a
// 1024-point transform of the channel's first samples (at most 1024, then
// zeros) reduced to 512 magnitudes, posted to the window as a
// WM_SPECTRUM_READY message that owns it; a job that fails posts nothing.
// Each message, delivered to SpectrumReady, comes to Show, which frees the
// right channel's spectrum unread and draws the left one's: its levels in
// decibels (magnitudes floored at 0.01, so never below -40 dB) replace the
// points of Series1, the one copy of the spectrum, which the curve over
// Chart2 draws (window/ChartCurve.h); the strongest bin, the lowest of
// equals, becomes MainFrequency, and Label1 shows it ("Fréquence
// principale: — Hz" until the first spectrum). Drawing a spectrum allocates
// nothing: two point lists take turns, the series holding one while the
// other is refilled in place. Made without a series and a label, the panel
// only finds the main frequency (the meter without its window).
//
//   TSpectrumPanel spectrum(fmMain, *fmMain.Series1, *fmMain.Label1);
//   spectrum.RunJobs(Channels, SamplesPerChannel, Buffers);   // in CaptureData
//   spectrum.Show(message);                                   // in SpectrumReady

#include <QEvent>
#include <QList>
#include <QPointF>
#include <cstdint>
#include <limits>
#include <memory>

#include "dsp/dspFFT.h"

class QLabel;
class QLineSeries;
class QObject;

constexpr auto WM_SPECTRUM_READY = static_cast<QEvent::Type>(2025);

// One channel's finished transform on its way to the window; the event owns
// it, so an event never delivered frees it too.
class TSpectrumReadyMessage : public QEvent {
public:
  TSpectrumReadyMessage(int32_t AChannel, std::unique_ptr<TdspFFT> AFFT)
      : QEvent(WM_SPECTRUM_READY), Channel(AChannel), FFT(std::move(AFFT)) {}

  int32_t Channel;
  std::unique_ptr<TdspFFT> FFT;
};

class TSpectrumPanel {
public:
  // Window receives the messages; Series and Label must outlive the panel.
  TSpectrumPanel(QObject& Window, QLineSeries& Series, QLabel& Label);
  explicit TSpectrumPanel(QObject& Window);

  // The jobs of one block of Channels (at least 1) channels.
  void RunJobs(int32_t Channels, int32_t SamplesPerChannel, float** Buffers);
  // Takes the message's transform over and frees it, drawn or not.
  void Show(TSpectrumReadyMessage& Message);

private:
  void Draw(const TdspFFT& FFT);
  void ShowMainFrequency();
  void ShowMainFrequency(const QString& Value);

  QObject& FWindow;
  QLineSeries* FSeries = nullptr;
  QLabel* FLabel = nullptr;
  QList<QPointF> FPoints[2];
  int FNextPoints = 0;
  float FShownFrequency = std::numeric_limits<float>::quiet_NaN();
};
