// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Windowless.h"

#include "window/Guarded.h"

// Measures without a window. CaptureData passes each captured block to the input watch, the
// spectrum and the readouts; customEvent later receives the spectrum's ready message and hands the
// readings to the callback, if one is set.
TWindowless::TWindowless(const GUID* Input, TReadingsEvent OnReadings)
    : FOnReadings(OnReadings),
      FSpectrum(*this),
      FInputWatch(Input, SoundCapture, TdspCaptureDataEvent::Bind(this, &TWindowless::CaptureData), FReadouts) {}

// The stream may still deliver while it ends, to the rooms below it.
TWindowless::~TWindowless() { SoundCapture.reset(); }

void TWindowless::Open() { FInputWatch.Open(); }

// As TfmMain::CaptureData.
void TWindowless::CaptureData(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
  FInputWatch.Heard();
  // Buffers[0] below needs a channel; Heard has already noted the block.
  if (Channels < 1) return;
  FSpectrum.RunJobs(Channels, SamplesPerChannel, Buffers);
  FReadouts.Listen(Buffers[0], SamplesPerChannel);
}

void TWindowless::customEvent(QEvent* Event) {
  if (Event->type() != WM_SPECTRUM_READY) return QObject::customEvent(Event);
  auto& message = static_cast<TSpectrumReadyMessage&>(*Event);
  Guarded([&] {
    // Shown for every channel, but only channel 0 hands readings on.
    FSpectrum.Show(message);
    if (message.Channel == 0 && FOnReadings)
      FOnReadings(MainFrequency, FReadouts.PreciseFrequency(), FReadouts.Pitch());
  });
}
