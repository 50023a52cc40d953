// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The newest samples of one stream and the Hann-weighted spectrum of its
// newest frame, kept once for every estimator that reads the stream (the
// tone and the pitch estimators): each block is appended once and the frame
// transformed once, however many read it. The frame is whole once FrameSize
// samples have arrived and while it holds no run of GapSamples exact zeros
// (sound the server lost and filled with silence, or no sound at all); only
// a whole frame is transformed.
// Everything is allocated by the constructor; Process allocates nothing.
//
//   TdspFrames frames;
//   frames.Process(samples, count);                 // once per block
//   tone.Estimate(frames);  pitch.Estimate(frames);

#include <cstdint>
#include <vector>

#include "dsp/dspRealFFT.h"
#include "dsp/dspRing.h"

class TdspFrames {
public:
  static constexpr int32_t FrameSize = 4096;
  static constexpr int32_t Bins = FrameSize / 2 + 1;
  // Samples kept, the newest always at hand: two frames, and room for the
  // half bands the pitch estimator reads its longest frame through.
  static constexpr int32_t HistorySize = 2 * FrameSize + 256;
  // A run of exact zeros this long is sound lost and filled with silence,
  // or no sound: a tone no weaker than the estimators' lowest level stays
  // below half a 16-bit step for 42 samples at most, at 16 Hz.
  static constexpr int32_t GapSamples = 64;

  TdspFrames();

  // Appends Count samples (only the newest HistorySize are kept) and
  // transforms the newest frame if it is whole. A Count of 0 or less
  // changes nothing.
  void Process(const float* Samples, int32_t Count);
  // Forgets every sample: the frame is whole again once FrameSize new ones
  // have arrived.
  void Reset();

  // Samples appended since the creation or the last reset.
  int64_t Arrived() const noexcept { return FArrived; }
  // Samples since the newest run of GapSamples exact zeros ended (all of
  // them when there was none), at most Arrived().
  int64_t SinceGap() const noexcept { return FSinceGap; }
  bool Whole() const noexcept { return FArrived >= FrameSize && FSinceGap >= FrameSize; }

  // The newest Count samples, oldest first; Count at most HistorySize.
  const float* Newest(int32_t Count) const noexcept { return FHistory.Newest(Count); }
  // The periodic Hann window of FrameSize samples.
  const float* Window() const noexcept { return FWindow.data(); }
  // Bins 0..FrameSize/2 of the weighted newest frame and their squared
  // magnitudes; what the last whole frame gave.
  const float* Re() const noexcept { return FRe.data(); }
  const float* Im() const noexcept { return FIm.data(); }
  const float* Power() const noexcept { return FPower.data(); }
  // The power of bins 1 to FrameSize/2 - 1.
  double Total() const noexcept { return FTotal; }

private:
  void FindGaps(const float* Samples, int32_t Count);

  TdspRealFFT FFFT;
  TdspRing FHistory;
  int64_t FArrived = 0;
  int64_t FSinceGap = 0;
  int32_t FZeros = 0;  // exact zeros last in the history
  std::vector<float> FWindow, FRe, FIm, FPower;
  double FTotal = 0.0;
};
