// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transform and magnitudes evaluated plainly at extended precision, in the
// loop order that defines them: the yardstick the tests hold TdspFFT to, bit
// for bit. Its tables are built here, its bit reversal computed directly.
// Beside it, inputs crafted so that one product of a butterfly or one
// magnitude lands, in double, exactly halfway between two singles.
//
//   ReferenceSpectrum ref(10); ref.Transform(re, im); ref.Magnitudes();

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

// Rounds through memory: x87 registers would otherwise keep the extra bits.
inline float Single(long double v) {
  volatile float single = static_cast<float>(v);
  return single;
}

// One bin's magnitude scaled by 2/N, at extended precision.
inline float ExtendedMagnitude(float re, float im, long double scale) {
  return Single(std::sqrt(static_cast<long double>(re) * re + static_cast<long double>(im) * im) *
                scale);
}

// A bin (re, im) whose magnitude scaled by 0.5 lands, in double, exactly
// halfway between two singles, so that a plain double evaluation rounds it
// the other way: re + i·im and the extended-precision result.
struct THalfwayBin {
  float re = 0.0f;
  float im = 0.0f;
  float extended = 0.0f;
};

inline THalfwayBin FindHalfwayBin() {
  const double half = std::ldexp(1.0, -24);  // half a step of singles in [1, 2)
  for (float r = 1.0f; r < 2.0f; r = std::nextafter(r, 2.0f)) {
    const auto i0 = static_cast<float>(std::sqrt(2.0 * r * half + half * half));
    for (const float i : {std::nextafter(i0, 0.0f), i0, std::nextafter(i0, 1.0f)}) {
      const auto viaDouble = static_cast<float>(std::sqrt(double(r) * r + double(i) * i) * 0.5);
      const float viaExtended = ExtendedMagnitude(r, i, 0.5L);
      if (viaDouble != viaExtended) return {r, i, viaExtended};
    }
  }
  return {};
}

// A twiddle of the transform's recurrence: (wr, wi) advanced from (1, 0)
// by (wc, ws), each step rounded to single.
struct TTwiddle {
  float re = 1.0f;
  float im = 0.0f;
};

inline TTwiddle NextTwiddle(TTwiddle w, float wc, float ws) {
  return {Single(static_cast<long double>(w.re) * wc - static_cast<long double>(w.im) * ws),
          Single(static_cast<long double>(w.im) * wc + static_cast<long double>(w.re) * ws)};
}

// Entry k of the cosine and sine tables: cos(pi / 2^k), sin(pi / 2^k).
inline float StageCos(int k) {
  return Single(std::cos(std::numbers::pi_v<long double> / std::ldexp(1.0L, k)));
}
inline float StageSin(int k) {
  return Single(std::sin(std::numbers::pi_v<long double> / std::ldexp(1.0L, k)));
}

// Twiddle j of stage s, reached in j steps.
inline TTwiddle StageTwiddle(int s, int j) {
  TTwiddle w;
  for (int step = 0; step < j; ++step) w = NextTwiddle(w, StageCos(s), StageSin(s));
  return w;
}

class ReferenceSpectrum {
public:
  explicit ReferenceSpectrum(int power)
      : FPower(power), FSize(1 << power), FCos(power), FSin(power), FRe(FSize), FIm(FSize) {
    for (int k = 0; k < power; ++k) {
      FCos[k] = StageCos(k);
      FSin[k] = StageSin(k);
    }
  }

  void Transform(const float* realIn, const float* imagIn, int32_t direction = 1) {
    for (int i = 0; i < FSize; ++i) {
      int r = 0;
      for (int b = 0; b < FPower; ++b) r |= ((i >> b) & 1) << (FPower - 1 - b);
      FRe[i] = realIn[r];
      FIm[i] = imagIn[r];
    }
    for (int s = 0; s < FPower; ++s) {
      const int half = 1 << s;
      const int span = 2 * half;
      const float wc = FCos[s];
      const float ws = Single(static_cast<long double>(direction) * FSin[s]);
      TTwiddle w;
      for (int j = 0; j < half; ++j) {
        for (int k = j; k < FSize; k += span) {
          const int k2 = k + half;
          const float tr = Single(static_cast<long double>(w.re) * FRe[k2] -
                                  static_cast<long double>(w.im) * FIm[k2]);
          const float ti = Single(static_cast<long double>(w.re) * FIm[k2] +
                                  static_cast<long double>(w.im) * FRe[k2]);
          FRe[k2] = Single(static_cast<long double>(FRe[k]) - tr);
          FIm[k2] = Single(static_cast<long double>(FIm[k]) - ti);
          FRe[k] = Single(static_cast<long double>(FRe[k]) + tr);
          FIm[k] = Single(static_cast<long double>(FIm[k]) + ti);
        }
        w = NextTwiddle(w, wc, ws);
      }
    }
  }

  // Bins 0..N/2-1 of the last transform, scaled by 2/N.
  void Magnitudes() {
    for (int i = 0; i < FSize / 2; ++i) FRe[i] = ExtendedMagnitude(FRe[i], FIm[i], 2.0L / FSize);
  }

  const std::vector<float>& Real() const { return FRe; }
  const std::vector<float>& Imag() const { return FIm; }

private:
  int FPower;
  int FSize;
  std::vector<float> FCos, FSin, FRe, FIm;
};

// An input of 2^power points on which one butterfly product, evaluated in
// double (fused or not: both its products of singles are exact there),
// lands exactly on a point m halfway between two singles (subnormal ones if
// asked) without being m. Point 2^(power-1-stage) alone carries re + i·im:
// bit-reversed, it heads the second half of stage `stage`'s first block,
// which the stages before fill with copies of it, so that stage forms
// w_j·(re + i·im) for every j; re and im make the real part
// (wr·re − wi·im) or the imaginary part (wr·im + wi·re) at j the one.
// Extended precision lands beyond m, so that the singles differ (Beyond,
// JustBeyond: by at most half a step of extended precision more), or on m
// too, from within half a step but more than a quarter of one (JustShort).
// Found by search: one of the two products is drawn (for a subnormal
// result, the one with the larger part of the twiddle, near 2^-128), and
// the other solved for to bring the sum next to a point halfway between
// singles; found stays false if no draw gave a case. Stage 1, whose twiddle
// is a tiny real part and an imaginary part of exactly 1, and the twiddles
// with a zero part admit none; subnormal results need a twiddle with a part
// below about 2^-24, as at j = 2^(stage-1).
enum class THalfwaySide { Beyond, JustBeyond, JustShort };

struct THalfwayCase {
  int power = 0;
  int stage = 0;
  int j = 0;
  bool imaginary = false;
  bool subnormal = false;
  THalfwaySide side = THalfwaySide::Beyond;
};

struct THalfwayInput {
  int32_t index = 0;
  float re = 0.0f;
  float im = 0.0f;
  bool found = false;
};

inline THalfwayInput CraftHalfwayInput(const THalfwayCase& want) {
  THalfwayInput input{int32_t(1) << (want.power - 1 - want.stage)};
  const TTwiddle w = StageTwiddle(want.stage, want.j);
  // The product is c[0]·x[0] + c[1]·x[1].
  const float c[2] = {w.re, want.imaginary ? w.im : -w.im};
  if (c[0] == 0.0f || c[1] == 0.0f) return input;
  std::mt19937 rng(static_cast<unsigned>(want.power * 100000 + want.stage * 1000 + want.j * 2 +
                                          want.imaginary));
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-4, 4), step(-8, 8);
  for (int draw = 0; draw < (1 << 22) && !input.found; ++draw) {
    const int drawn = want.subnormal ? std::fabs(c[1]) > std::fabs(c[0]) : draw & 1;
    const int solved = 1 - drawn;
    float x[2];
    x[drawn] = std::ldexp(mantissa(rng), want.subnormal ? -128 : exponent(rng)) *
               (draw & 2 ? -1.0f : 1.0f);
    const double product = double(c[drawn]) * x[drawn];
    int e = 0;
    std::frexp(product, &e);
    // A step of the singles beside the product.
    const double ulp = std::max(std::ldexp(1.0, e - 24), std::ldexp(1.0, -149));
    const double halfway = (std::floor(product / ulp) + 0.5 + step(rng)) * ulp;
    x[solved] = static_cast<float>((halfway - product) / c[solved]);
    // The sum in double, what it misses of the exact sum (Knuth's sum of
    // two doubles), and half a step of extended precision there.
    const double p0 = double(c[0]) * x[0], p1 = double(c[1]) * x[1];
    const double d = p0 + p1;
    const double back = d - p0;
    const double miss = std::fabs((p0 - (d - back)) + (p1 - back));
    const double halfStep = std::ldexp(1.0, std::ilogb(d) - 64);
    const bool differ = static_cast<float>(d) !=
        Single(static_cast<long double>(c[0]) * x[0] + static_cast<long double>(c[1]) * x[1]);
    switch (want.side) {
      case THalfwaySide::Beyond: input.found = differ; break;
      case THalfwaySide::JustBeyond: input.found = differ && miss <= 2 * halfStep; break;
      case THalfwaySide::JustShort:
        input.found = d == halfway && !differ && miss < halfStep && 2 * miss > halfStep;
        break;
    }
    input.re = want.imaginary ? x[1] : x[0];
    input.im = want.imaginary ? x[0] : x[1];
  }
  return input;
}
