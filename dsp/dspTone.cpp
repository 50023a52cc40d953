#include "dsp/dspTone.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

using Complex = std::complex<double>;
constexpr double Pi = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Bins on each side of the line that the prominence is measured against,
// beyond the window's main lobe and the three bins read.
constexpr int32_t LobeBins = 4;
constexpr int32_t NeighbourBins = 32;
// How close to 0 Hz and to Nyquist a tone is read.
constexpr double EdgeBins = 1.5;
// A run of exact zeros this long is sound the server lost and filled with
// silence, or no sound at all: a tone no weaker than the lowest level read
// stays below half a 16-bit step for 42 samples at most, at 16 Hz.
constexpr int32_t GapSamples = 64;
// Each pass after the first takes out the interference that the previous one
// estimated; the error shrinks by the kernel's value at twice the distance
// to 0 Hz (or to Nyquist), so three of them leave nothing measurable from
// 1.5 bins on.
constexpr int RefinePasses = 4;

// Four singles at once, through the compiler's vector extension: plain
// scalar code where the processor has no vector unit.
using Vec = float __attribute__((vector_size(16)));
constexpr int32_t Lanes = 4;
inline Vec Load(const float* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(float* p, Vec v) { std::memcpy(p, &v, sizeof v); }
using Order = int32_t __attribute__((vector_size(16)));
inline Vec Reversed(Vec v) { return __builtin_shuffle(v, Order{3, 2, 1, 0}); }
inline Vec Even(Vec a, Vec b) { return __builtin_shuffle(a, b, Order{0, 2, 4, 6}); }
inline Vec Odd(Vec a, Vec b) { return __builtin_shuffle(a, b, Order{1, 3, 5, 7}); }
// Rows to columns.
inline void Transpose(Vec (&v)[4]) {
  const Vec t0 = __builtin_shuffle(v[0], v[1], Order{0, 4, 1, 5});
  const Vec t1 = __builtin_shuffle(v[0], v[1], Order{2, 6, 3, 7});
  const Vec t2 = __builtin_shuffle(v[2], v[3], Order{0, 4, 1, 5});
  const Vec t3 = __builtin_shuffle(v[2], v[3], Order{2, 6, 3, 7});
  v[0] = __builtin_shuffle(t0, t2, Order{0, 1, 4, 5});
  v[1] = __builtin_shuffle(t0, t2, Order{2, 3, 6, 7});
  v[2] = __builtin_shuffle(t1, t3, Order{0, 1, 4, 5});
  v[3] = __builtin_shuffle(t1, t3, Order{2, 3, 6, 7});
}

// Index of the first largest of p[from..to), to - from >= Lanes: each lane
// keeps its largest and where it first saw it.
int32_t Strongest(const float* p, int32_t from, int32_t to) {
  Vec top = Load(p + from);
  Order at = Order{0, 1, 2, 3} + from, k = at;
  int32_t i = from + Lanes;
  for (; i + Lanes <= to; i += Lanes) {
    k += Lanes;
    const Vec x = Load(p + i);
    const Order larger = x > top;
    top = larger ? x : top;
    at = larger ? k : at;
  }
  int32_t best = at[0];
  float value = top[0];
  for (int32_t l = 1; l < Lanes; ++l)
    if (top[l] > value || (top[l] == value && at[l] < best)) {
      value = top[l];
      best = at[l];
    }
  for (; i < to; ++i)
    if (p[i] > value) {
      value = p[i];
      best = i;
    }
  return best;
}

// Four complex singles, real and imaginary parts apart.
struct Complex4 {
  Vec Re, Im;
};
inline Complex4 LoadAt(const float* re, const float* im, int32_t i) { return {Load(re + i), Load(im + i)}; }
inline void StoreAt(float* re, float* im, int32_t i, Complex4 x) {
  Store(re + i, x.Re);
  Store(im + i, x.Im);
}
inline Complex4 operator+(Complex4 a, Complex4 b) { return {a.Re + b.Re, a.Im + b.Im}; }
inline Complex4 operator-(Complex4 a, Complex4 b) { return {a.Re - b.Re, a.Im - b.Im}; }
inline Complex4 operator*(Complex4 a, Complex4 b) { return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re}; }

// The periodic Hann window's transform seen from the frame's centre, v bins
// from the line, 1 at v = 0: real, since the window is symmetric about it.
double HannKernel(double v) {
  const double a = std::abs(v);
  if (a < 1e-9) return 1.0;
  if (std::abs(a - 1.0) < 1e-9) return 0.5;
  return std::sin(Pi * v) / (Pi * v * (1.0 - v * v));
}

}  // namespace

TdspToneEstimator::TdspToneEstimator(double ASampleRate, float AFullScale)
    : FSampleRate(ASampleRate),
      FFullScale(AFullScale),
      FHistory(2 * FrameSize, 0.0f),
      FWindow(FrameSize),
      FRe(Half),
      FIm(Half),
      FSpecRe(Half + 1),
      FSpecIm(Half + 1),
      FPower(Half + 1),
      FGroup(Half / 4),
      FTwiddleRe(Half),
      FTwiddleIm(Half),
      FSplitRe(Half / 2 + 1),
      FSplitIm(Half / 2 + 1),
      FFrequency(NaN),
      FLevel(NaN) {
  for (int32_t n = 0; n < FrameSize; ++n)
    FWindow[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * Pi * n / FrameSize));
  const int bits = std::countr_zero(static_cast<unsigned>(Half / 4));
  for (int32_t m = 0; m < Half / 4; ++m) {
    int32_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((m >> b) & 1) << (bits - 1 - b);
    FGroup[m] = 4 * r;
  }
  for (int32_t h = 4; h < Half; h *= 2)
    for (int32_t j = 0; j < h; ++j) {
      FTwiddleRe[h + j] = static_cast<float>(std::cos(Pi * j / h));
      FTwiddleIm[h + j] = static_cast<float>(-std::sin(Pi * j / h));
    }
  for (int32_t k = 0; k <= Half / 2; ++k) {
    FSplitRe[k] = static_cast<float>(std::cos(2.0 * Pi * k / FrameSize));
    FSplitIm[k] = static_cast<float>(-std::sin(2.0 * Pi * k / FrameSize));
  }
}

void TdspToneEstimator::Reset() {
  std::fill(FHistory.begin(), FHistory.end(), 0.0f);
  FWrite = 0;
  FFilled = 0;
  FZeros = 0;
  FSinceGap = FrameSize;
  FHasTone = false;
  FFrequency = NaN;
  FLevel = NaN;
}

void TdspToneEstimator::Process(const float* Samples, int32_t Count) {
  if (Count <= 0) return;
  if (Count > FrameSize) {
    Samples += Count - FrameSize;
    Count = FrameSize;
  }
  FindGaps(Samples, Count);
  while (Count > 0) {
    const int32_t run = std::min(Count, FrameSize - FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite + FrameSize);
    FFilled = std::min(FrameSize, FFilled + run);
    FWrite = (FWrite + run) & (FrameSize - 1);
    Samples += run;
    Count -= run;
  }
  FHasTone = false;
  FFrequency = NaN;
  FLevel = NaN;
  if (FFilled == FrameSize && FSinceGap >= FrameSize) Estimate();
}

// Most blocks hold no exact zero at all; the others are walked sample by
// sample.
void TdspToneEstimator::FindGaps(const float* Samples, int32_t Count) {
  if (std::count(Samples, Samples + Count, 0.0f) == 0) {
    FZeros = 0;
    FSinceGap = std::min(FSinceGap + Count, FrameSize);
    return;
  }
  for (int32_t i = 0; i < Count; ++i) {
    FZeros = Samples[i] == 0.0f ? FZeros + 1 : 0;
    FSinceGap = FZeros >= GapSamples ? 0 : std::min(FSinceGap + 1, FrameSize);
  }
}

void TdspToneEstimator::Estimate() {
  LoadFrame();
  Transform();
  SplitReal();

  // Bins 0 and 1 hold what a constant offset leaves after the window; the
  // line must stand out of its neighbours, Nyquist's bin included.
  const int32_t peak = Strongest(FPower.data(), 2, Half);
  if (!(FPower[peak] > 0.0f) || FPower[peak - 1] > FPower[peak] || FPower[peak + 1] > FPower[peak])
    return;
  Refine(peak);
}

// The frame, windowed and taken as Half complex points (even samples real,
// odd imaginary), through the first two stages of the transform on its way
// into bit-reversed order: the four points at 4 rev(m), rev reversing the
// bits of m < Half/4, come from the points m, m + Half/2, m + Half/4 and
// m + 3 Half/4, and those stages need no multiplication. Four m at a time.
void TdspToneEstimator::LoadFrame() {
  constexpr int32_t Quarter = Half / 4;
  const float* frame = FHistory.data() + FWrite;
  const float* window = FWindow.data();
  auto points = [frame, window](int32_t n) {
    const Vec a = Load(frame + 2 * n) * Load(window + 2 * n);
    const Vec b = Load(frame + 2 * n + Lanes) * Load(window + 2 * n + Lanes);
    return Complex4{Even(a, b), Odd(a, b)};
  };
  for (int32_t m = 0; m < Quarter; m += Lanes) {
    const Complex4 p0 = points(m), p1 = points(m + 2 * Quarter);
    const Complex4 p2 = points(m + Quarter), p3 = points(m + 3 * Quarter);
    const Complex4 r0 = p0 + p1, r1 = p0 - p1, r2 = p2 + p3, d = p2 - p3;
    const Complex4 r3 = {d.Im, -d.Re};  // times -i, the second stage's twiddle
    Vec re[4] = {(r0 + r2).Re, (r1 + r3).Re, (r0 - r2).Re, (r1 - r3).Re};
    Vec im[4] = {(r0 + r2).Im, (r1 + r3).Im, (r0 - r2).Im, (r1 - r3).Im};
    Transpose(re);
    Transpose(im);
    for (int32_t l = 0; l < Lanes; ++l) StoreAt(FRe.data(), FIm.data(), FGroup[m + l], {re[l], im[l]});
  }
}

// The remaining stages of the radix-2 decimation in time, four butterflies
// at once.
void TdspToneEstimator::Transform() {
  float* re = FRe.data();
  float* im = FIm.data();
  // Two stages at a time while two remain, each element loaded once for
  // both: stage h over the four quarters of a group of 4h, stage 2h over its
  // halves.
  int32_t h = 4;
  for (; 2 * h < Half; h *= 4) {
    const float* wr = FTwiddleRe.data();
    const float* wi = FTwiddleIm.data();
    for (int32_t g = 0; g < Half; g += 4 * h)
      for (int32_t j = 0; j < h; j += Lanes) {
        const int32_t a = g + j;
        const Complex4 w1 = LoadAt(wr + h, wi + h, j);
        const Complex4 x1 = LoadAt(re, im, a + h) * w1, x3 = LoadAt(re, im, a + 3 * h) * w1;
        const Complex4 x0 = LoadAt(re, im, a), x2 = LoadAt(re, im, a + 2 * h);
        const Complex4 y0 = x0 + x1, y1 = x0 - x1;
        const Complex4 y2 = (x2 + x3) * LoadAt(wr + 2 * h, wi + 2 * h, j);
        const Complex4 y3 = (x2 - x3) * LoadAt(wr + 3 * h, wi + 3 * h, j);
        StoreAt(re, im, a, y0 + y2);
        StoreAt(re, im, a + 2 * h, y0 - y2);
        StoreAt(re, im, a + h, y1 + y3);
        StoreAt(re, im, a + 3 * h, y1 - y3);
      }
  }
  for (; h < Half; h *= 2)
    for (int32_t g = 0; g < Half; g += 2 * h)
      for (int32_t j = 0; j < h; j += Lanes) {
        const Complex4 x0 = LoadAt(re, im, g + j);
        const Complex4 x1 = LoadAt(re, im, g + j + h) * LoadAt(FTwiddleRe.data() + h, FTwiddleIm.data() + h, j);
        StoreAt(re, im, g + j, x0 + x1);
        StoreAt(re, im, g + j + h, x0 - x1);
      }
}

// The spectrum of the real frame from the transform of its sample pairs:
// with Z the transform and W = e^(-2 pi i / FrameSize),
// X[k] = E + W^k O, E = (Z[k] + conj Z[Half-k]) / 2, O = (Z[k] - conj Z[Half-k]) / 2i,
// and X[Half-k] = conj(E - W^k O).
void TdspToneEstimator::SplitReal() {
  FSpecRe[0] = FRe[0] + FIm[0];
  FSpecIm[0] = 0.0f;
  FSpecRe[Half] = FRe[0] - FIm[0];
  FSpecIm[Half] = 0.0f;
  // Four k at once, Half-k in reversed lanes; the last run ends at Half/2,
  // which both halves write alike.
  const Vec half = {0.5f, 0.5f, 0.5f, 0.5f};
  for (int32_t k = 1; k <= Half / 2; k += Lanes) {
    const int32_t mirror = Half - k - (Lanes - 1);
    const Vec zr = Load(&FRe[k]), zi = Load(&FIm[k]);
    const Vec cr = Reversed(Load(&FRe[mirror])), ci = -Reversed(Load(&FIm[mirror]));
    const Vec er = half * (zr + cr), ei = half * (zi + ci);
    const Vec orr = half * (zi - ci), oi = half * (cr - zr);
    const Vec wr = Load(&FSplitRe[k]), wi = Load(&FSplitIm[k]);
    const Vec tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    const Vec xr = er + tr, xi = ei + ti, yr = Reversed(er - tr), yi = Reversed(ti - ei);
    Store(&FSpecRe[k], xr);
    Store(&FSpecIm[k], xi);
    Store(&FPower[k], xr * xr + xi * xi);
    Store(&FSpecRe[mirror], yr);
    Store(&FSpecIm[mirror], yi);
    Store(&FPower[mirror], yr * yr + yi * yi);
  }
  FPower[0] = FSpecRe[0] * FSpecRe[0];
  FPower[Half] = FSpecRe[Half] * FSpecRe[Half];
}

// Reads the line's place from the bins Peak-1..Peak+1. Seen from the frame's
// centre (bin j times (-1)^j) a tone of complex amplitude c at f bins gives
// c H(j - f) + conj(c) (H(j + f) + H(j - FrameSize + f)), with H the window's
// kernel; for H the offset from Peak is exactly
// d = Re(2 (X[+1] - X[-1]) / (X[-1] + 2 X[0] + X[+1])). A constant offset adds
// D H(j), which reaches bin 1 alone. Each pass takes the mirror images and
// the offset, as the previous pass estimated them, out of the three bins.
void TdspToneEstimator::Refine(int32_t Peak) {
  auto centred = [this](int32_t j) {
    const Complex x(FSpecRe[j], FSpecIm[j]);
    return (j & 1) ? -x : x;
  };
  const Complex bins[3] = {centred(Peak - 1), centred(Peak), centred(Peak + 1)};
  const double bin0 = FSpecRe[0];
  Complex others[3] = {}, tone[3];
  double offset;
  Complex c;
  for (int pass = 1;; ++pass) {
    for (int32_t i = 0; i < 3; ++i) tone[i] = bins[i] - others[i];
    const Complex den = tone[0] + 2.0 * tone[1] + tone[2];
    if (den == 0.0) return;
    offset = std::real(2.0 * (tone[2] - tone[0]) / den);
    if (!(std::abs(offset) < 1.0)) return;
    c = tone[1] / HannKernel(-offset);
    if (pass == RefinePasses) break;
    const double line = Peak + offset;
    const Complex image = std::conj(c);
    const double dc =
        bin0 - std::real(c * HannKernel(-line) + image * (HannKernel(line) + HannKernel(line - FrameSize)));
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t j = Peak - 1 + i;
      others[i] = image * (HannKernel(j + line) + HannKernel(j - FrameSize + line)) + (j == 1 ? 0.5 * dc : 0.0);
    }
  }

  // Closer to 0 Hz or Nyquist than that, a tone and its mirror image are
  // too close to tell apart.
  const double f = Peak + offset;
  if (f < EdgeBins || f > Half - EdgeBins) return;
  // A full-scale sine of amplitude A peaks at A * FrameSize / 4.
  const double amplitude = 4.0 * std::abs(c) / FrameSize;
  const double level = 20.0 * std::log10(amplitude / FFullScale);
  if (!(level >= MinimumLevel)) return;
  double sum = 0.0;
  int32_t count = 0;
  for (int32_t j = Peak - LobeBins - NeighbourBins; j <= Peak + LobeBins + NeighbourBins; ++j)
    if (j >= 2 && j <= Half && std::abs(j - Peak) >= LobeBins) {
      sum += FPower[j];
      ++count;
    }
  if (std::norm(c) * count < std::pow(10.0, MinimumProminence / 10.0) * sum) return;
  // What of the three bins one tone seen through the window does not
  // explain: noise and other tones, a second tone inside the main lobe, a
  // frame cut by lost sound.
  double misfit = 0.0, fit = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    const Complex model = c * HannKernel(i - 1 - offset);
    misfit += std::norm(tone[i] - model);
    fit += std::norm(model);
  }
  if (misfit > std::pow(10.0, MaximumMisfit / 10.0) * fit) return;

  FHasTone = true;
  FFrequency = f * FSampleRate / FrameSize;
  FLevel = level;
}
