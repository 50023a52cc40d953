#include "dsp/dspFFT.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "platform/classes/SysUtils.h"

namespace {

constexpr long double Pi = 3.141592653589793238462643383279502884L;

template <class T>
T* TakeBlock(int32_t count) {
  void* block = ::operator new(sizeof(T) * static_cast<std::size_t>(count), std::nothrow);
  if (!block) throw EOutOfMemory();
  return static_cast<T*>(block);
}

template <class T>
void ReleaseBlock(T*& block) noexcept {
  ::operator delete(block);
  block = nullptr;
}

// Why double can stand in for extended precision. A product of two singles
// is exact in both. A sum or difference of two such products, or its square
// root, is rounded by both formats monotonically and without moving any
// single or any point halfway between two singles. So the double, rounded to
// single, gives the extended-precision single unless it lies exactly halfway
// between two singles, or among the subnormal singles where the halfway
// points sit lower. MayRoundOtherwise tells those cases, which come about once
// in 2^29; where it is cheap beside the work (twiddle recurrence, magnitudes)
// they are recomputed at extended precision. The butterflies skip the test,
// which would double their cost: there such a value can differ in its last
// bit, which the comparison with an extended-precision transform watches.
// Branch-free so that the loops using it vectorise.
#if defined(__x86_64__)
#define PELORIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PELORIN_VECTOR_CLONES
#endif

// An extended value rounded to single. The C++ front end of g++ 12 knows only
// "fast" excess precision and may keep a single in an x87 register with its
// extra bits; a volatile store always yields a true single.
inline float Single(long double v) {
  volatile float single = static_cast<float>(v);
  return single;
}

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

// The twiddle recurrence of one stage, w(j+1) = w(j) · (wc + i·ws). Every
// value is held in a single: a double that only stands for a single lets the
// compiler drop the rounding (g++ 12 does so when it pairs re and im).
struct TTwiddleChain {
  float re = 1.0f;
  float im = 0.0f;
  float wc = 0.0f;
  float ws = 0.0f;

  void Advance() {
    const double r = static_cast<double>(re) * wc - static_cast<double>(im) * ws;
    const double i = static_cast<double>(im) * wc + static_cast<double>(re) * ws;
    if (MayRoundOtherwise(r) | MayRoundOtherwise(i)) [[unlikely]] {
      const long double er = static_cast<long double>(re) * wc - static_cast<long double>(im) * ws;
      const long double ei = static_cast<long double>(im) * wc + static_cast<long double>(re) * ws;
      re = Single(er);
      im = Single(ei);
    } else {
      re = static_cast<float>(r);
      im = static_cast<float>(i);
    }
  }
};

struct TTwiddleRun {
  double re[Run];
  double im[Run];
};

// Fills runs[s] with the next count twiddles of chains[s] for s in [first, last);
// the chains are independent, so their steps overlap.
void NextRuns(TTwiddleChain* chains, TTwiddleRun* runs, int32_t first, int32_t last,
              int32_t count) {
  for (int32_t t = 0; t < count; ++t) {
    for (int32_t s = first; s < last; ++s) {
      runs[s].re[t] = chains[s].re;
      runs[s].im[t] = chains[s].im;
      chains[s].Advance();
    }
  }
}

// Count butterflies of consecutive j: (re, im)[k] with (re, im)[k + half],
// twiddle k of the run, for k < Count <= half. The products run in double;
// tr, ti and every buffer write are singles, and a sum of two singles rounds
// alike from any format of 50 bits or more.
template <int32_t Count>
inline void Butterflies(float* __restrict re, float* __restrict im, int32_t half,
                        const TTwiddleRun& w) {
  float* __restrict re2 = re + half;
  float* __restrict im2 = im + half;
  for (int32_t k = 0; k < Count; ++k) {
    const double xr = re2[k];
    const double xi = im2[k];
    const auto tr = static_cast<float>(w.re[k] * xr - w.im[k] * xi);
    const auto ti = static_cast<float>(w.re[k] * xi + w.im[k] * xr);
    const float ar = re[k];
    const float ai = im[k];
    re2[k] = ar - tr;
    im2[k] = ai - ti;
    re[k] = ar + tr;
    im[k] = ai + ti;
  }
}

// A stage with half < Run: its one run serves every group.
template <int32_t Half>
void SmallStage(float* re, float* im, int32_t n, const TTwiddleRun& w) {
  for (int32_t k = 0; k < n; k += 2 * Half) Butterflies<Half>(re + k, im + k, Half, w);
}

// Bit-reversed copy and stage 0 (span 2, twiddle (1, 0)) in one pass. The
// stage's products and differences are exact, so singles give the
// extended-precision result, signed zeros included.
void CopyReversedFirstStage(const float* __restrict realIn, const float* __restrict imagIn,
                            const int32_t* __restrict reverse, float* __restrict re,
                            float* __restrict im, int32_t n) {
  for (int32_t k = 0; k < n; k += 2) {
    const float xr = realIn[reverse[k + 1]];
    const float xi = imagIn[reverse[k + 1]];
    const float tr = 1.0f * xr - 0.0f * xi;
    const float ti = 1.0f * xi + 0.0f * xr;
    const float ar = realIn[reverse[k]];
    const float ai = imagIn[reverse[k]];
    re[k + 1] = ar - tr;
    im[k + 1] = ai - ti;
    re[k] = ar + tr;
    im[k] = ai + ti;
  }
}

// Stages 1..power-1 in place. Within a stage the butterflies touch disjoint
// pairs, so their order is free; stage s run r (s >= 6, indices j of
// [64r, 64r + 64) in every group) needs only stage s-1 run r mod 2^(s-7).
// Running the large stages run by run, all stages that still have runs left
// advance their twiddle recurrences side by side instead of one after the
// other, which is what bounds the time at the spectrum job's size.
PELORIN_VECTOR_CLONES
void Stages(float* re, float* im, int32_t power, const float* cosTable, const float* sinTable,
            int32_t direction) {
  const int32_t n = int32_t(1) << power;
  TTwiddleChain chains[MaxPower];
  TTwiddleRun runs[MaxPower];
  for (int32_t s = 1; s < power; ++s) {
    chains[s].wc = cosTable[s];
    chains[s].ws = Single(static_cast<long double>(direction) * sinTable[s]);
  }
  const int32_t firstLarge = std::min<int32_t>(power, 6);
  NextRuns(chains, runs, 1, power, std::min<int32_t>(n / 2, Run));
  if (power > 1) SmallStage<2>(re, im, n, runs[1]);
  if (power > 2) SmallStage<4>(re, im, n, runs[2]);
  if (power > 3) SmallStage<8>(re, im, n, runs[3]);
  if (power > 4) SmallStage<16>(re, im, n, runs[4]);
  if (power > 5) SmallStage<32>(re, im, n, runs[5]);
  for (int32_t r = 0; r < n / 2 / Run; ++r) {
    const int32_t first = std::max(firstLarge, 6 + static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(r))));
    if (r > 0) NextRuns(chains, runs, first, power, Run);
    for (int32_t s = first; s < power; ++s) {
      const int32_t half = int32_t(1) << s;
      for (int32_t k = Run * r; k < n; k += 2 * half) Butterflies<Run>(re + k, im + k, half, runs[s]);
    }
  }
}

}  // namespace

TdspCustomFFT::TdspCustomFFT(TComponent* AOwner) : TComponent(AOwner) {
  try {
    SetPower(9);
  } catch (...) {
    ReleaseBlocks();
    throw;
  }
}

TdspCustomFFT::~TdspCustomFFT() { ReleaseBlocks(); }

void TdspCustomFFT::ReleaseBlocks() noexcept {
  FreeBuffers();
  ReleaseBlock(FBitReverseTable);
  ReleaseBlock(FSinTable);
  ReleaseBlock(FCosTable);
}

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
  FillWindowTable(FWindow, FWindowTable, FBufferSize);
}

void TdspCustomFFT::ClearBuffers() {
  std::fill_n(FRealIn, FBufferSize, 0.0f);
  std::fill_n(FImagIn, FBufferSize, 0.0f);
  std::fill_n(FRealOut, FBufferSize, 0.0f);
  std::fill_n(FImagOut, FBufferSize, 0.0f);
}

void TdspCustomFFT::FreeBuffers() {
  ReleaseBlock(FRealIn);
  ReleaseBlock(FImagIn);
  ReleaseBlock(FRealOut);
  ReleaseBlock(FImagOut);
  ReleaseBlock(FWindowTable);
}

void TdspCustomFFT::BuildBitReverseTable() {
  ReleaseBlock(FBitReverseTable);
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
  ReleaseBlock(FSinTable);
  FSinTable = TakeBlock<float>(FPower);
  ReleaseBlock(FCosTable);
  FCosTable = TakeBlock<float>(FPower);
  long double a = 1.0L;
  for (int32_t k = 0; k < FPower; ++k) {
    FCosTable[k] = static_cast<float>(std::cos(Pi / a));
    FSinTable[k] = static_cast<float>(std::sin(Pi / a));
    a *= 2.0L;
  }
}

void TdspCustomFFT::Transform(int32_t Direction) {
  CopyReversedFirstStage(FRealIn, FImagIn, FBitReverseTable, FRealOut, FImagOut, FBufferSize);
  Stages(FRealOut, FImagOut, FPower, FCosTable, FSinTable, Direction);
}

void TdspCustomFFT::ApplyWindow() {
  for (int32_t i = 0; i < FBufferSize; ++i) FRealIn[i] *= FWindowTable[i];
}

void TdspCustomFFT::Process() {
  if (FWindow != fwNone) ApplyWindow();
  Transform(1);
}

namespace {

// |re + i·im| · scale for count bins, written over re; scale is a power of two.
PELORIN_VECTOR_CLONES
void Magnitudes(float* re, const float* im, int32_t count, float scale) {
  float magnitude[Run];
  for (int32_t i0 = 0; i0 < count; i0 += Run) {
    const int32_t n = std::min(Run, count - i0);
    const float* __restrict x = re + i0;
    const float* __restrict y = im + i0;
    int redo = 0;
    for (int32_t k = 0; k < n; ++k) {
      const double m = std::sqrt(static_cast<double>(x[k]) * x[k] + static_cast<double>(y[k]) * y[k]) * scale;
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

void TdspCustomFFT::ComputeMagnitudes() { Magnitudes(FRealOut, FImagOut, FHalfSize, FInvHalfSize); }
