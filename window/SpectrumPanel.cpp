// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SpectrumPanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QString>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <cmath>

#include "window/FormatFloat.h"
#include "window/Main.h"

namespace {

constexpr float InitialPeak = -150.0f;

// 20 log10(m), worked out in extended precision and stored as a single.
float DecibelLevel(float m) { return static_cast<float>(20.0L * std::log10(static_cast<long double>(m))); }

const float FloorLevel = DecibelLevel(TfmMain::MagnitudeFloor);

}  // namespace

TSpectrumPanel::TSpectrumPanel(QObject& Window) : FWindow(Window) {
  for (auto& points : FPoints) points.resize(TfmMain::FFTPoints / 2);
}

TSpectrumPanel::TSpectrumPanel(QObject& Window, QLineSeries& Series, QLabel& Label) : TSpectrumPanel(Window) {
  FSeries = &Series;
  FLabel = &Label;
  // Until a spectrum is drawn there is no main frequency to show.
  ShowMainFrequency(QStringLiteral("—"));
}

void TSpectrumPanel::RunJobs(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
  const int32_t Count = std::min(TfmMain::FFTPoints, SamplesPerChannel);

  auto RunChannelFFT = [&](int32_t ChannelIndex) {
    auto fft = std::make_unique<TdspFFT>(nullptr);
    try {
      fft->SetBufferSize(TfmMain::FFTPoints);
      float* in = fft->RealIn();
      const float* samples = Buffers[ChannelIndex];
      for (int32_t i = 0; i < Count; ++i) in[i] = samples[i];
      fft->Process();
      fft->ComputeMagnitudes();
      QCoreApplication::postEvent(&FWindow, new TSpectrumReadyMessage(ChannelIndex, std::move(fft)));
    } catch (...) {
      // A failed job shows nothing; its object goes with fft.
    }
  };

  RunChannelFFT(0);
  if (Channels > 1) RunChannelFFT(1);
}

void TSpectrumPanel::Show(TSpectrumReadyMessage& Message) {
  const std::unique_ptr<TdspFFT> fft = std::move(Message.FFT);
  // The panel shows the left channel; the right one is freed unread.
  if (fft && Message.Channel == 0) Draw(*fft);
}

void TSpectrumPanel::Draw(const TdspFFT& FFT) {
  const int32_t count = FFT.HalfSize();
  const float* magnitudes = FFT.RealOut();
  QList<QPointF>& points = FPoints[FNextPoints];
  FNextPoints ^= 1;
  if (points.size() != count) points.resize(count);
  QPointF* point = points.data();

  float Peak = InitialPeak;
  for (int32_t i = 0; i < count; ++i) {
    const float m = std::max(magnitudes[i], TfmMain::MagnitudeFloor);
    // Most bins of a clean tone lie on the floor: its level is worked out once.
    const float Level = m == TfmMain::MagnitudeFloor ? FloorLevel : DecibelLevel(m);
    const float frequency = static_cast<float>(i) * TfmMain::BinWidth;
    point[i] = QPointF(frequency, Level);
    if (Level > Peak) {
      Peak = Level;
      MainFrequency = frequency;
    }
  }
  if (!FSeries) return;
  FSeries->replace(points);
  ShowMainFrequency();
}

// Formats only when the value changed, so a steady tone costs no text work.
void TSpectrumPanel::ShowMainFrequency() {
  if (MainFrequency == FShownFrequency) return;
  FShownFrequency = MainFrequency;
  ShowMainFrequency(FormatFloat("#0.0", MainFrequency));
}

void TSpectrumPanel::ShowMainFrequency(const QString& Value) {
  FLabel->setText(QStringLiteral("Fréquence principale: ") + Value + QStringLiteral(" Hz"));
  FLabel->adjustSize();
}
