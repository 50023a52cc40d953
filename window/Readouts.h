#pragma once
// The readouts the window adds beside the main frequency, and what recording
// takes of them. Today the precise frequency: the dominant tone of the left
// channel (dsp/dspTone.h), fed every block, shown in Label3 at the right of
// the top panel with hundredths of a hertz, or a dash while there is no
// tone; ticking precchk ("Valeurs précises") makes recording take it in
// place of the strongest bin (MainFrequency, the default).
//
//   TReadouts readouts(*fmMain.Label3, *fmMain.precchk);
//   readouts.Listen(Buffers[0], SamplesPerChannel);        // in CaptureData
//   grill->SetCells(1, row, readouts.RecordedFrequencyText());

#include <QString>
#include <cstdint>
#include <limits>

#include "dsp/dspTone.h"

class QCheckBox;
class QLabel;

class TReadouts {
public:
  // Label and Precise must outlive the readouts.
  TReadouts(QLabel& Label, const QCheckBox& Precise);

  // The next samples of the left channel, Count of them.
  void Listen(const float* Samples, int32_t Count);
  // No sound for a second: the sound so far is forgotten, and the readout
  // shows its dash at once.
  void InputLost();
  // Capture starts again after a freeze: the sound from before it does not
  // join the new; the readout follows with the next block.
  void CaptureRestarted();

  // The left channel's dominant tone in hertz; NaN when it holds none.
  double PreciseFrequency() const noexcept { return FTone.Frequency(); }
  // What recording takes now, in hertz: the strongest bin, or with
  // "Valeurs précises" ticked the precise frequency, NaN when there is no tone.
  double RecordedFrequency() const;
  // The same as the table holds it: "#00.0", or "#00.00" and a dash for the
  // precise frequency.
  QString RecordedFrequencyText() const;

private:
  void ShowPreciseFrequency();

  QLabel& FLabel;
  const QCheckBox& FPrecise;
  TdspToneEstimator FTone;
  long double FShownHundredths = std::numeric_limits<long double>::quiet_NaN();
};
