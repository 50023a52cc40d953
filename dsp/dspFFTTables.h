// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tables of each transform size that no signal changes: TdspFFT's
// (bit-reverse order, cosine and sine per stage, every twiddle) and
// TdspRealFFT's (see dspFFTKernels.h). Each kind
// is built on the first request for a size and kept, shared by every user of
// the size, for the rest of the run; requests are safe from any thread. A
// size whose tables cannot be built raises EOutOfMemory and keeps none, and
// the next request tries again. Blocks are taken with the non-throwing
// operator new, so a test can fail each in turn.
//
//   const TdspFFTTables& tables = FFTTables(10);   // tables.BitReverse.get(), ...

#include <cstddef>
#include <cstdint>
#include <memory>

// A raw heap block taken with the non-throwing operator new, released with
// operator delete when the handle is cleared or destroyed; what the handle
// points to may start Offset bytes into the block.
struct TdspReleaseBlock {
  std::size_t Offset = 0;
  void operator()(void* data) const noexcept {
    ::operator delete(static_cast<char*>(data) - Offset);
  }
};
template <class T>
using TdspBlock = std::unique_ptr<T[], TdspReleaseBlock>;

// TdspFFT's, power 2..15.
struct TdspFFTTables {
  TdspBlock<int32_t> BitReverse;  // i with its power low bits reversed
  TdspBlock<float> Sin;           // sin(pi / 2^k), k < power
  TdspBlock<float> Cos;           // cos(pi / 2^k)
  TdspBlock<double> Twiddles;     // what FillFFTTwiddles writes
};
const TdspFFTTables& FFTTables(int32_t power);

// TdspRealFFT's, power 5..15: what FillRealFFTTables writes.
struct TdspRealFFTTables {
  TdspBlock<int32_t> Groups;
  TdspBlock<float> Twiddles;
};
const TdspRealFFTTables& RealFFTTables(int32_t power);
