#pragma once
// The pitch of a harmonic sound in a stream of samples: its fundamental
// frequency, also where the fundamental is weaker than its partials or
// missing, from LowestFrequency to HighestFrequency. Each block is appended
// to a history of the newest LongSize samples. McLeod's normalised square
// difference over the newest FrameSize samples gives a first period (the
// first key maximum within KeyShare of the highest). Then the partials are
// read from a Hann-windowed spectrum, one multiple after the other, each
// between bins from three complex bins as the precise tone estimator reads a
// line, and the fundamental is fitted to them by weighted least squares
// with stretch, (f_n / n)^2 = f1^2 (1 + B n^2) / (1 + B), as a piano's
// strings stretch them. Below LongBelow the spectrum is that of the
// newest LongSize samples, so that the partials stand apart.
// The octave is the partials' too: the period is doubled (or tripled) while
// the partials between its multiples stand within 25 dB of those beside
// them, and halved (or divided by three) while its partials sit only on
// every second (third) multiple.
// A frame holds a pitch when the period's clarity is at least MinimumClarity,
// the partials found hold at least MinimumExplained of the spectrum's power,
// the first or the second of them is there, and the frame is no weaker than
// MinimumLevel; otherwise (noise, silence, a chord), and until FrameSize
// samples have arrived, there is none.
// Everything is allocated by the constructor; Process allocates nothing.
//
//   TdspPitchEstimator pitch(44100, 0.5f);
//   pitch.Process(samples, count);                 // once per block
//   if (pitch.HasPitch()) show(pitch.Frequency()); // hertz

#include <cstdint>
#include <vector>

#include "dsp/dspRealFFT.h"

class TdspPitchEstimator {
public:
  static constexpr int32_t FrameSize = 4096;
  static constexpr int32_t LongSize = 8192;
  static constexpr double LowestFrequency = 26.0;     // Hz
  static constexpr double HighestFrequency = 4500.0;  // Hz
  static constexpr double LongBelow = 60.0;           // Hz
  static constexpr double KeyShare = 0.9;
  static constexpr double MinimumClarity = 0.8;
  static constexpr double MinimumExplained = 0.6;
  static constexpr double MinimumLevel = -70.0;  // dB re full scale, the frame's power against a full-scale sine's

  // FullScale is the amplitude of a full-scale sine in the samples' unit.
  // The sample rate must be 44100 Hz or more, so that the shortest period
  // spans several samples and the longest fits the frame.
  TdspPitchEstimator(double ASampleRate, float AFullScale);

  // Appends Count samples (only the newest LongSize matter) and estimates
  // from the newest frame. A Count of 0 or less changes nothing.
  void Process(const float* Samples, int32_t Count);
  // Forgets the history: no pitch until FrameSize new samples have arrived.
  void Reset();

  bool HasPitch() const noexcept { return FHasPitch; }
  // Hertz; NaN when there is no pitch.
  double Frequency() const noexcept { return FFrequency; }
  // Samples from the centre of the frame the pitch was read from to the
  // newest sample: FrameSize / 2, or LongSize / 2 below LongBelow.
  int32_t Delay() const noexcept { return FDelay; }

private:
  struct TSpectrum {
    std::vector<float> Re, Im, Power;
    int32_t Size = 0;  // samples of its frame
    double Total = 0;  // power of its bins from 1 to below Nyquist
  };

  void Estimate();
  double Period();
  void ShortSpectrum();
  const TSpectrum& SpectrumFor(double Frequency);

  double FSampleRate;
  float FFullScale;
  int32_t FMinLag, FMaxLag;
  TdspRealFFT FFFT;  // LongSize samples
  // Each sample is written twice, LongSize apart, so that the newest
  // LongSize samples are always one contiguous run starting at FWrite.
  std::vector<float> FHistory;
  int32_t FWrite = 0;
  int32_t FFilled = 0;
  // The frame padded with zeros; its transform; the squared magnitudes
  // mirrored into a whole period; their transform, the autocorrelation.
  std::vector<float> FPadded, FPaddedRe, FPaddedIm, FMirrored, FCorrelation, FCorrelationIm;
  std::vector<double> FNsdf;
  std::vector<float> FLongWindow;
  TSpectrum FShort, FLong;
  bool FLongDone = false;
  bool FHasPitch = false;
  double FFrequency;
  int32_t FDelay = FrameSize / 2;
};
