#include "dsp/dspFFTKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Every function taking or returning a vector is inlined into the one
// entry point of its instruction set, so no vector crosses a call and the
// note on the vector calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Why double stands in for extended precision. A product of two singles is
// exact in both. Both round a sum of two such products, or its square root,
// monotonically and without moving any single or any point halfway between
// two singles; so the double, rounded to single, gives the extended-precision
// single unless it lies exactly halfway between two singles, or among the
// subnormal singles where those points sit lower (MayRoundOtherwise). That
// comes about once in about 2^29 inexact results. The magnitudes test for it
// and recompute such bins at extended precision. The twiddles are computed at
// extended precision once per size. The butterflies skip the test, which
// would double their cost: there such a product may differ in its last bit;
// the comparison with an extended-precision transform in the tests watches
// that it does not on ordinary signals. A sum of two singles rounds alike
// from any format of 50 bits or more, so it runs in single.

namespace {

// An extended value rounded to single. The C++ front end of g++ 12 knows only
// "fast" excess precision and may keep a single in an x87 register with its
// extra bits; a volatile store always yields a true single.
inline float Single(long double v) {
  volatile float single = static_cast<float>(v);
  return single;
}

// Stage s keeps its 2^s twiddles' real parts, then their imaginary parts,
// from this index on.
constexpr std::size_t StageOffset(int32_t s) { return (std::size_t(2) << s) - 2; }

// The instruction sets with an entry point of their own.
struct TBase {};    // SSE2, which every x86-64 processor has
struct TAvx2 {};    // AVX2 with fused multiply-add
struct TAvx512 {};  // AVX-512 F, VL and DQ

// Vectors of singles and of as many doubles, for the lane counts in use.
template <int Lanes>
struct TLanes;
template <>
struct TLanes<4> {
  typedef float Singles __attribute__((vector_size(16)));
  typedef double Doubles __attribute__((vector_size(32)));
};
template <>
struct TLanes<8> {
  typedef float Singles __attribute__((vector_size(32)));
  typedef double Doubles __attribute__((vector_size(64)));
};

// Singles per vector in the passes after the first.
template <class Isa>
constexpr int PassLanes = std::is_same_v<Isa, TAvx2> ? 4 : 8;

#define PELORIN_INLINE [[gnu::always_inline]] inline

template <class V>
PELORIN_INLINE V Load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
PELORIN_INLINE V LoadDoubles(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
PELORIN_INLINE void Store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// x in every lane, its sign included.
template <class V>
PELORIN_INLINE V Splat(double x) {
  V v;
  for (std::size_t k = 0; k < sizeof v / sizeof x; ++k) v[k] = x;
  return v;
}

// Where one instruction does the work (a register of eight doubles under
// AVX-512, of four under AVX2), it is written out: g++ 12 widens eight
// singles in four instructions and fuses nothing under -ffp-contract=off.
template <class Isa, class D>
constexpr bool OneRegister = (std::is_same_v<Isa, TAvx512> && sizeof(D) == 64) ||
                             (std::is_same_v<Isa, TAvx2> && sizeof(D) == 32);

// Singles to doubles, lane by lane; exact.
template <class Isa, class D, class S>
PELORIN_INLINE D Widen(const S& v) {
  if constexpr (std::is_arithmetic_v<S>) {
    return v;
  } else if constexpr (OneRegister<Isa, D>) {
    D d;
    asm("vcvtps2pd %1, %0" : "=v"(d) : "vm"(v));
    return d;
  } else {
    return __builtin_convertvector(v, D);
  }
}

// Doubles rounded to singles, lane by lane.
template <class S, class D>
PELORIN_INLINE S Narrow(const D& v) {
  if constexpr (std::is_arithmetic_v<D>)
    return static_cast<S>(v);
  else
    return __builtin_convertvector(v, S);
}

// a·b + c, or a·b − c, with a·b a product of two singles: exact in double,
// so fused or not the result is rounded once, to the same value.
template <class Isa, bool Subtract, class D>
PELORIN_INLINE D MulAdd(const D& a, const D& b, const D& c) {
  if constexpr (OneRegister<Isa, D>) {
    D r = c;
    if constexpr (Subtract)
      asm("vfmsub231pd %2, %1, %0" : "+v"(r) : "v"(a), "vm"(b));
    else
      asm("vfmadd231pd %2, %1, %0" : "+v"(r) : "v"(a), "vm"(b));
    return r;
  } else if constexpr (Subtract) {
    return a * b - c;
  } else {
    return a * b + c;
  }
}

// a + t and a − t over a and b: the second half of every butterfly.
template <class S>
PELORIN_INLINE void Combine(S& ar, S& ai, S& br, S& bi, const S& tr, const S& ti) {
  const S xr = ar;
  const S xi = ai;
  br = xr - tr;
  bi = xi - ti;
  ar = xr + tr;
  ai = xi + ti;
}

// One butterfly on singles S with the twiddle in doubles D: a + w·b and
// a − w·b, the products in double, tr and ti rounded to single.
template <class Isa, class S, class D>
PELORIN_INLINE void Butterfly(S& ar, S& ai, S& br, S& bi, const D& wr, const D& wi) {
  const D r = Widen<Isa, D>(br);
  const D i = Widen<Isa, D>(bi);
  const S tr = Narrow<S>(MulAdd<Isa, true>(wr, r, wi * i));
  const S ti = Narrow<S>(MulAdd<Isa, false>(wr, i, wi * r));
  Combine(ar, ai, br, bi, tr, ti);
}

// The same with twiddle (1, 0): its products and differences are exact, so
// singles give the extended-precision result, signed zeros included.
template <class S>
PELORIN_INLINE void UnitButterfly(S& ar, S& ai, S& br, S& bi) {
  const S tr = br * 1.0f - bi * 0.0f;
  const S ti = bi * 1.0f + br * 0.0f;
  Combine(ar, ai, br, bi, tr, ti);
}

// Up to 32 points: the bit-reversed copy, then stage by stage.
template <class Isa>
PELORIN_INLINE void SmallTransform(const float* realIn, const float* imagIn,
                                   const int32_t* reverse, const double* twiddles,
                                   int32_t power, float* re, float* im) {
  const int32_t n = int32_t(1) << power;
  for (int32_t i = 0; i < n; ++i) {
    re[i] = realIn[reverse[i]];
    im[i] = imagIn[reverse[i]];
  }
  for (int32_t s = 0; s < power; ++s) {
    const int32_t half = int32_t(1) << s;
    const double* wr = twiddles + StageOffset(s);
    const double* wi = wr + half;
    for (int32_t k = 0; k < n; k += 2 * half)
      for (int32_t j = 0; j < half; ++j)
        Butterfly<Isa>(re[k + j], im[k + j], re[k + half + j], im[k + half + j], wr[j], wi[j]);
  }
}

// The eight rows of v become its eight columns.
template <class V>
PELORIN_INLINE void Transpose8(V (&v)[8]) {
  typedef int32_t Index __attribute__((vector_size(32)));
  V t[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = __builtin_shuffle(v[k], v[k + 1], Index{0, 8, 1, 9, 4, 12, 5, 13});
    t[k + 1] = __builtin_shuffle(v[k], v[k + 1], Index{2, 10, 3, 11, 6, 14, 7, 15});
  }
  V u[8];
  for (int k = 0; k < 8; k += 4) {
    for (int m = 0; m < 2; ++m) {
      u[k + 2 * m] = __builtin_shuffle(t[k + m], t[k + 2 + m], Index{0, 1, 8, 9, 4, 5, 12, 13});
      u[k + 2 * m + 1] =
          __builtin_shuffle(t[k + m], t[k + 2 + m], Index{2, 3, 10, 11, 6, 7, 14, 15});
    }
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = __builtin_shuffle(u[k], u[k + 4], Index{0, 1, 2, 3, 8, 9, 10, 11});
    v[k + 4] = __builtin_shuffle(u[k], u[k + 4], Index{4, 5, 6, 7, 12, 13, 14, 15});
  }
}

// The bit-reversed copy with stages 0, 1 and 2, for 64 points or more. Group
// g of eight outputs holds inputs q + (n/8)·r in bit-reversed order of r,
// where g is q bit-reversed: eight consecutive q are read as vectors, their
// groups computed lane by lane, transposed and stored group by group.
template <class Isa>
PELORIN_INLINE void FirstPass(const float* realIn, const float* imagIn, const int32_t* reverse,
                              const double* twiddles, int32_t n, float* re, float* im) {
  using S = TLanes<8>::Singles;
  using D = TLanes<8>::Doubles;
  const double* w1 = twiddles + StageOffset(1);
  const double* w2 = twiddles + StageOffset(2);
  const D w1r = Splat<D>(w1[1]), w1i = Splat<D>(w1[3]);
  const D w2r[4] = {{}, Splat<D>(w2[1]), Splat<D>(w2[2]), Splat<D>(w2[3])};
  const D w2i[4] = {{}, Splat<D>(w2[5]), Splat<D>(w2[6]), Splat<D>(w2[7])};
  const int32_t eighth = n / 8;
  constexpr int32_t Reversed[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int32_t q = 0; q < eighth; q += 8) {
    S xr[8];
    S xi[8];
    for (int r = 0; r < 8; ++r) {
      xr[r] = Load<S>(realIn + Reversed[r] * eighth + q);
      xi[r] = Load<S>(imagIn + Reversed[r] * eighth + q);
    }
    for (int r = 0; r < 8; r += 2) UnitButterfly(xr[r], xi[r], xr[r + 1], xi[r + 1]);
    for (int r = 0; r < 8; r += 4) {
      UnitButterfly(xr[r], xi[r], xr[r + 2], xi[r + 2]);
      Butterfly<Isa>(xr[r + 1], xi[r + 1], xr[r + 3], xi[r + 3], w1r, w1i);
    }
    UnitButterfly(xr[0], xi[0], xr[4], xi[4]);
    for (int r = 1; r < 4; ++r)
      Butterfly<Isa>(xr[r], xi[r], xr[r + 4], xi[r + 4], w2r[r], w2i[r]);
    Transpose8(xr);
    Transpose8(xi);
    for (int t = 0; t < 8; ++t) {
      Store(re + reverse[q + t], xr[t]);
      Store(im + reverse[q + t], xi[t]);
    }
  }
}

// Stage s alone (Points 2), or stages s and s + 1 together (Points 4), on
// two vectors of Lanes consecutive j at once (or, where a block holds fewer
// j, on two blocks), interleaved so that the processor overlaps their
// chains. Of the four points j, j + h, j + 2h, j + 3h of a block of 4h,
// stage s pairs the first two and the last two with twiddle j, stage s + 1
// the first and third with twiddle j and the second and fourth with twiddle
// j + h.
template <class Isa, int Points, bool AcrossBlocks, int Lanes = PassLanes<Isa>>
PELORIN_INLINE void Pass(float* re, float* im, int32_t n, int32_t s, const double* twiddles) {
  using S = typename TLanes<Lanes>::Singles;
  using D = typename TLanes<Lanes>::Doubles;
  constexpr int Groups = 2;
  const int32_t h = int32_t(1) << s;
  const int32_t next = AcrossBlocks ? Points * h : Lanes;  // from one group to the other
  const double* ar = twiddles + StageOffset(s);
  const double* ai = ar + h;
  const double* br = twiddles + StageOffset(s + 1);
  const double* bi = br + 2 * h;
  for (int32_t base = 0; base < n; base += Groups * Points * h / (AcrossBlocks ? 1 : Groups)) {
    for (int32_t j = 0; j < h; j += AcrossBlocks ? Lanes : Groups * Lanes) {
      S x[Groups][Points];
      S y[Groups][Points];
      for (int g = 0; g < Groups; ++g) {
        for (int m = 0; m < Points; ++m) {
          x[g][m] = Load<S>(re + base + g * next + m * h + j);
          y[g][m] = Load<S>(im + base + g * next + m * h + j);
        }
      }
      for (int g = 0; g < Groups; ++g) {
        const int32_t k = AcrossBlocks ? j : j + g * Lanes;
        const D wr = LoadDoubles<D>(ar + k);
        const D wi = LoadDoubles<D>(ai + k);
        for (int m = 0; m < Points; m += 2)
          Butterfly<Isa>(x[g][m], y[g][m], x[g][m + 1], y[g][m + 1], wr, wi);
      }
      if constexpr (Points == 4) {
        for (int g = 0; g < Groups; ++g) {
          const int32_t k = AcrossBlocks ? j : j + g * Lanes;
          for (int m = 0; m < 2; ++m) {
            Butterfly<Isa>(x[g][m], y[g][m], x[g][m + 2], y[g][m + 2],
                           LoadDoubles<D>(br + m * h + k), LoadDoubles<D>(bi + m * h + k));
          }
        }
      }
      for (int g = 0; g < Groups; ++g) {
        for (int m = 0; m < Points; ++m) {
          Store(re + base + g * next + m * h + j, x[g][m]);
          Store(im + base + g * next + m * h + j, y[g][m]);
        }
      }
    }
  }
}

// One pass of Points over stage s.
template <class Isa, int Points>
PELORIN_INLINE void PassAt(float* re, float* im, int32_t n, int32_t s, const double* twiddles) {
  if ((int32_t(1) << s) >= 2 * PassLanes<Isa>)
    Pass<Isa, Points, false>(re, im, n, s, twiddles);
  else
    Pass<Isa, Points, true>(re, im, n, s, twiddles);
}

// The whole transform.
template <class Isa>
PELORIN_INLINE void TransformWith(const float* realIn, const float* imagIn,
                                  const int32_t* reverse, const double* twiddles, int32_t power,
                                  float* re, float* im) {
  if (power < 6) return SmallTransform<Isa>(realIn, imagIn, reverse, twiddles, power, re, im);
  const int32_t n = int32_t(1) << power;
  FirstPass<Isa>(realIn, imagIn, reverse, twiddles, n, re, im);
  int32_t s = 3;
  for (; s + 1 < power; s += 2) PassAt<Isa, 4>(re, im, n, s, twiddles);
  if (s < power) PassAt<Isa, 2>(re, im, n, s, twiddles);
}

// Branch-free so that the loop using it vectorises.
PELORIN_INLINE int MayRoundOtherwise(double v) {
  const auto low = static_cast<uint32_t>(std::bit_cast<uint64_t>(v));
  const int halfway = (low & 0x1FFFFFFFu) == 0x10000000u;
  const int subnormal = (std::fabs(v) < 0x1p-126) & (v != 0.0);
  return halfway | subnormal;
}

// Bins go in runs of this many; a run with a bin whose double may round
// otherwise goes again at extended precision.
constexpr int32_t Run = 64;

PELORIN_INLINE void MagnitudesWith(float* re, const float* im, int32_t count, float scale) {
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
                                        static_cast<long double>(y[k]) * y[k]) *
                              scale);
      }
    }
    std::copy_n(magnitude, n, re + i0);
  }
}

// One entry point per instruction set; which the processor offers is asked
// at run time, not by the loader, which ThreadSanitizer's runtime would not
// yet watch.
#if defined(__x86_64__)
[[gnu::target("avx512f,avx512vl,avx512dq")]] void Transform512(
    const float* realIn, const float* imagIn, const int32_t* reverse, const double* twiddles,
    int32_t power, float* re, float* im) {
  TransformWith<TAvx512>(realIn, imagIn, reverse, twiddles, power, re, im);
}
[[gnu::target("avx512f,avx512vl,avx512dq")]] void Magnitudes512(float* re, const float* im,
                                                                 int32_t count, float scale) {
  MagnitudesWith(re, im, count, scale);
}
[[gnu::target("avx2,fma")]] void Transform256(const float* realIn, const float* imagIn,
                                              const int32_t* reverse, const double* twiddles,
                                              int32_t power, float* re, float* im) {
  TransformWith<TAvx2>(realIn, imagIn, reverse, twiddles, power, re, im);
}
[[gnu::target("avx2,fma")]] void Magnitudes256(float* re, const float* im, int32_t count,
                                               float scale) {
  MagnitudesWith(re, im, count, scale);
}
#endif

void TransformBase(const float* realIn, const float* imagIn, const int32_t* reverse,
                   const double* twiddles, int32_t power, float* re, float* im) {
  TransformWith<TBase>(realIn, imagIn, reverse, twiddles, power, re, im);
}
void MagnitudesBase(float* re, const float* im, int32_t count, float scale) {
  MagnitudesWith(re, im, count, scale);
}

struct TKernelList {
  TdspFFTKernels Sets[3];
  std::size_t Count = 0;

  TKernelList() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq"))
      Sets[Count++] = {"AVX-512", Transform512, Magnitudes512};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
      Sets[Count++] = {"AVX2", Transform256, Magnitudes256};
#endif
    Sets[Count++] = {"base", TransformBase, MagnitudesBase};
  }
};

}  // namespace

std::size_t FFTTwiddleCount(int32_t power) { return StageOffset(power); }

void FillFFTTwiddles(double* twiddles, const float* cosTable, const float* sinTable,
                     int32_t power) {
  for (int32_t s = 0; s < power; ++s) {
    const int32_t half = int32_t(1) << s;
    double* re = twiddles + StageOffset(s);
    double* im = re + half;
    const long double wc = cosTable[s];
    const long double ws = sinTable[s];
    float wr = 1.0f;
    float wi = 0.0f;
    for (int32_t j = 0; j < half; ++j) {
      re[j] = wr;
      im[j] = wi;
      const float nr = Single(wr * wc - wi * ws);
      const float ni = Single(wi * wc + wr * ws);
      wr = nr;
      wi = ni;
    }
  }
}

std::span<const TdspFFTKernels> FFTKernels() {
  static const TKernelList list;
  return {list.Sets, list.Count};
}
