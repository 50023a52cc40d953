// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transforms' loops over plain arrays, one set per instruction set:
// - TdspFFT's radix-2 transform, with its twiddles read from a table filled
//   once per size, and its magnitudes: bit for bit the single-precision
//   results of the transform's defining loop evaluated at extended precision
//   (see dspFFTKernels.cpp for where double stands in for it);
// - TdspRealFFT's transform of real samples, in single precision with
//   twiddles rounded once from double: the same bits from every set.
// Nothing here allocates; dspFFTTables keeps the tables of each size.
//
//   std::vector<double> w(FFTTwiddleCount(10)); FillFFTTwiddles(w.data(), cos, sin, 10);
//   FFTKernels()[0].Transform(realIn, imagIn, bitReverse, w.data(), 10, realOut, imagOut);

#include <cstddef>
#include <cstdint>
#include <span>

// Doubles the twiddles of a transform of 2^power points take.
std::size_t FFTTwiddleCount(int32_t power);

// The twiddles of every stage s < power as the transform's recurrence reaches
// them: from (1, 0), each the previous one times (cosTable[s], sinTable[s]),
// every step rounded to single.
void FillFFTTwiddles(double* twiddles, const float* cosTable, const float* sinTable,
                     int32_t power);

// The real transform's tables for 2^power samples, power 5..15: int32
// entries of the order in which the points enter, and singles of its
// twiddles (in double, rounded once).
std::size_t RealFFTGroupCount(int32_t power);
std::size_t RealFFTTwiddleCount(int32_t power);
void FillRealFFTTables(int32_t* groups, float* twiddles, int32_t power);

// The loops for one instruction set.
struct TdspFFTKernels {
  const char* Name;
  // The transform of 2^power points, power 2..15, exponent positive, from
  // realIn/imagIn (only read) into realOut/imagOut; bitReverse holds i with
  // its power low bits reversed, twiddles what FillFFTTwiddles wrote.
  void (*Transform)(const float* realIn, const float* imagIn, const int32_t* bitReverse,
                    const double* twiddles, int32_t power, float* realOut, float* imagOut);
  // re[i] = |re[i] + i·im[i]| · scale for i < count; scale is a power of two.
  void (*Magnitudes)(float* re, const float* im, int32_t count, float scale);
  // The real transform of N = 2^power samples, power 5..15, each times
  // weights[n] unless weights is null: bins X[k] = sum of x[n] e^(-2 pi i n k / N)
  // for k = 0..N/2 into re and im, and re² + im² into norms unless it is
  // null; groups and twiddles hold what FillRealFFTTables wrote. samples and
  // weights are only read, and may not overlap re or im.
  void (*RealTransform)(const float* samples, const float* weights, const int32_t* groups,
                        const float* twiddles, int32_t power, float* re, float* im,
                        float* norms);
};

// The sets this processor runs, the fastest first; TdspFFT and TdspRealFFT
// use that one.
std::span<const TdspFFTKernels> FFTKernels();
