#pragma once
// The loops of TdspFFT over plain arrays: the radix-2 transform with its
// twiddles read from a table filled once per size, and the magnitudes. Each
// gives, bit for bit, the single-precision results of the transform's
// defining loop evaluated at extended precision (see dspFFTKernels.cpp for
// where double stands in for it), on every instruction set it is built for.
// Nothing here allocates.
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
};

// The sets this processor runs, the fastest first; TdspFFT uses that one.
std::span<const TdspFFTKernels> FFTKernels();
