// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspHalfBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr int32_t Longest = 1024;

// Feeds In in blocks of the given sizes, in turn; returns every output.
std::vector<float> HalfRate(const std::vector<float>& In, std::vector<int32_t> Sizes) {
  TdspHalfBand half(512, Longest);
  std::vector<float> out;
  for (std::size_t at = 0, i = 0; at < In.size(); ++i) {
    const int32_t n = std::min<int32_t>(Sizes[i % Sizes.size()], static_cast<int32_t>(In.size() - at));
    half.Process(In.data() + at, n);
    out.insert(out.end(), half.AddedOutputs(), half.AddedOutputs() + half.Added());
    at += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(half.Produced(), static_cast<int64_t>(out.size()));
  return out;
}

struct GainCase {
  double Frequency;  // of the input rate
  double Low, High;  // bounds on the gain, dB
};
std::ostream& operator<<(std::ostream& os, const GainCase& c) { return os << c.Frequency; }

class HalfBandGain : public testing::TestWithParam<GainCase> {};

// A sine's amplitude after the half band, from the outputs well past the
// start: flat up to a fifth of the rate, nothing from three tenths on.
TEST_P(HalfBandGain, PassesUpToAFifthAndStopsFromThreeTenths) {
  const GainCase& c = GetParam();
  std::vector<float> in(16384);
  for (std::size_t n = 0; n < in.size(); ++n)
    in[n] = static_cast<float>(std::cos(2.0 * std::numbers::pi * c.Frequency * n + 0.3));
  const std::vector<float> out = HalfRate(in, {900});
  // Output j lies on input 2j: against the input's cosine and sine there.
  double re = 0.0, im = 0.0;
  int32_t count = 0;
  for (std::size_t j = 100; j < out.size(); ++j, ++count) {
    const double phase = 2.0 * std::numbers::pi * c.Frequency * 2.0 * j + 0.3;
    re += out[j] * std::cos(phase);
    im += out[j] * std::sin(phase);
  }
  const double gain = 20.0 * std::log10(2.0 * std::hypot(re, im) / count);
  EXPECT_GE(gain, c.Low);
  EXPECT_LE(gain, c.High);
}

INSTANTIATE_TEST_SUITE_P(Table, HalfBandGain,
                         testing::Values(GainCase{0.01, -0.005, 0.005},
                                         GainCase{0.1, -0.005, 0.005}, GainCase{0.2, -0.005, 0.005},
                                         GainCase{0.3, -200, -70}, GainCase{0.33, -200, -70},
                                         GainCase{0.4, -200, -70}, GainCase{0.49, -200, -70}));

// An impulse on input 2m meets only the centre tap: a half on output m. One
// on input 2m + 1 meets the odd taps, symmetric about output m + 1/2 and no
// further than Reach inputs from it; together they sum to 1.
TEST(HalfBand, OutputJIsCentredOnInput2J) {
  std::vector<float> even(400, 0.0f), odd(400, 0.0f);
  even[200] = odd[201] = 1.0f;
  const std::vector<float> centre = HalfRate(even, {400}), taps = HalfRate(odd, {400});
  ASSERT_GT(centre.size(), 140u);
  double sum = 0.0;
  for (std::size_t j = 0; j < centre.size(); ++j) {
    EXPECT_EQ(centre[j], j == 100 ? 0.5f : 0.0f) << j;
    sum += centre[j] + taps[j];
  }
  for (int32_t k = 0; k < 40; ++k) {
    EXPECT_EQ(taps[101 + k], taps[100 - k]) << k;
    if (2 * k + 1 > TdspHalfBand::Reach) {
      EXPECT_EQ(taps[101 + k], 0.0f) << k;
    } else {
      EXPECT_NE(taps[101 + k], 0.0f) << k;
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

// Output j comes once input 2j + Reach has arrived; the inputs before the
// first count as zeros.
TEST(HalfBand, AnOutputComesOnceItsLastInputHasArrived) {
  TdspHalfBand half(64, Longest);
  std::vector<float> ones(200, 1.0f);
  half.Process(ones.data(), TdspHalfBand::Reach);
  EXPECT_EQ(half.Produced(), 0);
  half.Process(ones.data(), 1);
  ASSERT_EQ(half.Produced(), 1);
  EXPECT_NEAR(half.Newest(1)[0], 0.5 + 0.25, 1e-3);  // half the odd taps see zeros
  half.Process(ones.data(), 2 * TdspHalfBand::Reach);
  EXPECT_NEAR(half.Newest(1)[0], 1.0, 1e-6);
}

// Whatever the sizes of the blocks (odd, one sample, the longest), the
// outputs are the same; the newest ones are at hand; a restart forgets.
TEST(HalfBand, BlocksOfAnySizeGiveTheSameOutputs) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> in(5000);
  for (float& x : in) x = uniform(rng);
  const std::vector<float> whole = HalfRate(in, {Longest});
  for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{1}, {7, 900, 3}, {945, 881}, {2, 1023}}) {
    const std::vector<float> cut = HalfRate(in, sizes);
    ASSERT_EQ(cut.size(), whole.size());
    for (std::size_t j = 0; j < whole.size(); ++j) ASSERT_EQ(cut[j], whole[j]) << j;
  }
  TdspHalfBand half(512, Longest);
  for (std::size_t at = 0; at < in.size(); at += 1000) half.Process(in.data() + at, 1000);
  for (int32_t j = 0; j < 512; ++j) ASSERT_EQ(half.Newest(512)[j], whole[whole.size() - 512 + j]) << j;
  half.Restart();
  EXPECT_EQ(half.Produced(), 0);
  EXPECT_EQ(half.Inputs(), 0);
  half.Process(in.data(), 1000);
  for (int32_t j = 0; j < half.Added(); ++j) ASSERT_EQ(half.AddedOutputs()[j], whole[j]) << j;
}

}  // namespace
