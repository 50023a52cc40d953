// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFFTKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/dspFFT.h"
#include "tests/dsp/dspFFTReference.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// First bit-pattern mismatch, or -1.
int32_t FirstDifference(const std::vector<float>& actual, const std::vector<float>& expected,
                        int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!SameBits(actual[k], expected[k])) return i;
  }
  return -1;
}

// What a transform of one size reads: the component's tables and the
// twiddles they give.
struct TTables {
  explicit TTables(int power) : fft(nullptr), twiddles(FFTTwiddleCount(power)) {
    fft.SetPower(static_cast<TdspFFTPower>(power));
    FillFFTTwiddles(twiddles.data(), fft.CosTable(), fft.SinTable(), power);
  }
  TdspFFT fft;
  std::vector<double> twiddles;
};

enum class Signal { RandomComplex, PaddedSamples, WideRange };

const char* Name(Signal signal) {
  switch (signal) {
    case Signal::RandomComplex: return "random complex";
    case Signal::PaddedSamples: return "16-bit samples and zeros";
    default: return "wide range";
  }
}

// Random complex values in [-1, 1); captured-like blocks (16-bit samples,
// the 882 of one delivery, zeros after them, no imaginary part); values from
// subnormal to 2^100 of both signs, with zeros of both signs among them.
void Fill(Signal signal, std::vector<float>& re, std::vector<float>& im, std::mt19937& rng) {
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_int_distribution<int> exponent(-140, 100);
  std::uniform_int_distribution<int> kind(0, 9);
  const auto wide = [&] {
    switch (kind(rng)) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      default: return std::ldexp(uniform(rng), exponent(rng));
    }
  };
  for (std::size_t i = 0; i < re.size(); ++i) {
    switch (signal) {
      case Signal::RandomComplex:
        re[i] = uniform(rng);
        im[i] = uniform(rng);
        break;
      case Signal::PaddedSamples:
        re[i] = i < 882 ? static_cast<float>(sample(rng)) / 65536 : 0.0f;
        im[i] = 0.0f;
        break;
      case Signal::WideRange:
        re[i] = wide();
        im[i] = wide();
        break;
    }
  }
}

// Every instruction set the processor runs, at every size, on every kind of
// signal: the transform and the magnitudes bit for bit as the defining loop
// evaluated at extended precision. Only the fastest set runs in the
// component, so the others are held to it here.
TEST(FFTKernels, EverySetGivesTheBitsOfExtendedPrecision) {
  ASSERT_FALSE(FFTKernels().empty());
  for (const TdspFFTKernels& kernels : FFTKernels()) {
    std::mt19937 rng(11);
    for (int power = 2; power <= 15; ++power) {
      const TTables tables(power);
      const int32_t n = int32_t(1) << power;
      std::vector<float> realIn(static_cast<std::size_t>(n)), imagIn(realIn.size());
      std::vector<float> re(realIn.size()), im(realIn.size());
      for (const Signal signal : {Signal::RandomComplex, Signal::PaddedSamples, Signal::WideRange}) {
        SCOPED_TRACE(testing::Message() << kernels.Name << ", N = " << n << ", " << Name(signal));
        Fill(signal, realIn, imagIn, rng);
        const std::vector<float> realBefore = realIn, imagBefore = imagIn;
        ReferenceSpectrum reference(power);
        reference.Transform(realIn.data(), imagIn.data());
        kernels.Transform(realIn.data(), imagIn.data(), tables.fft.BitReverseTable(),
                          tables.twiddles.data(), power, re.data(), im.data());
        EXPECT_EQ(realIn, realBefore);
        EXPECT_EQ(imagIn, imagBefore);
        EXPECT_EQ(FirstDifference(re, reference.Real(), n), -1);
        EXPECT_EQ(FirstDifference(im, reference.Imag(), n), -1);
        reference.Magnitudes();
        kernels.Magnitudes(re.data(), im.data(), n / 2, 2.0f / static_cast<float>(n));
        EXPECT_EQ(FirstDifference(re, reference.Real(), n / 2), -1);
      }
    }
  }
}

// Inputs on which a plain double evaluation of one butterfly product lands
// exactly halfway between two singles where the exact product does not (the
// search checks each): at stages that each set's passes take their own way
// (the small transforms, the first pass's stage 2, a pass of two stages
// across blocks and within a block, its first and its second stage with
// twiddles j and j + h, the last pass of one stage), in many lanes, in both
// parts, between subnormal singles, and with the exact product just beyond
// or just short of where extended precision leaves the halfway point. Every
// set gives the bits of extended precision.
TEST(FFTKernels, ProductsHalfwayBetweenSinglesRoundAsExtended) {
  constexpr bool Re = false, Im = true, Normal = false, Subnormal = true;
  using enum THalfwaySide;
  const THalfwayCase cases[] = {
      {3, 2, 1, Re},   {3, 2, 1, Im},     {3, 2, 3, Re},       {3, 2, 3, Im},
      {4, 2, 3, Re},   {4, 3, 1, Im},     {4, 3, 6, Re},       {5, 3, 7, Im},
      {5, 4, 1, Re},   {5, 4, 13, Im},    {6, 2, 1, Im},       {6, 2, 3, Re},
      {6, 3, 2, Re},   {6, 3, 5, Im},     {6, 4, 3, Re},       {6, 4, 14, Im},
      {6, 5, 9, Re},   {6, 5, 30, Im},    {7, 3, 7, Re},       {7, 4, 11, Im},
      {7, 5, 1, Im},   {7, 5, 28, Re},    {7, 6, 45, Re},      {7, 6, 63, Im},
      {8, 3, 4, Im},   {8, 7, 100, Re},   {10, 2, 1, Re},      {10, 3, 6, Im},
      {10, 4, 9, Im},  {10, 5, 17, Re},   {10, 6, 20, Re},     {10, 6, 35, Im},
      {10, 7, 69, Re}, {10, 8, 100, Im},  {10, 8, 129, Re},    {10, 9, 257, Re},
      {10, 9, 511, Im}, {11, 9, 200, Im}, {11, 10, 513, Re},   {11, 10, 1023, Im},
      {15, 13, 4097, Re}, {15, 14, 8191, Im}, {15, 14, 16000, Re},
      {4, 3, 4, Re, Subnormal},     {4, 3, 4, Im, Subnormal},      {7, 6, 32, Re, Subnormal},
      {11, 10, 512, Im, Subnormal}, {15, 14, 8192, Re, Subnormal},
      {3, 2, 1, Re, Normal, JustBeyond},  {6, 4, 14, Im, Normal, JustBeyond},
      {10, 9, 257, Im, Normal, JustBeyond}, {3, 2, 3, Im, Normal, JustShort},
      {6, 2, 1, Re, Normal, JustShort},   {10, 6, 35, Re, Normal, JustShort},
  };
  for (const THalfwayCase& c : cases) {
    const THalfwayInput input = CraftHalfwayInput(c);
    SCOPED_TRACE(testing::Message()
                 << "N = " << (1 << c.power) << ", stage " << c.stage << ", j " << c.j
                 << (c.imaginary ? ", imaginary" : ", real") << " part"
                 << (c.subnormal ? " among subnormals" : "")
                 << (c.side == JustBeyond ? ", just beyond" : c.side == JustShort ? ", just short" : "")
                 << ": " << std::hexfloat << input.re << " + i " << input.im);
    ASSERT_TRUE(input.found);
    const auto n = static_cast<std::size_t>(1) << c.power;
    std::vector<float> realIn(n, 0.0f), imagIn(n, 0.0f), re(n), im(n);
    realIn[static_cast<std::size_t>(input.index)] = input.re;
    imagIn[static_cast<std::size_t>(input.index)] = input.im;
    ReferenceSpectrum reference(c.power);
    reference.Transform(realIn.data(), imagIn.data());
    const TTables tables(c.power);
    for (const TdspFFTKernels& kernels : FFTKernels()) {
      SCOPED_TRACE(kernels.Name);
      kernels.Transform(realIn.data(), imagIn.data(), tables.fft.BitReverseTable(),
                        tables.twiddles.data(), c.power, re.data(), im.data());
      EXPECT_EQ(FirstDifference(re, reference.Real(), static_cast<int32_t>(n)), -1);
      EXPECT_EQ(FirstDifference(im, reference.Imag(), static_cast<int32_t>(n)), -1);
    }
  }
}

// Bins where a plain double evaluation of the magnitude would round
// otherwise (halfway between two singles; results among the subnormal
// singles), and bins at the ends of the range.
TEST(FFTKernels, MagnitudesAtTheEdgesOfDoublePrecision) {
  const THalfwayBin halfway = FindHalfwayBin();
  ASSERT_NE(halfway.extended, 0.0f) << "no halfway case found";
  struct Bin {
    float re;
    float im;
    float scale;
  };
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float huge = std::numeric_limits<float>::max();
  const Bin bins[] = {
      {halfway.re, halfway.im, 0.5f},  {0.0f, 0.0f, 0.5f},     {-0.0f, -0.0f, 0.5f},
      {tiny, 0.0f, 0.5f},              {3 * tiny, -tiny, 0.5f}, {1e-38f, 3e-39f, 1.0f / 16384},
      {1e-30f, 2e-30f, 1.0f / 16384},  {huge, huge, 0.5f},      {huge, 1.0f, 1.0f / 16384},
      {std::numeric_limits<float>::infinity(), 1.0f, 0.5f},
  };
  for (const TdspFFTKernels& kernels : FFTKernels()) {
    for (const Bin& bin : bins) {
      SCOPED_TRACE(testing::Message() << kernels.Name << ": re " << bin.re << ", im " << bin.im
                                      << ", scale " << bin.scale);
      // A whole run of equal bins, and the bin alone, so that both the
      // vector loop and its tail see it.
      for (const int32_t count : {64, 1}) {
        std::vector<float> re(static_cast<std::size_t>(count), bin.re);
        const std::vector<float> im(re.size(), bin.im);
        kernels.Magnitudes(re.data(), im.data(), count, bin.scale);
        const float expected = ExtendedMagnitude(bin.re, bin.im, bin.scale);
        for (int32_t i = 0; i < count; ++i)
          ASSERT_TRUE(SameBits(re[static_cast<std::size_t>(i)], expected))
              << "bin " << i << " of " << count << ": " << re[static_cast<std::size_t>(i)]
              << " instead of " << expected;
      }
    }
  }
}

}  // namespace
