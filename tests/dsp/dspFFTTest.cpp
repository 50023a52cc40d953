// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tests/dsp/dspFFTReference.h"

namespace {

// Drives one transform object at a time through its size and window settings, then through Process
// and ComputeMagnitudes, and checks the results against known spectra, a plain DFT and the
// extended-precision reference. The order of calls matters: a change of size zeroes the signal
// buffers, so sizes are set before inputs are written. Process then turns RealIn and ImagIn into
// RealOut and ImagOut, weighting RealIn in place when a window is set, and ComputeMagnitudes
// overwrites the lower half of RealOut. Tests that need a buffer's earlier contents therefore copy
// them first.
constexpr long double Pi = std::numbers::pi_v<long double>;

// Compares the bytes, so +0 and -0 count as different and two NaNs of the same pattern as equal,
// neither of which == would give.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes a snapshot that later calls on the transform cannot change. The two pointers do not
// convert to float, so the braces pick the range constructor, not a two-element list.
std::vector<float> Copy(const float* data, int32_t count) { return {data, data + count}; }

// The generator belongs to the caller and moves on with each draw, so filling two buffers in a row
// gives them different values.
void FillRandom(float* data, int32_t count, std::mt19937& rng) {
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (int32_t i = 0; i < count; ++i) data[i] = uniform(rng);
}

// First bit-pattern mismatch between a buffer and the reference, or -1.
int32_t FirstDifference(const float* actual, const std::vector<float>& expected, int32_t count) {
  // Stops at count, not at the end of expected: after Magnitudes the reference still holds N
  // values, of which the first N/2 are to be compared.
  for (int32_t i = 0; i < count; ++i)
    if (!SameBits(actual[i], expected[static_cast<std::size_t>(i)])) return i;
  return -1;
}

// A size setting through either property.
enum class Setting { Power, BufferSize };

// The two properties take the size in different units: power 10 and buffer size 1024 ask for the
// same transform.
void Apply(TdspFFT& fft, Setting setting, int32_t value) {
  if (setting == Setting::Power)
    fft.SetPower(static_cast<TdspFFTPower>(value));
  else
    fft.SetBufferSize(value);
}

const char* Name(Setting setting) { return setting == Setting::Power ? "Power " : "BufferSize "; }

TEST(dspFFT, NewInstance) {
  TdspFFT fft(nullptr);
  EXPECT_EQ(fft.Power(), 9);
  EXPECT_EQ(fft.BufferSize(), 512);
  EXPECT_EQ(fft.HalfSize(), 256);
  // Exact equality is fair here, as the reciprocal of a power of two has no rounding in a float.
  EXPECT_EQ(fft.InvHalfSize(), 1.0f / 256);
  EXPECT_EQ(fft.Window(), fwNone);
  EXPECT_EQ(Copy(fft.WindowTable(), 512), std::vector<float>(512, 1.0f));
  for (float* buffer : {fft.RealIn(), fft.ImagIn(), fft.RealOut(), fft.ImagOut()})
    EXPECT_EQ(Copy(buffer, 512), std::vector<float>(512, 0.0f));
}

// Every setting that changes the size: what it becomes, with all four signal
// buffers zeroed and the window table filled for the new size.
TEST(dspFFT, SizeSettings) {
  using enum Setting;
  struct Case {
    Setting setting;
    int32_t value;
    int32_t power;
  };
  // Powers are clamped to 2..15. Buffer sizes go down to a power of two and are then held to
  // 4..32768: 1000 gives 512 (power 9), 1500 gives 1024 (power 10), 3 and -5 give 4, and 40000
  // gives 32768.
  const Case cases[] = {
      {Power, 0, 2},           {Power, 1, 2},          {Power, 2, 2},
      {Power, 10, 10},         {Power, 15, 15},        {Power, 16, 15},
      {Power, 255, 15},        {BufferSize, 1024, 10}, {BufferSize, 1000, 9},
      {BufferSize, 1500, 10},  {BufferSize, 4, 2},     {BufferSize, 3, 2},
      {BufferSize, 0, 2},      {BufferSize, -5, 2},    {BufferSize, 32768, 15},
      {BufferSize, 40000, 15}, {BufferSize, std::numeric_limits<int32_t>::max(), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.setting) << c.value);
    TdspFFT fft(nullptr);
    // A setting that lands on the current size keeps the buffers, and the 3.0 written below would
    // survive it. The case of 1000 lands on power 9, so it starts from 8.
    fft.SetPower(c.power == 9 ? 8 : 9);  // make sure the setting is a change
    fft.SetWindow(fwHanning);
    // Marks the buffers with a value other than zero; otherwise zeros left from the previous size
    // would pass for cleared ones.
    for (float* buffer : {fft.RealIn(), fft.ImagIn(), fft.RealOut(), fft.ImagOut()})
      std::fill_n(buffer, fft.BufferSize(), 3.0f);
    Apply(fft, c.setting, c.value);
    const int32_t n = int32_t(1) << c.power;
    EXPECT_EQ(fft.Power(), c.power);
    EXPECT_EQ(fft.BufferSize(), n);
    EXPECT_EQ(fft.HalfSize(), n / 2);
    EXPECT_EQ(fft.InvHalfSize(), 2.0f / static_cast<float>(n));
    for (float* buffer : {fft.RealIn(), fft.ImagIn(), fft.RealOut(), fft.ImagOut()})
      EXPECT_EQ(Copy(buffer, n), std::vector<float>(static_cast<std::size_t>(n), 0.0f));
    std::vector<float> window(static_cast<std::size_t>(n));
    // Filled apart from the object at the new size, so a table still shaped for the old size shows
    // up as a mismatch.
    FillWindowTable(fwHanning, window.data(), n);
    EXPECT_EQ(Copy(fft.WindowTable(), n), window);
  }
}

// Settings that change nothing leave every buffer as it was.
TEST(dspFFT, SettingsWithoutChangeKeepBuffers) {
  using enum Setting;
  // 600 and 1023 differ from the current 512 but round down to it, so they too must count as no
  // change.
  const std::pair<Setting, int32_t> cases[] = {
      {Power, 9}, {BufferSize, 512}, {BufferSize, 600}, {BufferSize, 1023}};
  for (const auto& [setting, value] : cases) {
    SCOPED_TRACE(testing::Message() << Name(setting) << value);
    TdspFFT fft(nullptr);
    // With a window other than fwNone the table is not all ones, so a fall back to the default
    // table would be seen.
    fft.SetWindow(fwWelch);
    std::mt19937 rng(1);
    for (float* buffer : {fft.RealIn(), fft.ImagIn(), fft.RealOut(), fft.ImagOut()})
      FillRandom(buffer, 512, rng);
    const float* blocks[] = {fft.RealIn(), fft.ImagIn(), fft.RealOut(), fft.ImagOut(),
                             fft.WindowTable()};
    std::vector<std::vector<float>> before;
    for (const float* buffer : blocks) before.push_back(Copy(buffer, 512));
    Apply(fft, setting, value);
    EXPECT_EQ(fft.BufferSize(), 512);
    const float* after[] = {fft.RealIn(), fft.ImagIn(), fft.RealOut(), fft.ImagOut(),
                            fft.WindowTable()};
    for (int b = 0; b < 5; ++b) {
      // The address is checked as well as the contents: a new block with the same values would
      // still leave a caller's saved pointer stale.
      EXPECT_EQ(after[b], blocks[b]) << "buffer " << b << " was replaced";
      EXPECT_EQ(Copy(blocks[b], 512), before[static_cast<std::size_t>(b)]) << "buffer " << b;
    }
  }
}

TEST(dspFFT, WindowSettingRefillsOnlyTheTable) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(8);
  std::fill_n(fft.RealIn(), 8, 2.0f);
  fft.SetWindow(fwParzen);
  EXPECT_EQ(fft.Window(), fwParzen);
  std::vector<float> parzen(8);
  FillWindowTable(fwParzen, parzen.data(), 8);
  EXPECT_EQ(Copy(fft.WindowTable(), 8), parzen);
  EXPECT_EQ(Copy(fft.RealIn(), 8), std::vector<float>(8, 2.0f));
  fft.SetWindow(fwNone);
  EXPECT_EQ(Copy(fft.WindowTable(), 8), std::vector<float>(8, 1.0f));
}

TEST(dspFFT, BitReverseTable) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(8);
  // With three bits, index 1 (001) maps to 4 (100) and index 3 (011) to 6 (110), while 0, 2, 5 and
  // 7 read the same both ways.
  EXPECT_EQ(std::vector<int32_t>(fft.BitReverseTable(), fft.BitReverseTable() + 8),
            (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
  // One instance goes through all the sizes, so the table must follow each change of power.
  for (int power = 2; power <= 15; ++power) {
    SCOPED_TRACE(power);
    fft.SetPower(static_cast<TdspFFTPower>(power));
    for (int32_t i = 0; i < fft.BufferSize(); ++i) {
      int32_t reversed = 0;
      // Bit b moves to place power-1-b. For power 3 and i = 6 (110), bit 1 stays and bit 2 goes to
      // place 0, giving 3.
      for (int b = 0; b < power; ++b) reversed |= ((i >> b) & 1) << (power - 1 - b);
      ASSERT_EQ(fft.BitReverseTable()[i], reversed) << i;
    }
  }
}

// Against a plain DFT with a positive exponent: a wrong twiddle, order or
// sign moves the result by the size of the signal, far beyond the bound.
TEST(dspFFT, MatchesDiscreteFourierTransform) {
  std::mt19937 rng(2);
  // Stops at 12 because the plain sum costs N squared products: about 17 million at 4096 points,
  // but over a billion at 32768.
  for (int power = 2; power <= 12; ++power) {
    SCOPED_TRACE(testing::Message() << "N = " << (1 << power));
    TdspFFT fft(nullptr);
    fft.SetPower(static_cast<TdspFFTPower>(power));
    const int32_t n = fft.BufferSize();
    FillRandom(fft.RealIn(), n, rng);
    FillRandom(fft.ImagIn(), n, rng);
    fft.Process();
    long double energy = 0;
    // Reading the inputs after Process is sound here because no window is set, so RealIn is still
    // what was transformed.
    for (int32_t i = 0; i < n; ++i)
      energy += std::norm(std::complex<long double>(fft.RealIn()[i], fft.ImagIn()[i]));
    // The twiddle recurrence gathers about one rounding per step.
    const long double bound = n * std::ldexp(1.0L, -24) * std::sqrt(energy);
    std::vector<std::complex<long double>> turn(static_cast<std::size_t>(n));
    for (int32_t m = 0; m < n; ++m)
      turn[static_cast<std::size_t>(m)] = std::polar(1.0L, 2 * Pi * m / n);
    for (int32_t k = 0; k < n; ++k) {
      std::complex<long double> sum = 0;
      // The factors repeat after n, so the index is m·k modulo n. With n = 8, m = 3 and k = 5, 15
      // becomes 7. This avoids the error a recurrence would gather.
      for (int32_t m = 0; m < n; ++m)
        sum += std::complex<long double>(fft.RealIn()[m], fft.ImagIn()[m]) *
               turn[static_cast<std::size_t>((int64_t(m) * k) % n)];
      const std::complex<long double> out(fft.RealOut()[k], fft.ImagOut()[k]);
      ASSERT_LE(std::abs(sum - out), bound) << "bin " << k;
    }
  }
}

TEST(dspFFT, ExponentIsPositive) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(64);
  const int32_t n = 64;
  // The input turns once, forwards, over the block. Under a positive exponent the terms of bin k
  // turn k+1 times and cancel unless k+1 is a multiple of 64, so the peak is at bin 63; a negative
  // exponent would put it at bin 1.
  for (int32_t i = 0; i < n; ++i) {
    fft.RealIn()[i] = static_cast<float>(std::cos(2 * Pi * i / n));
    fft.ImagIn()[i] = static_cast<float>(std::sin(2 * Pi * i / n));
  }
  fft.Process();
  // All 64 terms are 1 there and Process does not scale, so the bin holds N itself.
  EXPECT_NEAR(fft.RealOut()[n - 1], n, 1e-4);
  for (int32_t k = 0; k < n; ++k) {
    if (k != n - 1) {
      EXPECT_NEAR(fft.RealOut()[k], 0.0f, 1e-4) << k;
    }
    EXPECT_NEAR(fft.ImagOut()[k], 0.0f, 1e-4) << k;
  }
}

// The spectrum job's case: 1024 points, no window.
TEST(dspFFT, MagnitudesOfKnownSignals) {
  const int32_t n = 1024;
  TdspFFT fft(nullptr);
  fft.SetBufferSize(n);

  // A single 1 at index 0 gives every bin the value 1, and the scale 2/1024 makes that exactly
  // 1/512.
  fft.RealIn()[0] = 1.0f;
  fft.Process();
  fft.ComputeMagnitudes();
  for (int32_t k = 0; k < n / 2; ++k) ASSERT_EQ(fft.RealOut()[k], 1.0f / 512) << k;

  // Overwrites the impulse along with the rest of the block. Bin 0 then sums to 1024, which the
  // scale turns into 2: a constant reads as twice its level.
  std::fill_n(fft.RealIn(), n, 1.0f);
  fft.Process();
  fft.ComputeMagnitudes();
  EXPECT_EQ(fft.RealOut()[0], 2.0f);
  for (int32_t k = 1; k < n / 2; ++k) ASSERT_NEAR(fft.RealOut()[k], 0.0f, 1e-6f) << k;

  // A real cosine of five cycles splits evenly between bins 5 and 1019, 512 in each. The scale 2/N
  // makes the lower one 1, the amplitude of the cosine.
  for (int32_t i = 0; i < n; ++i)
    fft.RealIn()[i] = static_cast<float>(std::cos(2 * Pi * 5 * i / n));
  fft.Process();
  fft.ComputeMagnitudes();
  EXPECT_NEAR(fft.RealOut()[5], 1.0f, 1e-5f);
  for (int32_t k = 0; k < n / 2; ++k)
    if (k != 5) {
      ASSERT_NEAR(fft.RealOut()[k], 0.0f, 1e-5f) << k;
    }
}

// ComputeMagnitudes replaces bins 0..N/2-1 of RealOut and nothing else.
TEST(dspFFT, MagnitudesLeaveUpperHalfAndImaginaryPart) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(256);
  std::mt19937 rng(3);
  FillRandom(fft.RealIn(), 256, rng);
  fft.Process();
  const std::vector<float> real = Copy(fft.RealOut(), 256);
  const std::vector<float> imag = Copy(fft.ImagOut(), 256);
  fft.ComputeMagnitudes();
  EXPECT_EQ(Copy(fft.RealOut() + 128, 128), std::vector<float>(real.begin() + 128, real.end()));
  EXPECT_EQ(Copy(fft.ImagOut(), 256), imag);
  // Without this check a ComputeMagnitudes that did nothing would pass the two above.
  EXPECT_NE(Copy(fft.RealOut(), 128), std::vector<float>(real.begin(), real.begin() + 128));
}

TEST(dspFFT, ProcessWeightsRealInputInPlace) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(16);
  std::mt19937 rng(4);
  FillRandom(fft.RealIn(), 16, rng);
  FillRandom(fft.ImagIn(), 16, rng);
  const std::vector<float> real = Copy(fft.RealIn(), 16);
  const std::vector<float> imag = Copy(fft.ImagIn(), 16);

  fft.Process();
  fft.Process();
  EXPECT_EQ(Copy(fft.RealIn(), 16), real);  // fwNone never touches it

  fft.SetWindow(fwHamming);
  // Two runs without refilling RealIn apply the window twice, which tells weighting in place from
  // weighting a copy.
  fft.Process();
  fft.Process();
  for (int32_t i = 0; i < 16; ++i) {
    // Stored as a float between the two products, since x·w rounded and then multiplied by w can
    // differ in the last bit from x times w squared.
    const float once = real[static_cast<std::size_t>(i)] * fft.WindowTable()[i];
    EXPECT_EQ(fft.RealIn()[i], once * fft.WindowTable()[i]) << i;
  }
  EXPECT_EQ(Copy(fft.ImagIn(), 16), imag);
}

// Bit for bit the transform evaluated at extended precision in its defining
// loop order, at every size, with and without a window, then the magnitudes;
// on random complex blocks and on captured-like ones (16-bit samples, the
// 882 of one delivery, zeros after them, no imaginary part).
TEST(dspFFT, SameBitsAsExtendedPrecision) {
  enum class Signal { RandomComplex, PaddedSamples };
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int power = 2; power <= 15; ++power) {
    for (const TdspWindow window : {fwNone, fwBlackman}) {
      for (const Signal signal : {Signal::RandomComplex, Signal::PaddedSamples}) {
        SCOPED_TRACE(testing::Message() << "N = " << (1 << power) << ", window " << int(window)
                                        << ", signal " << int(signal));
        TdspFFT fft(nullptr);
        fft.SetPower(static_cast<TdspFFTPower>(power));
        fft.SetWindow(window);
        const int32_t n = fft.BufferSize();
        if (signal == Signal::RandomComplex) {
          FillRandom(fft.RealIn(), n, rng);
          FillRandom(fft.ImagIn(), n, rng);
        } else {
          // Up to 512 points the samples fill the whole block; at 1024 the last 142 points keep
          // the zeros left by sizing. Dividing by 65536 is exact and gives values from -0.5 to
          // just under 0.5.
          for (int32_t i = 0; i < std::min(n, 882); ++i)
            fft.RealIn()[i] = static_cast<float>(sample(rng)) / 65536;
        }
        // Taken before Process, which weights RealIn itself. The reference knows no window, so it
        // gets the weighted copy, and ImagIn as it is because the window leaves that part alone.
        std::vector<float> weighted = Copy(fft.RealIn(), n);
        for (int32_t i = 0; i < n; ++i)
          weighted[static_cast<std::size_t>(i)] *= fft.WindowTable()[i];
        ReferenceSpectrum reference(power);
        reference.Transform(weighted.data(), fft.ImagIn());
        fft.Process();
        EXPECT_EQ(FirstDifference(fft.RealOut(), reference.Real(), n), -1);
        EXPECT_EQ(FirstDifference(fft.ImagOut(), reference.Imag(), n), -1);
        // Both sides replace their real parts with magnitudes, so this has to follow the
        // comparison of the raw bins.
        reference.Magnitudes();
        fft.ComputeMagnitudes();
        EXPECT_EQ(FirstDifference(fft.RealOut(), reference.Real(), n / 2), -1);
      }
    }
  }
}

// A magnitude whose double lands exactly halfway between two singles: a
// plain double evaluation rounds it the other way.
TEST(dspFFT, MagnitudeHalfwayBetweenSinglesRoundsAsExtended) {
  const THalfwayBin bin = FindHalfwayBin();
  // The search returns a bin of zeros when it finds no case, and a zero bin would pass the check
  // below without testing any rounding.
  ASSERT_NE(bin.extended, 0.0f) << "no halfway case found";
  TdspFFT fft(nullptr);
  fft.SetBufferSize(4);  // scale 2/N = 0.5
  // The bin is written straight into the output buffers, without Process, because
  // ComputeMagnitudes works from whatever they hold.
  fft.RealOut()[0] = bin.re;
  fft.ImagOut()[0] = bin.im;
  fft.ComputeMagnitudes();
  EXPECT_TRUE(SameBits(fft.RealOut()[0], bin.extended))
      << "re " << bin.re << " im " << bin.im << ": " << fft.RealOut()[0] << " instead of "
      << bin.extended;
}

// A butterfly product whose double lands exactly halfway between two singles:
// RealIn[1] alone reaches stage 2 as it is, and its product with the twiddle
// e^(i pi/4) rounds, in double, to the single above where extended precision
// gives the one below.
TEST(dspFFT, ProductHalfwayBetweenSinglesRoundsAsExtended) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(8);
  // Index 1 (001) is reversed to 4 (100), and the first two stages, adding zeros, copy it to
  // places 4 to 7. In the last stage place 5 meets the twiddle and is added to a zero at place 1,
  // so RealOut[1] is the rounded product itself.
  fft.RealIn()[1] = 0x1.3449d8p+0f;
  fft.ImagIn()[1] = 0x1.09e4eep-31f;
  ReferenceSpectrum reference(3);
  reference.Transform(fft.RealIn(), fft.ImagIn());
  // Checks the reference first: where long double is no wider than double it would round up as
  // well, and agreement with it would prove nothing.
  ASSERT_EQ(reference.Real()[1], 0x1.b3fc56p-1f);
  fft.Process();
  EXPECT_EQ(FirstDifference(fft.RealOut(), reference.Real(), 8), -1);
  EXPECT_EQ(FirstDifference(fft.ImagOut(), reference.Imag(), 8), -1);
  EXPECT_EQ(fft.RealOut()[1], 0x1.b3fc56p-1f);
}

}  // namespace
