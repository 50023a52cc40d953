#pragma once
// The frequency of the dominant tone in a stream of samples, to a small
// fraction of a hertz. Each block is appended to a history of the newest
// FrameSize samples; that frame is weighted by a periodic Hann window and
// transformed, the strongest line between bin 2 and the last bin below
// Nyquist is picked, and its place between bins is read from the three
// complex bins around it, after taking out what the tone's mirror image
// below 0 Hz and above Nyquist and a constant offset put into those bins.
// Tones are read from 1.5 bins above 0 Hz to 1.5 bins below Nyquist (16 Hz
// to 22034 Hz at 44100 Hz).
// A frame holds a tone when the line is a local maximum, no weaker than
// MinimumLevel below full scale, at least MinimumProminence above the mean
// power of the bins around it outside the window's main lobe, and when what
// one tone does not explain of the three bins read stays MaximumMisfit below
// what it does; otherwise, until FrameSize samples have arrived, and while
// the frame holds a run of 64 exact zeros (sound lost and filled with
// silence), there is none.
// Everything is allocated by the constructor; Process allocates nothing.
//
//   TdspToneEstimator tone(44100, 0.5f);
//   tone.Process(samples, count);                 // once per block
//   if (tone.HasTone()) show(tone.Frequency());   // hertz

#include <cstdint>
#include <vector>

#include "dsp/dspRealFFT.h"

class TdspToneEstimator {
public:
  static constexpr int32_t FrameSize = 4096;
  static constexpr double MinimumLevel = -70.0;       // dB re full scale
  static constexpr double MinimumProminence = 20.0;   // dB
  static constexpr double MaximumMisfit = -20.0;      // dB

  // FullScale is the amplitude of a full-scale sine in the samples' unit.
  TdspToneEstimator(double ASampleRate, float AFullScale);

  // Appends Count samples (only the newest FrameSize matter) and estimates
  // from the newest frame. A Count of 0 or less changes nothing.
  void Process(const float* Samples, int32_t Count);
  // Forgets the history: no tone until FrameSize new samples have arrived.
  void Reset();

  bool HasTone() const noexcept { return FHasTone; }
  // Hertz; NaN when there is no tone.
  double Frequency() const noexcept { return FFrequency; }
  // The tone's amplitude in dB re full scale; NaN when there is no tone.
  double Level() const noexcept { return FLevel; }

private:
  static constexpr int32_t Half = FrameSize / 2;

  void FindGaps(const float* Samples, int32_t Count);
  void Estimate();
  void Refine(int32_t Peak);

  double FSampleRate;
  float FFullScale;
  TdspRealFFT FFFT;
  // Each sample is written twice, FrameSize apart, so that the newest frame
  // is always one contiguous run starting at FWrite.
  std::vector<float> FHistory;
  int32_t FWrite = 0;
  int32_t FFilled = 0;
  int32_t FZeros = 0;                // exact zeros last in the history
  int32_t FSinceGap = FrameSize;     // samples since the last long run of them
  std::vector<float> FWindow;
  // The spectrum of the windowed frame, bins 0..Half, and its powers.
  std::vector<float> FSpecRe, FSpecIm, FPower;
  bool FHasTone = false;
  double FFrequency;
  double FLevel;
};
