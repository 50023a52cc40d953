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
    const long double scale = 2.0L / FSize;
    for (int i = 0; i < FSize / 2; ++i)
      FRe[i] = Single(std::sqrt(static_cast<long double>(FRe[i]) * FRe[i] +
                                static_cast<long double>(FIm[i]) * FIm[i]) *
                      scale);
  }

  const std::vector<float>& Real() const { return FRe; }
  const std::vector<float>& Imag() const { return FIm; }

private:
  int FPower;
  int FSize;
  std::vector<float> FCos, FSin, FRe, FIm;
};
