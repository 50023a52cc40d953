// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspRealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/dspFFTKernels.h"
#include "dsp/dspFFTTables.h"
#include "dsp/dspWindow.h"
#include "platform/classes/Stream.h"

namespace {

// Checks the real transform in four ways: against a direct sum in long double, against itself with
// the weights applied beforehand, through an autocorrelation known from its definition, and bit by
// bit between the kernels for different instruction sets. Seeded noise is the input, so a failure
// can be repeated. The outputs go into arrays of N / 2 + 1 bins, since the upper half of a real
// signal's spectrum mirrors the lower. Comparisons with the direct sums allow for rounding; those
// between two runs of the transform demand equal bits.
struct TBins {
  explicit TBins(const TdspRealFFT& fft)
      : Re(static_cast<std::size_t>(fft.Bins())), Im(Re.size()), Norms(Re.size()) {}
  // Re has to stay first: members are initialised in the order declared, and the constructor sizes
  // Im and Norms by Re.
  std::vector<float> Re, Im, Norms;
};

// The same n and seed give the same samples again, so each test can name its input by a seed.
std::vector<float> Random(int32_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = uniform(rng);
  return x;
}

// The transform of x at extended precision, bin by bin, the exponent
// reduced exactly to an index below N.
class TExactTransform {
public:
  // Tabulates one turn of exp(-2 pi i m / N); the minus in FSin is the sign of the forward
  // transform.
  explicit TExactTransform(const std::vector<float>& x) : FX(x), FCos(x.size()), FSin(x.size()) {
    const auto n = static_cast<long double>(x.size());
    for (std::size_t m = 0; m < x.size(); ++m) {
      FCos[m] = std::cos(2.0L * std::numbers::pi_v<long double> * m / n);
      FSin[m] = -std::sin(2.0L * std::numbers::pi_v<long double> * m / n);
    }
  }
  // Sums over all N samples for a single bin, so a whole spectrum costs about N * N / 2 steps;
  // hence the selection of bins for the larger sizes.
  void Bin(int64_t k, long double& re, long double& im) const {
    const auto n = static_cast<int64_t>(FX.size());
    re = im = 0.0L;
    for (int64_t i = 0; i < n; ++i) {
      // The factor repeats every N steps, so the index can wrap without loss: for N = 32, i = 5
      // and k = 7, 35 becomes 3. The product is taken in 64 bits, clear of overflow.
      const auto m = static_cast<std::size_t>((i * k) % n);
      re += FX[static_cast<std::size_t>(i)] * FCos[m];
      im += FX[static_cast<std::size_t>(i)] * FSin[m];
    }
  }

private:
  // Only a reference: the samples must outlive this object, and a temporary must not be passed.
  const std::vector<float>& FX;
  std::vector<long double> FCos, FSin;
};

// Every size: each bin against the transform at extended precision (all
// bins up to 2048 samples, spread bins and both ends above), within a few
// roundings per stage of the root of the signal's energy; the squared magnitudes as
// singles of those bins; the input only read.
TEST(RealFFT, EverySizeGivesTheTransformOfItsSamples) {
  for (int32_t power = TdspRealFFT::MinPower; power <= TdspRealFFT::MaxPower; ++power) {
    const TdspRealFFT fft(power);
    ASSERT_EQ(fft.Size(), int32_t(1) << power);
    ASSERT_EQ(fft.Bins(), fft.Size() / 2 + 1);
    const std::vector<float> x = Random(fft.Size(), static_cast<unsigned>(power));
    const std::vector<float> before = x;
    TBins out(fft);
    fft.Process(x.data(), nullptr, out.Re.data(), out.Im.data(), out.Norms.data());
    EXPECT_EQ(x, before);

    long double energy = 0.0L;
    for (const float v : x) energy += static_cast<long double>(v) * v;
    // 2^-24 is the relative rounding error of a float, allowed four times per stage. At 2048
    // samples the energy is near 2048 / 3, its root about 26, and the bound about 7e-5.
    const double bound = 4.0 * power * std::ldexp(1.0, -24) * std::sqrt(double(energy));
    const TExactTransform exact(x);
    std::vector<int32_t> bins;
    const int32_t half = fft.Size() / 2;
    if (power <= 11) {
      for (int32_t k = 0; k <= half; ++k) bins.push_back(k);
    } else {
      // From 2^12 samples on these ten bins are distinct and in range; the random ones may repeat
      // some of them, which does no harm.
      bins = {0, 1, 2, 3, half / 2 - 1, half / 2, half / 2 + 1, half - 2, half - 1, half};
      std::mt19937 rng(7);
      for (int i = 0; i < 24; ++i) bins.push_back(std::uniform_int_distribution<int32_t>(0, half)(rng));
    }
    for (const int32_t k : bins) {
      SCOPED_TRACE(testing::Message() << "N = " << fft.Size() << ", bin " << k);
      long double re, im;
      exact.Bin(k, re, im);
      const auto at = static_cast<std::size_t>(k);
      ASSERT_NEAR(out.Re[at], static_cast<double>(re), bound);
      ASSERT_NEAR(out.Im[at], static_cast<double>(im), bound);
      // Kept in floats and compared exactly: this holds as long as the test and the transform
      // round both products and the sum alike. A fused multiply-add on one side could break it.
      const float norm = out.Re[at] * out.Re[at] + out.Im[at] * out.Im[at];
      ASSERT_EQ(out.Norms[at], norm);
    }
    // For a real signal the bins at zero and at half the rate are plain sums with real factors, so
    // exactly 0 is required here, not merely something within the bound.
    EXPECT_EQ(out.Im[0], 0.0f);
    EXPECT_EQ(out.Im[static_cast<std::size_t>(half)], 0.0f);
  }
}

// Weighting on the way in gives the bits of weighting first; weights of 1
// and no weights alike; leaving the squared magnitudes out changes no bin.
TEST(RealFFT, WeightsActAsIfAppliedFirst) {
  for (const int32_t power : {5, 6, 12}) {
    const TdspRealFFT fft(power);
    const int32_t n = fft.Size();
    const std::vector<float> x = Random(n, 3);
    std::vector<float> window(x.size()), weighted(x.size());
    FillWindowTable(fwHanning, window.data(), n);
    for (std::size_t i = 0; i < x.size(); ++i) weighted[i] = x[i] * window[i];
    const std::vector<float> ones(x.size(), 1.0f);
    struct Case {
      const char* Name;
      const float* Samples;
      const float* Weights;
      // Samples that, passed without weights, must give the same bits; a reference to one of the
      // vectors above, which outlive the cases.
      const std::vector<float>& Same;
      bool Norms;
    };
    const Case cases[] = {{"Hann on the way in", x.data(), window.data(), weighted, true},
                          {"ones", x.data(), ones.data(), x, true},
                          {"no squared magnitudes", weighted.data(), nullptr, weighted, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "N = " << n << ", " << c.Name);
      TBins expected(fft), actual(fft);
      fft.Process(c.Same.data(), nullptr, expected.Re.data(), expected.Im.data(), expected.Norms.data());
      // No squared magnitude is negative, so -1 marks an element that was not written; with a null
      // pointer for them, every mark must survive.
      const std::vector<float> untouched(actual.Norms.size(), -1.0f);
      actual.Norms = untouched;
      fft.Process(c.Samples, c.Weights, actual.Re.data(), actual.Im.data(),
                  c.Norms ? actual.Norms.data() : nullptr);
      EXPECT_EQ(std::memcmp(actual.Re.data(), expected.Re.data(), sizeof(float) * actual.Re.size()), 0);
      EXPECT_EQ(std::memcmp(actual.Im.data(), expected.Im.data(), sizeof(float) * actual.Im.size()), 0);
      EXPECT_EQ(actual.Norms, c.Norms ? expected.Norms : untouched);
    }
  }
}

// The recipe of the header: a frame padded with zeros to twice its length,
// its squared magnitudes mirrored and transformed again, gives N times its
// autocorrelation.
TEST(RealFFT, AutocorrelationThroughTwoTransforms) {
  // 1000 samples in a transform of 2048 leave room for every lag tested: the highest index, 999 +
  // 999 = 1998, stays below 2048, so no product wraps round into another lag.
  constexpr int32_t Frame = 1000;
  const TdspRealFFT fft(11);
  const int32_t n = fft.Size();
  std::vector<float> padded(static_cast<std::size_t>(n), 0.0f);
  const std::vector<float> x = Random(Frame, 5);
  std::copy(x.begin(), x.end(), padded.begin());
  TBins spectrum(fft), lags(fft);
  fft.Process(padded.data(), nullptr, spectrum.Re.data(), spectrum.Im.data(), spectrum.Norms.data());
  std::vector<float> mirrored(padded.size());
  // Rebuilds the upper half from the lower: k = 1025 takes bin 1023, and k = 2047 takes bin 1.
  for (int32_t k = 0; k < n; ++k)
    mirrored[static_cast<std::size_t>(k)] = spectrum.Norms[static_cast<std::size_t>(k <= n / 2 ? k : n - k)];
  // The mirrored input is even, so the forward transform serves as the inverse, with the result in
  // Re. It lacks the factor 1 / N, hence the division by n below.
  fft.Process(mirrored.data(), nullptr, lags.Re.data(), lags.Im.data(), nullptr);
  // The lag of zero is the largest value an autocorrelation takes, so it sets the scale of the
  // tolerance for all lags.
  double zeroLag = 0.0;
  for (const float v : x) zeroLag += double(v) * v;
  for (int32_t lag = 0; lag < Frame; ++lag) {
    double sum = 0.0;
    for (int32_t m = 0; m + lag < Frame; ++m)
      sum += double(x[static_cast<std::size_t>(m)]) * x[static_cast<std::size_t>(m + lag)];
    ASSERT_NEAR(lags.Re[static_cast<std::size_t>(lag)] / n, sum, 1e-5 * zeroLag) << "lag " << lag;
  }
}

TEST(RealFFT, RefusesSizesWithoutTables) {
  // 4 lies just below the smallest power, and 2^31 samples would not fit an int32_t. The braces
  // matter: with parentheses the statement would declare a variable called power instead of
  // building a transform.
  for (const int32_t power : {-1, 0, 4, 16, 31}) EXPECT_THROW(TdspRealFFT{power}, ERangeError) << power;
}

// Every instruction set the processor runs gives the bits of the fastest,
// the one TdspRealFFT takes, weighted or not.
TEST(RealFFT, EveryInstructionSetGivesTheSameBits) {
  // An assertion that ends the test, because front() below needs at least one entry.
  ASSERT_FALSE(FFTKernels().empty());
  for (int32_t power = TdspRealFFT::MinPower; power <= TdspRealFFT::MaxPower; ++power) {
    // All kernels get the same tables, samples and weights, so a difference can only come from
    // their own arithmetic.
    const TdspRealFFTTables& tables = RealFFTTables(power);
    const int32_t n = int32_t(1) << power;
    const std::vector<float> x = Random(n, 11);
    std::vector<float> window(x.size());
    FillWindowTable(fwBlackman, window.data(), n);
    const std::size_t bins = static_cast<std::size_t>(n / 2 + 1);
    std::vector<float> re0(bins), im0(bins), norms0(bins);
    const TdspFFTKernels& fastest = FFTKernels().front();
    fastest.RealTransform(x.data(), window.data(), tables.Groups.get(), tables.Twiddles.get(), power,
                          re0.data(), im0.data(), norms0.data());
    // The first entry is run again too; where the list holds just one, this checks only that it
    // repeats itself.
    for (const TdspFFTKernels& kernels : FFTKernels()) {
      SCOPED_TRACE(testing::Message() << kernels.Name << ", N = " << n);
      std::vector<float> re(bins), im(bins), norms(bins);
      kernels.RealTransform(x.data(), window.data(), tables.Groups.get(), tables.Twiddles.get(), power,
                            re.data(), im.data(), norms.data());
      EXPECT_EQ(std::memcmp(re.data(), re0.data(), sizeof(float) * bins), 0);
      EXPECT_EQ(std::memcmp(im.data(), im0.data(), sizeof(float) * bins), 0);
      EXPECT_EQ(std::memcmp(norms.data(), norms0.data(), sizeof(float) * bins), 0);
    }
  }
}

}  // namespace
