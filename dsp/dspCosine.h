// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cosine transform of N + 1 real values (N = 2^Power, Power 5..15),
// Y[m] = (y[0] + (-1)^m y[N]) / 2 + sum over j = 1..N-1 of y[j] cos(pi j m / N):
// the real transform of 2N values that mirror themselves (x[2N - j] = x[j]),
// halved, for the cost of a real transform of N values and a pass either
// side of it. A spectrum's squared magnitudes (bins 0..N of a transform of
// 2N samples) give so twice the autocorrelation of its samples.
// Everything is allocated by the constructor; Process allocates nothing.
//
//   TdspCosineFFT cosine(11);             // 2049 values in, as many out
//   cosine.Process(norms, out, 860);      // the first 860 outputs

#include <cstdint>
#include <vector>

#include "dsp/dspRealFFT.h"

class TdspCosineFFT {
public:
  // Raises ERangeError for a Power outside TdspRealFFT's.
  explicit TdspCosineFFT(int32_t APower);

  int32_t Size() const noexcept { return FFFT.Size(); }

  // In: Size() + 1 values, only read. Out: the first Count outputs, Count
  // at most Size() + 1; may not overlap In.
  void Process(const float* In, float* Out, int32_t Count);

private:
  TdspRealFFT FFFT;
  std::vector<float> FSin, FCos;  // of pi j / N, j < N / 2
  std::vector<float> FFolded, FRe, FIm;
};
