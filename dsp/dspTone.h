// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frequency of the dominant tone in a stream of samples, to a small
// fraction of a hertz. The newest FrameSize samples, weighted by a periodic
// Hann window (TdspFrames), are transformed; the strongest line between
// bin 2 and the last bin below Nyquist is picked, and its place between
// bins is read from the three complex bins around it, after taking out what
// the tone's mirror image below 0 Hz and above Nyquist and a constant offset
// put into those bins. Tones are read from 1.5 bins above 0 Hz to 1.5 bins
// below Nyquist (16 Hz to 22034 Hz at 44100 Hz).
// A frame holds a tone when the line is a local maximum, no weaker than
// MinimumLevel below full scale, at least MinimumProminence above the noise
// around it (the median power of the bins around it outside the window's
// main lobe, so that a harmonic series' other partials do not count as
// noise), at least twice the power of every other bin there, and when what
// one tone does not explain of the three bins read stays MaximumMisfit
// below what it does.
// A tone that glides moves too far within the frame for one line to fit it;
// then, unless the frame's strongest bin holds too small a share of its
// power for a line (noise), the frame is read again as four frames of a
// quarter of its length (then sixteen of a sixteenth), end to end, where
// they can hold the line, each by the same tests; when each of them holds a
// tone, their levels lie within GlideLevelSpread of each other and their
// frequencies on one glide of so many octaves a second within GlideMisfit
// of their bin, the reading is that glide at the frame's centre.
// Otherwise, until FrameSize samples have arrived, and while the frame is
// not whole (see TdspFrames: sound lost), there is none. Every reading is
// the frequency at the centre of the frame, FrameSize / 2 samples before
// the newest.
// Everything is allocated by the constructor; Process and Estimate allocate
// nothing.
//
//   TdspToneEstimator tone(44100, 0.5f);
//   tone.Process(samples, count);                 // once per block
//   if (tone.HasTone()) show(tone.Frequency());   // hertz

#include <cstdint>
#include <vector>

#include "dsp/dspFrames.h"
#include "dsp/dspRealFFT.h"

class TdspToneEstimator {
public:
  static constexpr int32_t FrameSize = TdspFrames::FrameSize;
  static constexpr double MinimumLevel = -70.0;       // dB re full scale
  static constexpr double MinimumProminence = 20.0;   // dB
  static constexpr double MaximumMisfit = -20.0;      // dB
  static constexpr double GlideLevelSpread = 1.0;     // dB
  static constexpr double GlideMisfit = 0.02;         // bins of the shorter frame

  // FullScale is the amplitude of a full-scale sine in the samples' unit.
  TdspToneEstimator(double ASampleRate, float AFullScale);

  // Appends Count samples to the estimator's own frames and estimates from
  // the newest frame. A Count of 0 or less changes nothing.
  void Process(const float* Samples, int32_t Count);
  // Estimates from frames that other readers share; called after each of
  // their Process calls.
  void Estimate(const TdspFrames& Frames);
  // Forgets the estimator's own frames: no tone until FrameSize new samples
  // have arrived.
  void Reset();

  bool HasTone() const noexcept { return FHasTone; }
  // Hertz; NaN when there is no tone.
  double Frequency() const noexcept { return FFrequency; }
  // The tone's amplitude in dB re full scale; NaN when there is no tone.
  double Level() const noexcept { return FLevel; }

private:
  // Frames of Size samples, end to end over the frame, and their spectra.
  struct TShorter {
    int32_t Size;
    TdspRealFFT FFT;
    std::vector<float> Window, Re, Im, Power;
  };

  // Strongest: the whole frame's strongest bin.
  bool Glide(const TdspFrames& Frames, int32_t Strongest);

  double FSampleRate;
  float FFullScale;
  TdspFrames FFrames;
  TShorter FShorter[2];
  bool FHasTone = false;
  double FFrequency;
  double FLevel;
};
