// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stream at half its sample rate: a linear-phase half-band low-pass of
// 2 Reach + 1 taps (a Kaiser-windowed sinc, flat within 0.05 % up to a
// fifth of the input rate and at least 70 dB down from three tenths of it
// on, so that nothing folds back below a fifth), of which every second
// output is kept. Output j is centred on input 2j, counted from the
// creation or the last Restart, and comes once input 2j + Reach has arrived;
// the inputs before the first count as zeros. The newest History outputs
// are kept.
// Everything is allocated by the constructor; Process allocates nothing.
//
//   TdspHalfBand half(2048, 945);
//   half.Process(samples, count);            // once per block
//   const float* frame = half.Newest(2048);  // at half the rate

#include <cstdint>
#include <vector>

#include "dsp/dspRing.h"

class TdspHalfBand {
public:
  static constexpr int32_t Reach = 23;

  // History: outputs kept; Longest: the most inputs one Process takes.
  TdspHalfBand(int32_t AHistory, int32_t ALongest);

  // Appends Count inputs, Count at most Longest; 0 or less changes nothing.
  void Process(const float* In, int32_t Count);
  // Forgets every input and output.
  void Restart();

  // Inputs and outputs since the creation or the last Restart.
  int64_t Inputs() const noexcept { return FInputs; }
  int64_t Produced() const noexcept { return FProduced; }
  // Those the last Process produced, oldest first.
  int32_t Added() const noexcept { return FAdded; }
  const float* AddedOutputs() const noexcept { return FOutputs.data(); }
  // The newest Count outputs, oldest first; Count at most History.
  const float* Newest(int32_t Count) const noexcept { return FHistory.Newest(Count); }

private:
  // The inputs not yet used up, apart by parity: the even ones from the
  // next output's centre on, the odd ones from Reach inputs before it.
  std::vector<float> FEven, FOdd;
  int64_t FInputs = 0;
  int64_t FProduced = 0;
  int32_t FAdded = 0;
  std::vector<float> FOutputs;
  TdspRing FHistory;
};
