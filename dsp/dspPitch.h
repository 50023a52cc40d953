// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pitch of a harmonic sound in a stream of samples: its fundamental
// frequency, also where the fundamental is weaker than its partials or
// missing, from LowestFrequency to HighestFrequency. It reads the frames of
// TdspFrames (its own, or frames it shares with the tone estimator) and the
// same sound at half and at a quarter of the rate (TdspHalfBand).
// McLeod's normalised square difference over the newest FrameSize samples,
// at half the rate, gives a first period (the first key maximum within
// KeyShare of the highest; a short one read between lags). Then the
// partials are read from the Hann spectrum of the frames, one multiple
// after the other, each between bins from three complex bins as the tone
// estimator reads a line, and the fundamental is fitted to them by
// weighted least squares with stretch, (f_n / n)^2 = f1^2 (1 + B n^2) / (1 + B),
// as a piano's strings stretch them; each partial is looked for within 2 %
// of where the period (until two are found) or the fit of those below puts
// it. Below LongBelow the spectrum is that of the newest LongSize samples
// at a quarter of the rate, so that the partials stand apart.
// The octave is the partials' too: the period is doubled (or tripled) while
// the partials between its multiples, the first of them among them, stand
// within 25 dB of those beside them, and halved (or divided by three) while
// its partials sit only on every second (third) multiple.
// A frame holds a pitch when the period's clarity is at least MinimumClarity,
// the partials found hold at least MinimumExplained of the spectrum's power,
// the first or the second of them stands out of the bins around it, no
// line midway between the first partials has half the strongest one's
// power (another note: a chord), and the frame is no weaker than
// MinimumLevel; otherwise (noise, silence, a chord), until FrameSize
// samples have arrived, and while the frames read are not whole (see
// TdspFrames: sound lost; below LongBelow over all of LongSpan), there is
// none.
// Everything is allocated by the constructor; Process and Estimate allocate
// nothing.
//
//   TdspPitchEstimator pitch(44100, 0.5f);
//   pitch.Process(samples, count);                 // once per block
//   if (pitch.HasPitch()) show(pitch.Frequency()); // hertz

#include <cstdint>
#include <vector>

#include "dsp/dspCosine.h"
#include "dsp/dspFrames.h"
#include "dsp/dspHalfBand.h"
#include "dsp/dspRealFFT.h"

class TdspPitchEstimator {
public:
  static constexpr int32_t FrameSize = TdspFrames::FrameSize;
  static constexpr int32_t LongSize = 2 * FrameSize;
  // The samples the long frame reads: LongSize at a quarter of the rate,
  // and the half bands' reach either side.
  static constexpr int32_t LongSpan = LongSize + 6 * TdspHalfBand::Reach;
  static constexpr double LowestFrequency = 26.0;     // Hz
  static constexpr double HighestFrequency = 4500.0;  // Hz
  static constexpr double LongBelow = 60.0;           // Hz
  static constexpr double KeyShare = 0.9;
  static constexpr double MinimumClarity = 0.8;
  static constexpr double MinimumExplained = 0.4;
  static constexpr double MinimumLevel = -70.0;  // dB re full scale, the frame's power against a full-scale sine's

  // FullScale is the amplitude of a full-scale sine in the samples' unit.
  // The sample rate must be 44100 Hz or more, so that the shortest period
  // spans several samples at half the rate and the partials of the lowest
  // pitches stay below a fifth of a quarter of it.
  TdspPitchEstimator(double ASampleRate, float AFullScale);

  // Appends Count samples to the estimator's own frames and estimates from
  // them. A Count of 0 or less changes nothing.
  void Process(const float* Samples, int32_t Count);
  // Estimates from frames that other readers share; called after each of
  // their Process calls (a call missed, or a reset of the frames, costs
  // LongSize samples before the lowest pitches read again).
  void Estimate(const TdspFrames& Frames);
  // Forgets the estimator's own frames: no pitch until FrameSize new samples
  // have arrived.
  void Reset();

  bool HasPitch() const noexcept { return FHasPitch; }
  // Hertz; NaN when there is no pitch.
  double Frequency() const noexcept { return FFrequency; }
  // Samples from the centre of the frame the pitch was read from to the
  // sample after the newest: FrameSize / 2, or about LongSize / 2 below
  // LongBelow.
  int32_t Delay() const noexcept { return FDelay; }

private:
  void Follow(const TdspFrames& Frames);
  bool Clean(const TdspFrames& Frames, int64_t Oldest) const;
  struct TKeyPeak {
    double Lag, Value;
  };
  double Period(const float* Frame);
  double Correlation(double Lag) const;
  double Nsdf(double Lag) const;
  TKeyPeak Peak(int32_t K) const;
  void LongSpectrum();

  double FSampleRate;
  float FFullScale;
  int32_t FMinLag, FMaxLag;  // at half the rate
  TdspFrames FFrames;
  // The frames' samples at half and at a quarter of the rate, and how many
  // of the frames' samples they were fed since they started.
  TdspHalfBand FHalf, FQuarter;
  int64_t FSeen = 0;
  TdspRealFFT FPaddedFFT;
  TdspCosineFFT FCorrelationFFT;
  TdspRealFFT FLongFFT;
  // The half-rate frame padded with zeros, its transform and the squared
  // magnitudes of it; their cosine transform, twice the autocorrelation,
  // as far as the longest period and a little beyond.
  std::vector<float> FPadded, FPaddedRe, FPaddedIm, FNorms, FCorrelation;
  // The square difference at each lag, and m, the power it is divided by.
  std::vector<double> FNsdf, FEnergy;
  // The long frame at a quarter of the rate, its spectrum and the power of
  // its bins.
  std::vector<float> FLongWindow, FLongRe, FLongIm, FLongPower;
  double FLongTotal = 0.0;
  bool FHasPitch = false;
  double FFrequency;
  int32_t FDelay = FrameSize / 2;
};
