// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFFTKernels.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>
#include <utility>

#include "dsp/dspLanes.h"

// Why double stands in for extended precision. A product of two singles is
// exact in both, so a butterfly's wr·re − wi·im is one exact sum x that each
// rounds once (to d in double, x' in extended) and then to single. Both
// roundings are monotone and leave every single, and every point halfway
// between two singles (25 bits at most), where it is. So where d is no such
// point, the halfway points h < d < h' around it enclose x, and x' too (x' =
// h' would make h' nearer x than d, yet no double is nearer and every double
// is an extended value): d and x' give the same single. Where d is a halfway
// point m, x' is m or lies beyond it on the side of e = x − d, beyond
// exactly when |e| exceeds half a step of extended precision at m, which is
// 2^-11 of half a double step; a tie stays on m, even in both formats.
// m + 2^11·e rounded to double makes the same choice, so a butterfly rounds
// that instead wherever it finds d halfway (HalfwayKey: the low 29 bits of d
// are 1 and 28 zeros). Among the subnormal singles the halfway points lie on
// a coarser grid, but rounding to single there is inexact and tiny, which
// raises the underflow flag, and a transform that raised it goes again at
// extended precision. Halfway doubles come about once in some 2^29 products
// of full-scale sound and often on quiet sound of few bits, mostly as exact
// sums, which need nothing. The magnitudes, a square root of such a sum,
// test for the same points and for results among the subnormal singles
// (MayRoundOtherwise) and recompute such bins at extended precision. The
// twiddles are computed at extended precision once per size. A sum of two
// singles rounds alike from any format of 50 bits or more, so it runs in
// single.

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
struct TExtended {};  // no vectors: the defining loop at extended precision

// Bytes in one vector register, and the doubles it holds: the lanes of
// every pass, so that no vector of doubles spans registers.
template <class Isa>
constexpr std::size_t RegisterBytes = std::is_same_v<Isa, TAvx512> ? 64
                                      : std::is_same_v<Isa, TAvx2> ? 32
                                                                     : 16;
template <class Isa>
constexpr int PassLanes = static_cast<int>(RegisterBytes<Isa> / sizeof(double));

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

// T lanes filling as many bytes as V, or one T where V is one value.
template <class T, class V, bool = std::is_arithmetic_v<V>>
struct TLanesLike {
  using Type = T;
};
template <class T, class V>
struct TLanesLike<T, V, false> {
  typedef T Type __attribute__((vector_size(sizeof(V))));
};
template <class T, class V>
using TLanesOf = typename TLanesLike<T, V>::Type;

// The low 29 bits of each double moved to the top: INT64_MIN exactly where
// they are 1 and 28 zeros, the doubles halfway between two normal singles.
template <class D>
PELORIN_INLINE TLanesOf<int64_t, D> HalfwayKey(const D& v) {
  if constexpr (std::is_arithmetic_v<D>)
    return std::bit_cast<int64_t>(v) << 35;
  else
    return (TLanesOf<int64_t, D>)v << 35;
}

// The low halves of the doubles of a and b, one register of doubles each,
// side by side in one register and shifted so that each is INT32_MIN exactly
// where its double lies halfway between two normal singles (as HalfwayKey).
// Within each 16 bytes come the low halves of two doubles of a, then of b:
// one shuffle of singles.
template <class F, int... K>
PELORIN_INLINE F LowHalves(const F& a, const F& b, std::integer_sequence<int, K...>) {
  return __builtin_shufflevector(
      a, b, (K % 4 < 2 ? K / 4 * 4 + K % 4 * 2 : LaneCount<F> + K / 4 * 4 + (K % 4 - 2) * 2)...);
}
template <class D>
PELORIN_INLINE auto HalfwayLanes(const D& a, const D& b) {
  using F = TLanesOf<float, D>;
  const F halves = LowHalves((F)a, (F)b, TLaneIndices<LaneCount<F>>{});
  return (TLanesOf<int32_t, D>)halves << 3;
}

// Whether some lane of v, one register of 32-bit lanes, is INT32_MIN: the
// one value whose magnitude keeps the sign.
template <class Isa, class W>
PELORIN_INLINE bool AnyLowest(const W& v) {
  static_assert(sizeof(W) == RegisterBytes<Isa>);
  bool any;
  W magnitude;
  if constexpr (std::is_same_v<Isa, TAvx512>) {
    uint16_t signs;
    asm("vpabsd %[v], %[magnitude]\n\tvpmovd2m %[magnitude], %[signs]\n\tkortestw %[signs], %[signs]"
        : [magnitude] "=&v"(magnitude), [signs] "=&k"(signs), "=@ccnz"(any)
        : [v] "v"(v));
  } else if constexpr (std::is_same_v<Isa, TAvx2>) {
    asm("vpabsd %[v], %[magnitude]\n\tvtestps %[magnitude], %[magnitude]"
        : [magnitude] "=&x"(magnitude), "=@ccnz"(any)
        : [v] "x"(v));
  } else {
    const W equal = v == Splat<W>(INT32_MIN);
    uint64_t words[2];
    std::memcpy(words, &equal, sizeof words);
    any = (words[0] | words[1]) != 0;
  }
  return any;
}

// Whether a double of a or of b lies halfway between two normal singles.
template <class Isa, class D>
PELORIN_INLINE bool EitherHalfway(const D& a, const D& b) {
  if constexpr (std::is_arithmetic_v<D>)
    return std::min(HalfwayKey(a), HalfwayKey(b)) == INT64_MIN;
  else
    return AnyLowest<Isa>(HalfwayLanes(a, b));
}

// The double that rounds to the extended-precision single of a + b, where
// s is a + b rounded to double: s itself, or s + 2^11·(a + b − s) where s
// lies halfway between two singles (see the top of this file). The error
// is Knuth's exact sum of two doubles.
template <class D>
PELORIN_INLINE D AsExtended(const D& a, const D& b, const D& s) {
  const D back = s - a;
  const D error = (a - (s - back)) + (b - back);
  return HalfwayKey(s) == INT64_MIN ? s + error * 2048.0 : s;
}

// One butterfly on singles S with the twiddle in doubles D: a + w·b and
// a − w·b, the products in double, tr and ti rounded to single as from
// extended precision. Where a product lies halfway between two singles,
// the products are formed again from b, by a conversion the compiler does
// not merge with the first, so that nothing of the first need stay in
// registers.
template <class Isa, class S, class D>
PELORIN_INLINE void Butterfly(S& ar, S& ai, S& br, S& bi, const D& wr, const D& wi) {
  if constexpr (std::is_same_v<Isa, TExtended>) {
    const long double r = br;
    const long double i = bi;
    Combine(ar, ai, br, bi, Single(wr * r - wi * i), Single(wr * i + wi * r));
  } else {
    const D r = Widen<Isa, D>(br);
    const D i = Widen<Isa, D>(bi);
    D xr = MulAdd<Isa, true>(wr, r, wi * i);
    D xi = MulAdd<Isa, false>(wr, i, wi * r);
    if (EitherHalfway<Isa>(xr, xi)) [[unlikely]] {
      const D r2 = Widen<TBase, D>(br);
      const D i2 = Widen<TBase, D>(bi);
      xr = AsExtended(wr * r2, -(wi * i2), xr);
      xi = AsExtended(wr * i2, wi * r2, xi);
    }
    Combine(ar, ai, br, bi, Narrow<S>(xr), Narrow<S>(xi));
  }
}

// The same with twiddle (1, 0): its products and differences are exact, so
// singles give the extended-precision result, signed zeros included.
template <class S>
PELORIN_INLINE void UnitButterfly(S& ar, S& ai, S& br, S& bi) {
  const S tr = br * 1.0f - bi * 0.0f;
  const S ti = bi * 1.0f + br * 0.0f;
  Combine(ar, ai, br, bi, tr, ti);
}

// The bit-reversed copy, then stage by stage: the transforms up to 32
// points, and any at extended precision.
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

// The bit-reversed copy with stages 0, 1 and 2, for 64 points or more. Group
// g of eight outputs holds inputs q + (n/8)·r in bit-reversed order of r,
// where g is q bit-reversed: Lanes consecutive q are read as vectors, one
// per r, their groups computed lane by lane, turned into groups Lanes rows
// at a time and stored.
template <class Isa, int Lanes = PassLanes<Isa>>
PELORIN_INLINE void FirstPass(const float* realIn, const float* imagIn, const int32_t* reverse,
                              const double* twiddles, int32_t n, float* re, float* im) {
  using S = typename TLanes<Lanes>::Singles;
  using D = typename TLanes<Lanes>::Doubles;
  const double* w1 = twiddles + StageOffset(1);
  const double* w2 = twiddles + StageOffset(2);
  const D w1r = Splat<D>(w1[1]), w1i = Splat<D>(w1[3]);
  const D w2r[4] = {{}, Splat<D>(w2[1]), Splat<D>(w2[2]), Splat<D>(w2[3])};
  const D w2i[4] = {{}, Splat<D>(w2[5]), Splat<D>(w2[6]), Splat<D>(w2[7])};
  const int32_t eighth = n / 8;
  constexpr int32_t Reversed[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int32_t q = 0; q < eighth; q += Lanes) {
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
    for (int r = 0; r < 8; r += Lanes) {
      S yr[Lanes];
      S yi[Lanes];
      for (int t = 0; t < Lanes; ++t) {
        yr[t] = xr[r + t];
        yi[t] = xi[r + t];
      }
      Transpose(yr);
      Transpose(yi);
      for (int t = 0; t < Lanes; ++t) {
        Store(re + reverse[q + t] + r, yr[t]);
        Store(im + reverse[q + t] + r, yi[t]);
      }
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
        const D wr = Load<D>(ar + k);
        const D wi = Load<D>(ai + k);
        for (int m = 0; m < Points; m += 2)
          Butterfly<Isa>(x[g][m], y[g][m], x[g][m + 1], y[g][m + 1], wr, wi);
      }
      if constexpr (Points == 4) {
        for (int g = 0; g < Groups; ++g) {
          const int32_t k = AcrossBlocks ? j : j + g * Lanes;
          for (int m = 0; m < 2; ++m) {
            Butterfly<Isa>(x[g][m], y[g][m], x[g][m + 2], y[g][m + 2],
                           Load<D>(br + m * h + k), Load<D>(bi + m * h + k));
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

// The whole transform; again at extended precision if a product rounded to
// single among the subnormal singles (see the top of this file). The flag
// is read and cleared by library calls, across which the compiler moves no
// load of the input and no store of the output; the caller's flag is kept.
template <class Isa>
PELORIN_INLINE void TransformWith(const float* realIn, const float* imagIn,
                                  const int32_t* reverse, const double* twiddles, int32_t power,
                                  float* re, float* im) {
  const bool callerRaised = std::fetestexcept(FE_UNDERFLOW);
  if (callerRaised) std::feclearexcept(FE_UNDERFLOW);
  if (power < 6) {
    SmallTransform<Isa>(realIn, imagIn, reverse, twiddles, power, re, im);
  } else {
    const int32_t n = int32_t(1) << power;
    FirstPass<Isa>(realIn, imagIn, reverse, twiddles, n, re, im);
    int32_t s = 3;
    for (; s + 1 < power; s += 2) PassAt<Isa, 4>(re, im, n, s, twiddles);
    if (s < power) PassAt<Isa, 2>(re, im, n, s, twiddles);
  }
  if (std::fetestexcept(FE_UNDERFLOW)) [[unlikely]]
    SmallTransform<TExtended>(realIn, imagIn, reverse, twiddles, power, re, im);
  else if (callerRaised)
    std::feraiseexcept(FE_UNDERFLOW);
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

// The real transform, as many lanes at a time as the instruction set's
// registers hold singles, up to eight (four in the stages whose blocks hold
// fewer); lane by lane the same steps, so every set gives the same bits.
// The 2^power samples are taken as Half = 2^(power - 1) complex points
// (even samples real, odd imaginary), transformed by radix-2 decimation in
// time, and split into the spectrum of the real samples; every step runs in
// single precision with twiddles rounded once from double.
template <class Isa>
constexpr int32_t RealLanes = std::is_same_v<Isa, TBase> ? 4 : 8;
template <int32_t Lanes>
using TReal = typename TLanes<Lanes>::Singles;
template <int32_t Lanes>
using TRealComplex = TComplexLanes<TReal<Lanes>>;

// Where the tables of FillRealFFTTables lie: the butterflies' twiddles of
// the stage of half-size h at [h, 2h), h >= 4, real parts then imaginary
// parts; then e^(-2 pi i k / N) for k = 0..Half/2, real parts then
// imaginary parts.
struct TRealTwiddles {
  const float* Re;
  const float* Im;
  const float* SplitRe;
  const float* SplitIm;
};
constexpr std::size_t RealSplitOffset(int32_t half) { return 2 * static_cast<std::size_t>(half); }
constexpr std::size_t RealSplitCount(int32_t half) { return static_cast<std::size_t>(half / 2 + 1); }

// Points n..n+Lanes-1, each weighted unless Weighted is false.
template <int32_t Lanes, bool Weighted>
PELORIN_INLINE TRealComplex<Lanes> RealPoints(const float* samples, const float* weights, int32_t n) {
  using S = TReal<Lanes>;
  S a = Load<S>(samples + 2 * n);
  S b = Load<S>(samples + 2 * n + Lanes);
  if constexpr (Weighted) {
    a *= Load<S>(weights + 2 * n);
    b *= Load<S>(weights + 2 * n + Lanes);
  }
  return {Even(a, b), Odd(a, b)};
}

// The four points of four consecutive m, in rows, stored at groups[m].
PELORIN_INLINE void StoreGroups(TReal<4> (&x)[4], TReal<4> (&y)[4], const int32_t* groups, float* re,
                                float* im) {
  Transpose(x);
  Transpose(y);
  for (int32_t l = 0; l < 4; ++l) StoreComplex(re, im, groups[l], TRealComplex<4>{x[l], y[l]});
}

// The points through the first two stages on their way into bit-reversed
// order: the four points at groups[m] = 4 rev(m), rev reversing the bits of
// m < Half/4, come from the points m, m + Half/2, m + Half/4 and
// m + 3 Half/4, and those stages need no multiplication. Lanes m at a time,
// Lanes <= Half/4.
template <int32_t Lanes, bool Weighted>
PELORIN_INLINE void RealFirstStagesWith(const float* samples, const float* weights, const int32_t* groups,
                                    int32_t half, float* re, float* im) {
  using C = TRealComplex<Lanes>;
  const int32_t quarter = half / 4;
  for (int32_t m = 0; m < quarter; m += Lanes) {
    const C p0 = RealPoints<Lanes, Weighted>(samples, weights, m);
    const C p1 = RealPoints<Lanes, Weighted>(samples, weights, m + 2 * quarter);
    const C p2 = RealPoints<Lanes, Weighted>(samples, weights, m + quarter);
    const C p3 = RealPoints<Lanes, Weighted>(samples, weights, m + 3 * quarter);
    const C r0 = p0 + p1, r1 = p0 - p1, r2 = p2 + p3, d = p2 - p3;
    const C r3 = {d.Im, -d.Re};  // times -i, the second stage's twiddle
    const C rows[4] = {r0 + r2, r1 + r3, r0 - r2, r1 - r3};
    if constexpr (Lanes == 4) {
      TReal<4> x[4] = {rows[0].Re, rows[1].Re, rows[2].Re, rows[3].Re};
      TReal<4> y[4] = {rows[0].Im, rows[1].Im, rows[2].Im, rows[3].Im};
      StoreGroups(x, y, groups + m, re, im);
    } else {
      TReal<4> x[4] = {HalfOf<0>(rows[0].Re), HalfOf<0>(rows[1].Re), HalfOf<0>(rows[2].Re),
                       HalfOf<0>(rows[3].Re)};
      TReal<4> y[4] = {HalfOf<0>(rows[0].Im), HalfOf<0>(rows[1].Im), HalfOf<0>(rows[2].Im),
                       HalfOf<0>(rows[3].Im)};
      StoreGroups(x, y, groups + m, re, im);
      TReal<4> u[4] = {HalfOf<1>(rows[0].Re), HalfOf<1>(rows[1].Re), HalfOf<1>(rows[2].Re),
                       HalfOf<1>(rows[3].Re)};
      TReal<4> v[4] = {HalfOf<1>(rows[0].Im), HalfOf<1>(rows[1].Im), HalfOf<1>(rows[2].Im),
                       HalfOf<1>(rows[3].Im)};
      StoreGroups(u, v, groups + m + 4, re, im);
    }
  }
}

template <int32_t Lanes>
PELORIN_INLINE void RealFirstStages(const float* samples, const float* weights, const int32_t* groups,
                                    int32_t half, float* re, float* im) {
  if (weights)
    RealFirstStagesWith<Lanes, true>(samples, weights, groups, half, re, im);
  else
    RealFirstStagesWith<Lanes, false>(samples, weights, groups, half, re, im);
}

// Stages h and 2h, each element loaded once for both: stage h over the four
// quarters of a group of 4h, stage 2h over its halves; Lanes butterflies at
// once, Lanes <= h.
template <int32_t Lanes>
PELORIN_INLINE void RealTwoStages(const TRealTwiddles& w, int32_t half, int32_t h, float* re,
                                  float* im) {
  using S = TReal<Lanes>;
  using C = TRealComplex<Lanes>;
  for (int32_t g = 0; g < half; g += 4 * h)
    for (int32_t j = 0; j < h; j += Lanes) {
      const int32_t a = g + j;
      const C w1 = LoadComplex<S>(w.Re + h, w.Im + h, j);
      const C x1 = LoadComplex<S>(re, im, a + h) * w1;
      const C x3 = LoadComplex<S>(re, im, a + 3 * h) * w1;
      const C x0 = LoadComplex<S>(re, im, a), x2 = LoadComplex<S>(re, im, a + 2 * h);
      const C y0 = x0 + x1, y1 = x0 - x1;
      const C y2 = (x2 + x3) * LoadComplex<S>(w.Re + 2 * h, w.Im + 2 * h, j);
      const C y3 = (x2 - x3) * LoadComplex<S>(w.Re + 3 * h, w.Im + 3 * h, j);
      StoreComplex(re, im, a, y0 + y2);
      StoreComplex(re, im, a + 2 * h, y0 - y2);
      StoreComplex(re, im, a + h, y1 + y3);
      StoreComplex(re, im, a + 3 * h, y1 - y3);
    }
}

// Stage h alone, Lanes butterflies at once, Lanes <= h.
template <int32_t Lanes>
PELORIN_INLINE void RealStage(const TRealTwiddles& w, int32_t half, int32_t h, float* re, float* im) {
  using S = TReal<Lanes>;
  using C = TRealComplex<Lanes>;
  for (int32_t g = 0; g < half; g += 2 * h)
    for (int32_t j = 0; j < h; j += Lanes) {
      const C x0 = LoadComplex<S>(re, im, g + j);
      const C x1 = LoadComplex<S>(re, im, g + j + h) * LoadComplex<S>(w.Re + h, w.Im + h, j);
      StoreComplex(re, im, g + j, x0 + x1);
      StoreComplex(re, im, g + j + h, x0 - x1);
    }
}

// The remaining stages from h = 4: two at a time while two remain.
template <int32_t Lanes>
PELORIN_INLINE void RealStages(const TRealTwiddles& w, int32_t half, float* re, float* im) {
  int32_t h = 4;
  for (; 2 * h < half; h *= 4) {
    if (h < Lanes)
      RealTwoStages<4>(w, half, h, re, im);
    else
      RealTwoStages<Lanes>(w, half, h, re, im);
  }
  for (; h < half; h *= 2) {
    if (h < Lanes)
      RealStage<4>(w, half, h, re, im);
    else
      RealStage<Lanes>(w, half, h, re, im);
  }
}

// The spectrum of the real samples from the transform Z of their pairs, in
// place: with W = e^(-2 pi i / N), X[k] = E + W^k O,
// E = (Z[k] + conj Z[Half-k]) / 2, O = (Z[k] - conj Z[Half-k]) / 2i, and
// X[Half-k] = conj(E - W^k O). Every step reads the bins it writes, k and
// Half-k, so none is overwritten before it is read. Lanes <= Half/2.
template <int32_t Lanes, bool WithNorms>
PELORIN_INLINE void RealSplit(const TRealTwiddles& w, int32_t half, float* re, float* im, float* norms) {
  using S = TReal<Lanes>;
  const float z0re = re[0], z0im = im[0];
  re[0] = z0re + z0im;
  im[0] = 0.0f;
  re[half] = z0re - z0im;
  im[half] = 0.0f;
  // Lanes k at once, Half-k in reversed lanes; the last run ends at
  // Half/2, which both halves write, the second last.
  const S oneHalf = Splat<S>(0.5f);
  for (int32_t k = 1; k <= half / 2; k += Lanes) {
    const int32_t mirror = half - k - (Lanes - 1);
    const S zr = Load<S>(re + k), zi = Load<S>(im + k);
    const S cr = Reversed(Load<S>(re + mirror)), ci = -Reversed(Load<S>(im + mirror));
    const S er = oneHalf * (zr + cr), ei = oneHalf * (zi + ci);
    const S orr = oneHalf * (zi - ci), oi = oneHalf * (cr - zr);
    const S wr = Load<S>(w.SplitRe + k), wi = Load<S>(w.SplitIm + k);
    const S tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    const S xr = er + tr, xi = ei + ti, yr = Reversed(er - tr), yi = Reversed(ti - ei);
    Store(re + k, xr);
    Store(im + k, xi);
    Store(re + mirror, yr);
    Store(im + mirror, yi);
    if constexpr (WithNorms) {
      Store(norms + k, xr * xr + xi * xi);
      Store(norms + mirror, yr * yr + yi * yi);
    }
  }
  if constexpr (WithNorms) {
    norms[0] = re[0] * re[0];
    norms[half] = re[half] * re[half];
  }
}

// The whole real transform.
template <class Isa>
PELORIN_INLINE void RealTransformWith(const float* samples, const float* weights, const int32_t* groups,
                                      const float* twiddles, int32_t power, float* re, float* im,
                                      float* norms) {
  constexpr int32_t Lanes = RealLanes<Isa>;
  const int32_t half = int32_t(1) << (power - 1);
  const float* split = twiddles + RealSplitOffset(half);
  const TRealTwiddles w = {twiddles, twiddles + half, split, split + RealSplitCount(half)};
  if (half / 4 < Lanes)
    RealFirstStages<4>(samples, weights, groups, half, re, im);
  else
    RealFirstStages<Lanes>(samples, weights, groups, half, re, im);
  RealStages<Lanes>(w, half, re, im);
  if (norms)
    RealSplit<Lanes, true>(w, half, re, im, norms);
  else
    RealSplit<Lanes, false>(w, half, re, im, norms);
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
[[gnu::target("avx512f,avx512vl,avx512dq")]] void RealTransform512(
    const float* samples, const float* weights, const int32_t* groups, const float* twiddles,
    int32_t power, float* re, float* im, float* norms) {
  RealTransformWith<TAvx512>(samples, weights, groups, twiddles, power, re, im, norms);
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
[[gnu::target("avx2,fma")]] void RealTransform256(const float* samples, const float* weights,
                                                  const int32_t* groups, const float* twiddles,
                                                  int32_t power, float* re, float* im,
                                                  float* norms) {
  RealTransformWith<TAvx2>(samples, weights, groups, twiddles, power, re, im, norms);
}
#endif

void TransformBase(const float* realIn, const float* imagIn, const int32_t* reverse,
                   const double* twiddles, int32_t power, float* re, float* im) {
  TransformWith<TBase>(realIn, imagIn, reverse, twiddles, power, re, im);
}
void MagnitudesBase(float* re, const float* im, int32_t count, float scale) {
  MagnitudesWith(re, im, count, scale);
}
void RealTransformBase(const float* samples, const float* weights, const int32_t* groups,
                       const float* twiddles, int32_t power, float* re, float* im, float* norms) {
  RealTransformWith<TBase>(samples, weights, groups, twiddles, power, re, im, norms);
}

struct TKernelList {
  TdspFFTKernels Sets[3];
  std::size_t Count = 0;

  TKernelList() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq"))
      Sets[Count++] = {"AVX-512", Transform512, Magnitudes512, RealTransform512};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
      Sets[Count++] = {"AVX2", Transform256, Magnitudes256, RealTransform256};
#endif
    Sets[Count++] = {"base", TransformBase, MagnitudesBase, RealTransformBase};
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

std::size_t RealFFTGroupCount(int32_t power) { return std::size_t(1) << (power - 3); }

std::size_t RealFFTTwiddleCount(int32_t power) {
  const int32_t half = int32_t(1) << (power - 1);
  return RealSplitOffset(half) + 2 * RealSplitCount(half);
}

void FillRealFFTTables(int32_t* groups, float* twiddles, int32_t power) {
  constexpr double Pi = std::numbers::pi;
  const int32_t half = int32_t(1) << (power - 1);
  const int bits = power - 3;
  for (int32_t m = 0; m < half / 4; ++m) {
    int32_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((m >> b) & 1) << (bits - 1 - b);
    groups[m] = 4 * r;
  }
  float* re = twiddles;
  float* im = twiddles + half;
  std::fill_n(re, 4, 0.0f);  // no stage of half-size below 4 reads its twiddles
  std::fill_n(im, 4, 0.0f);
  for (int32_t h = 4; h < half; h *= 2)
    for (int32_t j = 0; j < h; ++j) {
      re[h + j] = static_cast<float>(std::cos(Pi * j / h));
      im[h + j] = static_cast<float>(-std::sin(Pi * j / h));
    }
  float* splitRe = twiddles + RealSplitOffset(half);
  float* splitIm = splitRe + RealSplitCount(half);
  for (int32_t k = 0; k <= half / 2; ++k) {
    splitRe[k] = static_cast<float>(std::cos(2.0 * Pi * k / (2 * half)));
    splitIm[k] = static_cast<float>(-std::sin(2.0 * Pi * k / (2 * half)));
  }
}

std::span<const TdspFFTKernels> FFTKernels() {
  static const TKernelList list;
  return {list.Sets, list.Count};
}
