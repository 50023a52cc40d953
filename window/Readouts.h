// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readouts the window adds beside the main frequency, and what recording
// takes of them, both read from the left channel's frames (dsp/dspFrames.h),
// fed every block and shared by the two estimators:
// - the precise frequency, the dominant tone (dsp/dspTone.h), shown in
//   Label3 at the right of the top panel with hundredths of a hertz;
// - the pitch, the fundamental of a harmonic sound (dsp/dspPitch.h), shown
//   in Label4 at the right of the tabs' row, above Label3, with hundredths
//   of a hertz and the nearest equal-tempered note (PitchText).
// Each shows a dash while there is none, and is formatted again only when
// its text changes. Recording takes the strongest bin (MainFrequency, the
// default), or the precise frequency while precchk ("Valeurs précises") is
// ticked, or the pitch while pitchchk ("Hauteur") is; ticking one of the two
// boxes unticks the other.
//
// Made without its labels and boxes, it reads the same and shows nothing
// (the meter without its window).
//
//   TReadouts readouts(*fmMain.Label3, *fmMain.Label4, *fmMain.precchk, *fmMain.pitchchk);
//   readouts.Listen(Buffers[0], SamplesPerChannel);        // in CaptureData
//   grill->SetCells(1, row, readouts.RecordedFrequencyText());

#include <QString>
#include <cstdint>
#include <limits>
#include <optional>

#include "dsp/dspFrames.h"
#include "dsp/dspPitch.h"
#include "dsp/dspTone.h"

class QCheckBox;
class QLabel;

// "Hauteur: 110,01 Hz — La1 +0,2 c": the frequency in hertz with two
// decimals, the nearest note on the equal-tempered scale of La3 = 440 Hz,
// French names (Do, Do♯, Ré, Mi♭, Mi, Fa, Fa♯, Sol, Sol♯, La, Si♭, Si) and
// octaves from Do to Si (Do3 is the middle C), and the deviation from it to
// a tenth of a cent, from -50,0 to +49,9; the decimal separator of the
// regional settings. "Hauteur: —" for NaN.
QString PitchText(double Frequency);

// The nearest note to Frequency (a number) as PitchText shows it: its name
// in UTF-8, its octave, and the deviation from it in tenths of a cent, from
// -500 to 499.
struct TNote {
  const char* Name;
  long long Octave;
  long long Tenths;
};
TNote NearestNote(double Frequency);

class TReadouts {
public:
  // The labels and boxes must outlive the readouts.
  TReadouts(QLabel& PreciseLabel, QLabel& PitchLabel, QCheckBox& Precise, QCheckBox& Pitch);
  // The readings alone: nothing shown, recording takes the strongest bin.
  TReadouts();

  // The next samples of the left channel, Count of them.
  void Listen(const float* Samples, int32_t Count);
  // No sound for a second: the sound so far is forgotten, and the readouts
  // show their dashes at once.
  void InputLost();
  // Capture starts again after a freeze: the sound from before it does not
  // join the new; the readouts follow with the next block.
  void CaptureRestarted();

  // The left channel's dominant tone in hertz; NaN when it holds none.
  double PreciseFrequency() const noexcept { return FTone.Frequency(); }
  // The left channel's pitch in hertz; NaN when it holds none.
  double Pitch() const noexcept { return FPitch.Frequency(); }
  // What recording takes now, in hertz: the strongest bin, the precise
  // frequency or the pitch, NaN when there is no such reading.
  double RecordedFrequency() const;
  // The same as the table holds it: "#00.0" for the strongest bin, "#00.00"
  // or a dash for the others.
  QString RecordedFrequencyText() const;

private:
  void Estimate();
  void ShowPreciseFrequency();
  void ShowPitch();
  static bool Ticked(const QCheckBox* Box);

  QLabel* FPreciseLabel = nullptr;
  QLabel* FPitchLabel = nullptr;
  const QCheckBox* FPrecise = nullptr;
  const QCheckBox* FPitchBox = nullptr;
  TdspFrames FFrames;
  TdspToneEstimator FTone;
  TdspPitchEstimator FPitch;
  long double FShownHundredths = std::numeric_limits<long double>::quiet_NaN();
  // What Label4 shows: hundredths of a hertz and tenths of a cent from La3;
  // empty before it shows anything.
  struct TPitchShown {
    long double Hundredths;
    long long Tenths;
    bool operator==(const TPitchShown&) const = default;
  };
  std::optional<TPitchShown> FShownPitch;
};
