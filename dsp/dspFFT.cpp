#include "dsp/dspFFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>

#include "platform/classes/SysUtils.h"

namespace {

template <class T>
TdspBlock<T> TakeBlock(int32_t count) {
  void* block = ::operator new(sizeof(T) * static_cast<std::size_t>(count), std::nothrow);
  if (!block) throw EOutOfMemory();
  return TdspBlock<T>(static_cast<T*>(block));
}

// Why double stands in for extended precision. A product of two singles is
// exact in both. Both round a sum of two such products, or its square root,
// monotonically and without moving any single or any point halfway between
// two singles; so the double, rounded to single, gives the extended-precision
// single unless it lies exactly halfway between two singles, or among the
// subnormal singles where those points sit lower (MayRoundOtherwise). That
// comes about once in about 2^29 inexact results. The magnitudes test for it
// and recompute such bins at extended precision. The twiddle recurrence
// depends on the size alone and never meets it. The butterflies skip the
// test, which would double their cost: there such a product may differ in
// its last bit; the comparison with an extended-precision transform in the
// tests watches that it does not on ordinary signals.

// One copy of the transform and the magnitudes for processors with AVX2 and
// one for the others, chosen when the program loads. No clones under
// ThreadSanitizer: their resolver runs at load time, before its runtime is
// up, and the instrumented resolver crashes.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PELORIN_VECTOR_CLONES __attribute__((flatten, target_clones("avx2", "default")))
#else
#define PELORIN_VECTOR_CLONES __attribute__((flatten))
#endif

// An extended value rounded to single. The C++ front end of g++ 12 knows only
// "fast" excess precision and may keep a single in an x87 register with its
// extra bits; a volatile store always yields a true single.
inline float Single(long double v) {
  volatile float single = static_cast<float>(v);
  return single;
}

// Branch-free so that the loop using it vectorises.
inline int MayRoundOtherwise(double v) {
  const auto low = static_cast<uint32_t>(std::bit_cast<uint64_t>(v));
  const int halfway = (low & 0x1FFFFFFFu) == 0x10000000u;
  const int subnormal = (std::fabs(v) < 0x1p-126) & (v != 0.0);
  return halfway | subnormal;
}

// Twiddles are reached in runs of this many consecutive indices j and applied
// run by run, so that the inner loops run over contiguous singles.
constexpr int32_t Run = 64;
constexpr int32_t MaxPower = 15;

// The twiddle recurrence of one stage, w(j+1) = w(j) · (wc + i·ws), from
// w(0) = (1, 0). Every value is held in a single: a double that only stands
// for a single lets g++ 12 drop the rounding when it pairs re and im.
struct TTwiddleChain {
  float re = 1.0f;
  float im = 0.0f;
  float wc = 0.0f;
  float ws = 0.0f;

  void Advance() {
    const double r = static_cast<double>(re) * wc - static_cast<double>(im) * ws;
    const double i = static_cast<double>(im) * wc + static_cast<double>(re) * ws;
    re = static_cast<float>(r);
    im = static_cast<float>(i);
  }
};

struct TTwiddleRun {
  double re[Run];
  double im[Run];
};

// Fills entries [from, to) of runs[s] with the next twiddles of chains[s]
// for s in [first, last). The chains go four at a time, held in registers,
// so that the steps of independent chains overlap.
void NextRuns(TTwiddleChain* chains, TTwiddleRun* runs, int32_t first, int32_t last,
              int32_t from, int32_t to) {
  constexpr int32_t Group = 4;
  for (int32_t s0 = first; s0 < last; s0 += Group) {
    const int32_t count = std::min(Group, last - s0);
    TTwiddleChain chain[Group];
    for (int32_t q = 0; q < count; ++q) chain[q] = chains[s0 + q];
    for (int32_t t = from; t < to; ++t) {
      for (int32_t q = 0; q < Group; ++q) {
        if (q < count) {
          runs[s0 + q].re[t] = chain[q].re;
          runs[s0 + q].im[t] = chain[q].im;
        }
        chain[q].Advance();
      }
    }
    for (int32_t q = 0; q < count; ++q) chains[s0 + q] = chain[q];
  }
}

// a + t and a − t over a and b: the second half of every butterfly.
inline void Combine(float& ar, float& ai, float& br, float& bi, float tr, float ti) {
  const float xr = ar;
  const float xi = ai;
  br = xr - tr;
  bi = xi - ti;
  ar = xr + tr;
  ai = xi + ti;
}

// One butterfly: a + w·b and a − w·b. The products run in double; tr, ti and
// the results are singles, and a sum of two singles rounds alike from any
// format of 50 bits or more.
inline void Butterfly(float& ar, float& ai, float& br, float& bi, double wr, double wi) {
  const auto tr = static_cast<float>(wr * br - wi * bi);
  const auto ti = static_cast<float>(wr * bi + wi * br);
  Combine(ar, ai, br, bi, tr, ti);
}

// The same with twiddle (1, 0): its products and differences are exact, so
// singles give the extended-precision result, signed zeros included.
inline void UnitButterfly(float& ar, float& ai, float& br, float& bi) {
  const float tr = 1.0f * br - 0.0f * bi;
  const float ti = 1.0f * bi + 0.0f * br;
  Combine(ar, ai, br, bi, tr, ti);
}

// Count butterflies of consecutive j: (re, im)[k] with (re, im)[k + half] and
// twiddle k of the run, for k < Count <= half.
template <int32_t Count>
inline void Butterflies(float* __restrict re, float* __restrict im, int32_t half,
                        const double* __restrict wr, const double* __restrict wi) {
  float* __restrict re2 = re + half;
  float* __restrict im2 = im + half;
  for (int32_t k = 0; k < Count; ++k) Butterfly(re[k], im[k], re2[k], im2[k], wr[k], wi[k]);
}

// A stage with half < Run: its one run serves every group.
template <int32_t Half>
void SmallStage(float* re, float* im, int32_t n, const TTwiddleRun& w) {
  for (int32_t k = 0; k < n; k += 2 * Half) Butterflies<Half>(re + k, im + k, Half, w.re, w.im);
}

// The bit-reversed copy with stages 0 and 1 on each four outputs; w1 is the
// recurrence of stage 1, whose second twiddle this pass applies.
void FirstPass(const float* __restrict realIn, const float* __restrict imagIn,
               const int32_t* __restrict reverse, float* __restrict re, float* __restrict im,
               int32_t n, TTwiddleChain w1) {
  w1.Advance();
  for (int32_t k = 0; k < n; k += 4) {
    float r0 = realIn[reverse[k]], i0 = imagIn[reverse[k]];
    float r1 = realIn[reverse[k + 1]], i1 = imagIn[reverse[k + 1]];
    float r2 = realIn[reverse[k + 2]], i2 = imagIn[reverse[k + 2]];
    float r3 = realIn[reverse[k + 3]], i3 = imagIn[reverse[k + 3]];
    UnitButterfly(r0, i0, r1, i1);
    UnitButterfly(r2, i2, r3, i3);
    UnitButterfly(r0, i0, r2, i2);
    Butterfly(r1, i1, r3, i3, w1.re, w1.im);
    re[k] = r0, im[k] = i0;
    re[k + 1] = r1, im[k + 1] = i1;
    re[k + 2] = r2, im[k + 2] = i2;
    re[k + 3] = r3, im[k + 3] = i3;
  }
}

// The whole transform: the bit-reversed copy, then stages 0..power-1 in
// place. Within a stage the butterflies touch disjoint pairs, so their order
// is free. Run r of a large stage s >= 6 (indices j of [64r, 64r + 64) in
// every group) needs only run r mod 2^(s-7) of stage s-1. So the large stages
// go run by run, and every stage with runs left advances its recurrence side
// by side with the others instead of after them: the recurrences, one step
// per twiddle, are what bound the time at the spectrum job's size.
PELORIN_VECTOR_CLONES
void RunTransform(const float* realIn, const float* imagIn, const int32_t* reverse, float* re,
                  float* im, int32_t power, const float* cosTable, const float* sinTable,
                  int32_t direction) {
  const int32_t n = int32_t(1) << power;
  TTwiddleChain chains[MaxPower];
  TTwiddleRun runs[MaxPower];
  for (int32_t s = 1; s < power; ++s) {
    chains[s].wc = cosTable[s];
    chains[s].ws = Single(static_cast<long double>(direction) * sinTable[s]);
  }
  FirstPass(realIn, imagIn, reverse, re, im, n, chains[1]);
  NextRuns(chains, runs, 2, power, 0, std::min<int32_t>(n / 2, Run));
  if (power > 2) SmallStage<4>(re, im, n, runs[2]);
  if (power > 3) SmallStage<8>(re, im, n, runs[3]);
  if (power > 4) SmallStage<16>(re, im, n, runs[4]);
  if (power > 5) SmallStage<32>(re, im, n, runs[5]);
  for (int32_t r = 0; r < n / 2 / Run; ++r) {
    const int32_t first = 6 + static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(r)));
    if (r > 0) NextRuns(chains, runs, first, power, 0, Run);
    for (int32_t s = first; s < power; ++s) {
      const int32_t half = int32_t(1) << s;
      for (int32_t k = Run * r; k < n; k += 2 * half)
        Butterflies<Run>(re + k, im + k, half, runs[s].re, runs[s].im);
    }
  }
}

}  // namespace

TdspCustomFFT::TdspCustomFFT(TComponent* AOwner) : TComponent(AOwner) { SetPower(9); }

TdspCustomFFT::~TdspCustomFFT() = default;

void TdspCustomFFT::SetPower(TdspFFTPower Value) {
  const TdspFFTPower p = std::clamp<TdspFFTPower>(Value, 2, MaxPower);
  if (p == FPower) return;
  FPower = p;
  FBufferSize = int32_t(1) << p;
  FHalfSize = FBufferSize / 2;
  FInvHalfSize = 1.0f / static_cast<float>(FHalfSize);
  FreeBuffers();
  FRealIn = TakeBlock<float>(FBufferSize);
  FImagIn = TakeBlock<float>(FBufferSize);
  FRealOut = TakeBlock<float>(FBufferSize);
  FImagOut = TakeBlock<float>(FBufferSize);
  FWindowTable = TakeBlock<float>(FBufferSize);
  ClearBuffers();
  BuildBitReverseTable();
  BuildTwiddleTables();
  SetWindow(FWindow);
}

void TdspCustomFFT::SetBufferSize(int32_t Value) {
  if (Value == FBufferSize) return;
  if (Value < 4) {
    SetPower(2);
  } else {
    const auto log2 = static_cast<int>(std::bit_width(static_cast<uint32_t>(Value))) - 1;
    SetPower(static_cast<TdspFFTPower>(std::min(MaxPower, log2)));
  }
}

void TdspCustomFFT::SetWindow(TdspWindow Value) {
  FWindow = Value;
  FillWindowTable(FWindow, FWindowTable.get(), FBufferSize);
}

void TdspCustomFFT::ClearBuffers() {
  for (float* buffer : {RealIn(), ImagIn(), RealOut(), ImagOut()})
    std::fill_n(buffer, FBufferSize, 0.0f);
}

void TdspCustomFFT::FreeBuffers() {
  FRealIn.reset();
  FImagIn.reset();
  FRealOut.reset();
  FImagOut.reset();
  FWindowTable.reset();
}

void TdspCustomFFT::BuildBitReverseTable() {
  FBitReverseTable.reset();
  FBitReverseTable = TakeBlock<int32_t>(FBufferSize);
  for (int32_t i = 0; i < FBufferSize; ++i) FBitReverseTable[i] = i;
  int32_t j = 0;
  for (int32_t i = 0; i < FBufferSize; ++i) {
    if (j > i) std::swap(FBitReverseTable[i], FBitReverseTable[j]);
    int32_t m = FHalfSize;
    while (m > 0 && j >= m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
}

void TdspCustomFFT::BuildTwiddleTables() {
  FSinTable.reset();
  FSinTable = TakeBlock<float>(FPower);
  FCosTable.reset();
  FCosTable = TakeBlock<float>(FPower);
  constexpr long double Pi = std::numbers::pi_v<long double>;
  long double a = 1.0L;
  for (int32_t k = 0; k < FPower; ++k) {
    FCosTable[k] = static_cast<float>(std::cos(Pi / a));
    FSinTable[k] = static_cast<float>(std::sin(Pi / a));
    a *= 2.0L;
  }
}

void TdspCustomFFT::Transform(int32_t Direction) {
  RunTransform(RealIn(), ImagIn(), BitReverseTable(), RealOut(), ImagOut(), FPower, CosTable(),
               SinTable(), Direction);
}

void TdspCustomFFT::ApplyWindow() {
  for (int32_t i = 0; i < FBufferSize; ++i) FRealIn[i] *= FWindowTable[i];
}

void TdspCustomFFT::Process() {
  if (FWindow != fwNone) ApplyWindow();
  Transform(1);
}

namespace {

// |re + i·im| · scale for count bins, written over re; scale is a power of
// two. Runs of bins whose double may round otherwise go again at extended
// precision.
PELORIN_VECTOR_CLONES
void Magnitudes(float* re, const float* im, int32_t count, float scale) {
  float magnitude[Run];
  for (int32_t i0 = 0; i0 < count; i0 += Run) {
    const int32_t n = std::min(Run, count - i0);
    const float* __restrict x = re + i0;
    const float* __restrict y = im + i0;
    int redo = 0;
    for (int32_t k = 0; k < n; ++k) {
      const double m =
          std::sqrt(static_cast<double>(x[k]) * x[k] + static_cast<double>(y[k]) * y[k]) * scale;
      magnitude[k] = static_cast<float>(m);
      redo |= MayRoundOtherwise(m);
    }
    if (redo) [[unlikely]] {
      for (int32_t k = 0; k < n; ++k) {
        magnitude[k] = Single(std::sqrt(static_cast<long double>(x[k]) * x[k] +
                                         static_cast<long double>(y[k]) * y[k]) * scale);
      }
    }
    std::copy_n(magnitude, n, re + i0);
  }
}

}  // namespace

void TdspCustomFFT::ComputeMagnitudes() { Magnitudes(RealOut(), ImagOut(), FHalfSize, FInvHalfSize); }
