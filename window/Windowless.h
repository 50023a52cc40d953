// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The meter without its window, for scripts (--no-window): the window's
// own rooms, so its readings, with no form and no widget: the input and its
// watch (window/InputWatch.h), the spectrum job (window/SpectrumPanel.h,
// which finds MainFrequency) and the readouts (window/Readouts.h). Each
// block's readings go to OnReadings, as the window hands them on. It needs
// a QCoreApplication and its loop, no display. Destroying it frees the
// capture stream first.
//
//   TWindowless meter(line.Input(), TReadingsEvent::Bind(&feed, &TFrequencyFeed::Write));
//   meter.Open();  core.exec();

#include <QObject>
#include <cstdint>
#include <memory>

#include "capture/Soundcard.h"
#include "window/InputWatch.h"
#include "window/Main.h"
#include "window/Readouts.h"
#include "window/SpectrumPanel.h"

class TWindowless : public QObject {
public:
  // Input: the capture module's identifier of the input; the default one
  // when nullptr.
  TWindowless(const GUID* Input, TReadingsEvent OnReadings);
  ~TWindowless() override;

  // Creates and starts the capture stream; raises as the window's input
  // does when there is none (ESoundCaptureStreamError).
  void Open();

protected:
  void customEvent(QEvent* Event) override;

private:
  void CaptureData(int32_t Channels, int32_t SamplesPerChannel, float** Buffers);

  std::unique_ptr<TdspSoundCaptureStream> SoundCapture;
  TReadingsEvent FOnReadings;
  TSpectrumPanel FSpectrum;
  TReadouts FReadouts;
  TInputWatch FInputWatch;
};
