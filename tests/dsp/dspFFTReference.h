#pragma once
// The transform and magnitudes evaluated plainly at extended precision, in the
// loop order that defines them: the yardstick the tests hold TdspFFT to, bit
// for bit. Its tables are built here, its bit reversal computed directly.
//
//   ReferenceSpectrum ref(10); ref.Transform(re, im); ref.Magnitudes();

#include <cmath>
#include <cstdint>
#include <numbers>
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

class ReferenceSpectrum {
public:
  explicit ReferenceSpectrum(int power)
      : FPower(power), FSize(1 << power), FCos(power), FSin(power), FRe(FSize), FIm(FSize) {
    long double a = 1.0L;
    for (int k = 0; k < power; ++k, a *= 2.0L) {
      FCos[k] = Single(std::cos(std::numbers::pi_v<long double> / a));
      FSin[k] = Single(std::sin(std::numbers::pi_v<long double> / a));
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
      float wr = 1.0f;
      float wi = 0.0f;
      for (int j = 0; j < half; ++j) {
        for (int k = j; k < FSize; k += span) {
          const int k2 = k + half;
          const float tr = Single(static_cast<long double>(wr) * FRe[k2] -
                                  static_cast<long double>(wi) * FIm[k2]);
          const float ti = Single(static_cast<long double>(wr) * FIm[k2] +
                                  static_cast<long double>(wi) * FRe[k2]);
          FRe[k2] = Single(static_cast<long double>(FRe[k]) - tr);
          FIm[k2] = Single(static_cast<long double>(FIm[k]) - ti);
          FRe[k] = Single(static_cast<long double>(FRe[k]) + tr);
          FIm[k] = Single(static_cast<long double>(FIm[k]) + ti);
        }
        const float nr =
            Single(static_cast<long double>(wr) * wc - static_cast<long double>(wi) * ws);
        const float ni =
            Single(static_cast<long double>(wi) * wc + static_cast<long double>(wr) * ws);
        wr = nr;
        wi = ni;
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
