// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The newest Size values of a stream, always at hand as one contiguous run,
// oldest first: each value is written twice, Size apart. Allocated by the
// constructor; Append allocates nothing.
//
//   TdspRing ring(4096);  ring.Append(block, count);  const float* frame = ring.Newest(4096);

#include <algorithm>
#include <cstdint>
#include <vector>

class TdspRing {
public:
  explicit TdspRing(int32_t ASize) : FSize(ASize), FValues(2 * static_cast<std::size_t>(ASize), 0.0f) {}

  // Only the newest Size of the Count values are kept.
  void Append(const float* Values, int32_t Count) {
    if (Count > FSize) {
      Values += Count - FSize;
      Count = FSize;
    }
    while (Count > 0) {
      const int32_t run = std::min(Count, FSize - FWrite);
      std::copy_n(Values, run, FValues.data() + FWrite);
      std::copy_n(Values, run, FValues.data() + FWrite + FSize);
      FWrite = (FWrite + run) % FSize;
      Values += run;
      Count -= run;
    }
  }
  // Every value kept becomes 0.
  void Clear() {
    std::fill(FValues.begin(), FValues.end(), 0.0f);
    FWrite = 0;
  }
  // The newest Count values, Count at most Size.
  const float* Newest(int32_t Count) const noexcept { return FValues.data() + FWrite + FSize - Count; }

private:
  int32_t FSize;
  std::vector<float> FValues;
  int32_t FWrite = 0;
};
