// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Vectors of singles and doubles in the compiler's vector extension, and the
// operations on them that the transforms and the estimators share: loads and
// stores at any alignment, one value in every lane, the shuffles (even and
// odd lanes, reversal, halves, rows to columns), complex lanes, and the
// strongest entry of a run. Every helper is inlined into its caller, so no
// vector crosses a call and one source serves each instruction set its
// caller is compiled for; where the processor has no vector unit they are
// plain scalar code.
//
//   using S = TLanes<4>::Singles;
//   Store(out, Load<S>(in) * Splat<S>(0.5f));

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// No vector crosses a call (see above), so the note on the vector calling
// convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#define PELORIN_INLINE [[gnu::always_inline]] inline

// Lanes singles, as many doubles, and as many lane indices for shuffles.
template <int Lanes>
struct TLanes;
template <>
struct TLanes<2> {
  typedef float Singles __attribute__((vector_size(8)));
  typedef double Doubles __attribute__((vector_size(16)));
  typedef int32_t Indices __attribute__((vector_size(8)));
};
template <>
struct TLanes<4> {
  typedef float Singles __attribute__((vector_size(16)));
  typedef double Doubles __attribute__((vector_size(32)));
  typedef int32_t Indices __attribute__((vector_size(16)));
};
template <>
struct TLanes<8> {
  typedef float Singles __attribute__((vector_size(32)));
  typedef double Doubles __attribute__((vector_size(64)));
  typedef int32_t Indices __attribute__((vector_size(32)));
};

// The type of one lane of V, and the number of lanes.
template <class V>
using TLane = std::remove_cvref_t<decltype(V{}[0])>;
template <class V>
constexpr int LaneCount = sizeof(V) / sizeof(TLane<V>);

template <class V>
PELORIN_INLINE V Load(const TLane<V>* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
PELORIN_INLINE void Store(TLane<V>* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// x in every lane, its sign included.
template <class V>
PELORIN_INLINE V Splat(TLane<V> x) {
  V v;
  for (int k = 0; k < LaneCount<V>; ++k) v[k] = x;
  return v;
}

// The shuffles below over the lane indices 0..Count-1.
template <int Count>
using TLaneIndices = std::make_integer_sequence<int, Count>;
template <class V, int... K>
PELORIN_INLINE V Reversed(const V& v, std::integer_sequence<int, K...>) {
  return __builtin_shufflevector(v, v, (LaneCount<V> - 1 - K)...);
}
template <class V, int... K>
PELORIN_INLINE V Even(const V& a, const V& b, std::integer_sequence<int, K...>) {
  return __builtin_shufflevector(a, b, (2 * K)...);
}
template <class V, int... K>
PELORIN_INLINE V Odd(const V& a, const V& b, std::integer_sequence<int, K...>) {
  return __builtin_shufflevector(a, b, (2 * K + 1)...);
}
template <int Half, class V, int... K>
PELORIN_INLINE auto HalfOf(const V& v, std::integer_sequence<int, K...>) {
  return __builtin_shufflevector(v, v, (Half * LaneCount<V> / 2 + K)...);
}

// The lanes in reverse order; the even and the odd lanes of a followed by
// b; the lower (Half 0) or the upper half of the lanes.
template <class V>
PELORIN_INLINE V Reversed(const V& v) {
  return Reversed(v, TLaneIndices<LaneCount<V>>{});
}
template <class V>
PELORIN_INLINE V Even(const V& a, const V& b) {
  return Even(a, b, TLaneIndices<LaneCount<V>>{});
}
template <class V>
PELORIN_INLINE V Odd(const V& a, const V& b) {
  return Odd(a, b, TLaneIndices<LaneCount<V>>{});
}
template <int Half, class V>
PELORIN_INLINE auto HalfOf(const V& v) {
  return HalfOf<Half>(v, TLaneIndices<LaneCount<V> / 2>{});
}

// The two rows of v become its two columns.
template <class V>
PELORIN_INLINE void Transpose(V (&v)[2]) {
  static_assert(LaneCount<V> == 2);
  using Index = TLanes<2>::Indices;
  const V t = __builtin_shuffle(v[0], v[1], Index{0, 2});
  v[1] = __builtin_shuffle(v[0], v[1], Index{1, 3});
  v[0] = t;
}

// The four rows of v become its four columns.
template <class V>
PELORIN_INLINE void Transpose(V (&v)[4]) {
  static_assert(LaneCount<V> == 4);
  using Index = TLanes<4>::Indices;
  const V t0 = __builtin_shuffle(v[0], v[1], Index{0, 4, 1, 5});
  const V t1 = __builtin_shuffle(v[0], v[1], Index{2, 6, 3, 7});
  const V t2 = __builtin_shuffle(v[2], v[3], Index{0, 4, 1, 5});
  const V t3 = __builtin_shuffle(v[2], v[3], Index{2, 6, 3, 7});
  v[0] = __builtin_shuffle(t0, t2, Index{0, 1, 4, 5});
  v[1] = __builtin_shuffle(t0, t2, Index{2, 3, 6, 7});
  v[2] = __builtin_shuffle(t1, t3, Index{0, 1, 4, 5});
  v[3] = __builtin_shuffle(t1, t3, Index{2, 3, 6, 7});
}

// The eight rows of v become its eight columns.
template <class V>
PELORIN_INLINE void Transpose(V (&v)[8]) {
  static_assert(LaneCount<V> == 8);
  using Index = TLanes<8>::Indices;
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

// Complex lanes, real and imaginary parts apart; the product is the plain
// one, in the lanes' precision.
template <class V>
struct TComplexLanes {
  V Re, Im;
};
template <class V>
PELORIN_INLINE TComplexLanes<V> LoadComplex(const TLane<V>* re, const TLane<V>* im, std::ptrdiff_t i) {
  return {Load<V>(re + i), Load<V>(im + i)};
}
template <class V>
PELORIN_INLINE void StoreComplex(TLane<V>* re, TLane<V>* im, std::ptrdiff_t i, const TComplexLanes<V>& x) {
  Store(re + i, x.Re);
  Store(im + i, x.Im);
}
template <class V>
PELORIN_INLINE TComplexLanes<V> operator+(const TComplexLanes<V>& a, const TComplexLanes<V>& b) {
  return {a.Re + b.Re, a.Im + b.Im};
}
template <class V>
PELORIN_INLINE TComplexLanes<V> operator-(const TComplexLanes<V>& a, const TComplexLanes<V>& b) {
  return {a.Re - b.Re, a.Im - b.Im};
}
template <class V>
PELORIN_INLINE TComplexLanes<V> operator*(const TComplexLanes<V>& a, const TComplexLanes<V>& b) {
  return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}

// Index of the first largest of p[from..to), to - from >= 4: each lane
// keeps its largest and where it first saw it.
inline int32_t Strongest(const float* p, int32_t from, int32_t to) {
  using S = TLanes<4>::Singles;
  using I = TLanes<4>::Indices;
  constexpr int32_t Lanes = 4;
  S top = Load<S>(p + from);
  I at = I{0, 1, 2, 3} + from, k = at;
  int32_t i = from + Lanes;
  for (; i + Lanes <= to; i += Lanes) {
    k += Lanes;
    const S x = Load<S>(p + i);
    const I larger = x > top;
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

// The sum of p[i] · q[i] for i < count, and of p[i], in double lanes of
// two (which every instruction set holds in one register): each of four
// sums adds every eighth term, and they are added last.
template <class TPair, class TOne>
PELORIN_INLINE double SumOfTerms(int32_t count, TPair pair, TOne one) {
  TLanes<2>::Doubles sum[4] = {};
  int32_t i = 0;
  for (; i + 8 <= count; i += 8)
    for (int k = 0; k < 4; ++k) sum[k] += pair(i + 2 * k);
  const TLanes<2>::Doubles all = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  double total = all[0] + all[1];
  for (; i < count; ++i) total += one(i);
  return total;
}
inline double Dot(const float* p, const float* q, int32_t count) {
  using S = TLanes<2>::Singles;
  using D = TLanes<2>::Doubles;
  return SumOfTerms(
      count,
      [p, q](int32_t i) { return __builtin_convertvector(Load<S>(p + i), D) * __builtin_convertvector(Load<S>(q + i), D); },
      [p, q](int32_t i) { return double(p[i]) * q[i]; });
}
inline double Sum(const float* p, int32_t count) {
  using S = TLanes<2>::Singles;
  using D = TLanes<2>::Doubles;
  return SumOfTerms(
      count, [p](int32_t i) { return __builtin_convertvector(Load<S>(p + i), D); }, [p](int32_t i) { return double(p[i]); });
}
