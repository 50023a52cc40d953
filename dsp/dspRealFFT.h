// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transform of N = 2^Power real samples (Power 5..15) into its bins
// 0..N/2, X[k] = sum of x[n] e^(-2 pi i n k / N), unscaled, in single
// precision, for the estimators. The samples can be weighted on the way in
// (a window), and the bins' squared magnitudes come out beside them if
// asked. The tables of a size are built on its first use and shared with
// every other user of it for the rest of the run; Process allocates nothing,
// evaluates no sine or cosine and keeps no state, so one instance serves any
// number of threads, each with buffers of its own.
// An autocorrelation takes two calls: the squared magnitudes of a frame
// padded with zeros to N, mirrored into N entries (P[N - k] = P[k]), are
// transformed again; bin k's real part is then N times the frame's
// autocorrelation at lag k.
//
//   TdspRealFFT fft(12);                              // 4096 samples, 2049 bins
//   fft.Process(frame, window, re, im, norms);        // window and norms may be null

#include <cstdint>

struct TdspFFTKernels;

class TdspRealFFT {
public:
  static constexpr int32_t MinPower = 5;
  static constexpr int32_t MaxPower = 15;

  // Raises ERangeError for a Power outside MinPower..MaxPower, EOutOfMemory
  // when the size's tables cannot be built.
  explicit TdspRealFFT(int32_t APower);

  int32_t Power() const noexcept { return FPower; }
  int32_t Size() const noexcept { return int32_t(1) << FPower; }
  int32_t Bins() const noexcept { return Size() / 2 + 1; }

  // Samples: Size() entries, each times Weights[n] unless Weights is null.
  // Re and Im get Bins() entries, and Norms, unless it is null, Re² + Im².
  // Samples and Weights are only read, and may not overlap Re or Im.
  void Process(const float* Samples, const float* Weights, float* Re, float* Im,
               float* Norms) const;

private:
  int32_t FPower;
  const int32_t* FGroups = nullptr;
  const float* FTwiddles = nullptr;
  const TdspFFTKernels* FKernels = nullptr;
};
