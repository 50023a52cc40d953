// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspCosine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/classes/Stream.h"

namespace {

// Y[m] = (y[0] + (-1)^m y[N]) / 2 + sum of y[j] cos(pi j m / N), at extended
// precision, the angle reduced exactly to a multiple of pi / N below 2N.
std::vector<long double> Exact(const std::vector<float>& y) {
  const int64_t n = static_cast<int64_t>(y.size()) - 1;
  std::vector<long double> cosines(static_cast<std::size_t>(2 * n));
  for (int64_t k = 0; k < 2 * n; ++k)
    cosines[static_cast<std::size_t>(k)] = std::cos(std::numbers::pi_v<long double> * k / n);
  std::vector<long double> out(y.size());
  for (int64_t m = 0; m <= n; ++m) {
    long double sum = 0.5L * (y[0] + (m % 2 ? -1.0L : 1.0L) * y[static_cast<std::size_t>(n)]);
    for (int64_t j = 1; j < n; ++j) sum += y[static_cast<std::size_t>(j)] * cosines[static_cast<std::size_t>((j * m) % (2 * n))];
    out[static_cast<std::size_t>(m)] = sum;
  }
  return out;
}

class CosineSizes : public testing::TestWithParam<int32_t> {};

// Random values, and a spectrum's squared magnitudes (positive, of a wide
// range): each output within single precision of the largest.
TEST_P(CosineSizes, MatchesTheDefiningSum) {
  const int32_t power = GetParam(), n = int32_t(1) << power;
  std::mt19937 rng(power);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (bool squares : {false, true}) {
    std::vector<float> y(static_cast<std::size_t>(n) + 1);
    for (float& v : y) v = squares ? std::pow(10.0f, 4.0f * uniform(rng)) : uniform(rng);
    const std::vector<long double> exact = Exact(y);
    long double largest = 0.0L;
    for (long double v : exact) largest = std::max(largest, std::abs(v));
    TdspCosineFFT cosine(power);
    std::vector<float> out(y.size(), NAN);
    cosine.Process(y.data(), out.data(), n + 1);
    for (int32_t m = 0; m <= n; ++m)
      ASSERT_NEAR(out[static_cast<std::size_t>(m)], static_cast<double>(exact[static_cast<std::size_t>(m)]),
                  static_cast<double>(largest) * 2e-6)
          << "output " << m << " of " << n + 1 << (squares ? ", squares" : "");
    // Fewer outputs: the same values, nothing written beyond.
    std::vector<float> some(y.size(), -7.0f);
    cosine.Process(y.data(), some.data(), 9);
    for (int32_t m = 0; m <= n; ++m) ASSERT_EQ(some[static_cast<std::size_t>(m)], m < 9 ? out[static_cast<std::size_t>(m)] : -7.0f) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Powers, CosineSizes, testing::Values(5, 6, 11));

TEST(Cosine, RefusesASizeItCannotTransform) {
  EXPECT_THROW(TdspCosineFFT(4), ERangeError);
  EXPECT_THROW(TdspCosineFFT(16), ERangeError);
}

}  // namespace
