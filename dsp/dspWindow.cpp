// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// cos(multiple * pi / count) with the argument formed in that order.
long double Cosine(int64_t multiple, int32_t count) {
  return std::cos(static_cast<long double>(multiple) * std::numbers::pi_v<long double> / count);
}

}  // namespace

float WindowValue(TdspWindow window, int32_t i, int32_t count) {
  // Wide integers keep d from overflowing on any arguments; within a block of
  // up to 32768 samples d and both squares are exact, as in 32-bit arithmetic.
  const int64_t n = count;
  const int64_t d = 2 * static_cast<int64_t>(i) - n;
  switch (window) {
    case fwHamming:
      return static_cast<float>(0.54L - 0.46L * Cosine(2 * static_cast<int64_t>(i), count));
    case fwHanning:
      return static_cast<float>(0.5L - Cosine(2 * static_cast<int64_t>(i), count) * 0.5L);
    case fwBlackman: {
      const long double first = 0.42L - 0.5L * Cosine(2 * static_cast<int64_t>(i), count);
      return static_cast<float>(first + 0.08L * Cosine(4 * static_cast<int64_t>(i), count));
    }
    case fwGaussian: {
      const long double nn = static_cast<long double>(n * n);
      const long double dd = static_cast<long double>(d) * static_cast<long double>(d);
      return static_cast<float>(std::exp(-0.5L / nn * dd));
    }
    case fwWelch: {
      const long double q = static_cast<long double>(d) / static_cast<long double>(n + 1);
      return static_cast<float>(1.0L - q * q);
    }
    case fwParzen: {
      const long double q = static_cast<long double>(d) / static_cast<long double>(n + 1);
      return static_cast<float>(1.0L - std::fabs(q));
    }
    default:
      return 1.0f;
  }
}

void FillWindowTable(TdspWindow window, float* table, int32_t count) {
  // Ones, the spectrum job's table, at the speed of a copy.
  if (window < fwHamming || window > fwParzen) {
    std::fill_n(table, count, 1.0f);
    return;
  }
  for (int32_t i = 0; i < count; ++i) table[i] = WindowValue(window, i, count);
}
