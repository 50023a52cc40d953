// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Radix-2 decimation-in-time FFT of N = 2^Power complex singles (N = 4..32768)
// with optional window weighting of the real input and a 2/N-scaled magnitude
// spectrum of the first half. Every expression is evaluated wider than single
// and rounded to single where it is stored: the results are, bit for bit,
// those of extended precision on every input. Every actual change of Power (or
// BufferSize) reallocates and zeroes the four signal buffers and the window
// table; the tables that depend on the size alone (bit-reverse order, cosine
// and sine per stage, every twiddle) are built on the first use of a size and
// shared by all instances of it for the rest of the run. Process and
// ComputeMagnitudes allocate nothing and evaluate no sine or cosine. One
// thread at a time per instance, any number of instances at once; a failed
// allocation raises EOutOfMemory and leaves the instance fit only for
// destruction.
//
//   TdspFFT fft(nullptr); fft.SetBufferSize(1024);
//   std::copy_n(samples, 1024, fft.RealIn()); fft.Process(); fft.ComputeMagnitudes();
//   // fft.RealOut()[0 .. fft.HalfSize() - 1] now holds the spectrum

#include <cstdint>

#include "dsp/dspFFTTables.h"
#include "dsp/dspWindow.h"
#include "platform/classes/Component.h"

using TdspFFTPower = uint8_t;  // 2..15

class TdspCustomFFT : public TComponent {
public:
  explicit TdspCustomFFT(TComponent* AOwner);
  ~TdspCustomFFT() override;

  // Weights RealIn in place unless Window is fwNone, then transforms
  // RealIn/ImagIn into RealOut/ImagOut with the exponent's sign positive.
  void Process();
  // Replaces RealOut[0 .. HalfSize-1] by |RealOut + i ImagOut| * 2/N.
  void ComputeMagnitudes();

  float* RealIn() const noexcept { return FRealIn.get(); }
  float* ImagIn() const noexcept { return FImagIn.get(); }
  float* RealOut() const noexcept { return FRealOut.get(); }
  float* ImagOut() const noexcept { return FImagOut.get(); }
  int32_t HalfSize() const noexcept { return FHalfSize; }
  float InvHalfSize() const noexcept { return FInvHalfSize; }
  const float* WindowTable() const noexcept { return FWindowTable.get(); }
  // Entry k = cos(pi / 2^k), sin(pi / 2^k) for k < Power, as singles.
  const float* CosTable() const noexcept;
  const float* SinTable() const noexcept;
  // Entry i = i with its Power low bits reversed.
  const int32_t* BitReverseTable() const noexcept;

protected:
  TdspFFTPower Power() const noexcept { return FPower; }
  void SetPower(TdspFFTPower Value);  // clamps to 2..15
  int32_t BufferSize() const noexcept { return FBufferSize; }
  void SetBufferSize(int32_t Value);  // largest power of two not above, 4..32768
  TdspWindow Window() const noexcept { return FWindow; }
  void SetWindow(TdspWindow Value);   // refills WindowTable even when equal

  // The forward transform, RealIn/ImagIn into RealOut/ImagOut; the shared
  // twiddles are those of the positive exponent, the only one in use.
  void Transform();
  void ApplyWindow();
  void ClearBuffers();
  void FreeBuffers();

private:
  TdspFFTPower FPower = 0;
  TdspWindow FWindow = fwNone;
  TdspBlock<float> FWindowTable;
  int32_t FBufferSize = 0;
  int32_t FHalfSize = 0;
  const TdspFFTTables* FTables = nullptr;
  float FInvHalfSize = 0.0f;
  TdspBlock<float> FRealIn;
  TdspBlock<float> FImagIn;
  TdspBlock<float> FRealOut;
  TdspBlock<float> FImagOut;
};

// The class to instantiate: publishes Power, BufferSize and Window.
class TdspFFT : public TdspCustomFFT {
public:
  using TdspCustomFFT::TdspCustomFFT;
  using TdspCustomFFT::Power;
  using TdspCustomFFT::SetPower;
  using TdspCustomFFT::BufferSize;
  using TdspCustomFFT::SetBufferSize;
  using TdspCustomFFT::Window;
  using TdspCustomFFT::SetWindow;
};
