// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/PerformanceCounter.h"

#include <ctime>

namespace {
// The monotonic clock counts nanoseconds.
constexpr int64_t CountsPerSecond = 1'000'000'000;
}  // namespace

// Folds the monotonic clock's seconds and nanoseconds into one 64-bit count: 2 s and 5 ns give
// 2000000005.
bool QueryPerformanceCounter(int64_t* count) noexcept {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    *count = 0;
    return false;
  }
  *count = static_cast<int64_t>(now.tv_sec) * CountsPerSecond + now.tv_nsec;
  return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) noexcept {
  timespec resolution{};
  // Called only to learn whether the clock is available; the resolution is not used, as the rate
  // is fixed.
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
    *frequency = 0;
    return false;
  }
  *frequency = CountsPerSecond;
  return true;
}
