// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFrames.h"

#include <algorithm>
#include <bit>

#include "dsp/dspLanes.h"
#include "dsp/dspWindow.h"

namespace {

// The first exact zero from p on, or end: sixteen samples at a time.
const float* FirstZero(const float* p, const float* end) {
  using S = TLanes<4>::Singles;
  const S zero = Splat<S>(0.0f);
  for (; end - p >= 16; p += 16) {
    const auto any = (Load<S>(p) == zero) | (Load<S>(p + 4) == zero) | (Load<S>(p + 8) == zero) |
                     (Load<S>(p + 12) == zero);
    if (any[0] | any[1] | any[2] | any[3]) break;
  }
  return std::find(p, end, 0.0f);
}

}  // namespace

TdspFrames::TdspFrames()
    : FFFT(std::countr_zero(static_cast<uint32_t>(FrameSize))),
      FHistory(HistorySize),
      FWindow(FrameSize),
      FRe(Bins),
      FIm(Bins),
      FPower(Bins) {
  FillWindowTable(fwHanning, FWindow.data(), FrameSize);
}

void TdspFrames::Reset() {
  FHistory.Clear();
  FArrived = 0;
  FSinceGap = 0;
  FZeros = 0;
}

void TdspFrames::Process(const float* Samples, int32_t Count) {
  if (Count <= 0) return;
  FArrived += Count;
  if (Count > HistorySize) {
    Samples += Count - HistorySize;
    Count = HistorySize;
  }
  FindGaps(Samples, Count);
  FHistory.Append(Samples, Count);
  if (!Whole()) return;
  FFFT.Process(Newest(FrameSize), FWindow.data(), FRe.data(), FIm.data(), FPower.data());
  FTotal = Sum(FPower.data() + 1, FrameSize / 2 - 1);
}

// Walks the block from one run of exact zeros to the next. Samples before
// the newest HistorySize (a long block) count as having been seen without a
// gap only if the kept ones show none.
void TdspFrames::FindGaps(const float* Samples, int32_t Count) {
  const int64_t before = FArrived - Count;  // samples before this run
  const float* end = Samples + Count;
  for (const float* p = Samples; p < end;) {
    const float* zero = FirstZero(p, end);
    if (zero > p) FZeros = 0;
    const float* next = std::find_if(zero, end, [](float x) { return x != 0.0f; });
    FZeros = static_cast<int32_t>(std::min<int64_t>(FZeros + (next - zero), GapSamples));
    FSinceGap = FZeros >= GapSamples ? 0 : std::min(FSinceGap + (next - p), before + (next - Samples));
    p = next;
  }
}
