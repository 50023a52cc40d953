#include "dsp/dspFrames.h"

#include <algorithm>
#include <bit>

#include "dsp/dspWindow.h"

TdspFrames::TdspFrames()
    : FFFT(std::countr_zero(static_cast<uint32_t>(FrameSize))),
      FHistory(2 * HistorySize, 0.0f),
      FWindow(FrameSize),
      FRe(Bins),
      FIm(Bins),
      FPower(Bins) {
  FillWindowTable(fwHanning, FWindow.data(), FrameSize);
}

void TdspFrames::Reset() {
  std::fill(FHistory.begin(), FHistory.end(), 0.0f);
  FWrite = 0;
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
  while (Count > 0) {
    const int32_t run = std::min(Count, HistorySize - FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite + HistorySize);
    FWrite = (FWrite + run) & (HistorySize - 1);
    Samples += run;
    Count -= run;
  }
  if (Whole()) FFFT.Process(Newest(FrameSize), FWindow.data(), FRe.data(), FIm.data(), FPower.data());
}

// Most blocks hold no exact zero at all; the others are walked sample by
// sample. Samples before the newest HistorySize (a long block) count as
// having been seen without a gap only if the kept ones show none.
void TdspFrames::FindGaps(const float* Samples, int32_t Count) {
  if (std::count(Samples, Samples + Count, 0.0f) == 0) {
    FZeros = 0;
    FSinceGap = std::min(FSinceGap + Count, FArrived);
    return;
  }
  const int64_t before = FArrived - Count;  // samples before this run
  for (int32_t i = 0; i < Count; ++i) {
    FZeros = Samples[i] == 0.0f ? FZeros + 1 : 0;
    FSinceGap = FZeros >= GapSamples ? 0 : std::min(FSinceGap + 1, before + i + 1);
  }
}
