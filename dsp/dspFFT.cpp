// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFFT.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

#include "dsp/dspFFTKernels.h"
#include "platform/classes/SysUtils.h"

namespace {

// Holds the signal buffers and window weights of one transform and leaves the arithmetic to the
// first kernel set listed for the processor. Setting the power rebuilds whatever depends on the
// size: buffers first, then the borrowed tables, then the weights. A caller then fills the inputs,
// runs Process and, if it wants a spectrum, ComputeMagnitudes, which overwrites the real output.
constexpr int32_t MaxPower = 15;

// The signal buffers and the window table each start at a place of their
// own within a 4 KB page. The transform reads rows 4 KB or more apart, all of
// which a cache set holds alike; rows of five blocks starting alike in the
// page would crowd into one set and outnumber its ways.
TdspBlock<float> TakeSignalBlock(std::size_t count, int place) {
  constexpr std::size_t Page = 4096;
  // Places 0 to 4 give 0, 832, 1664, 2496 and 3328, all distinct within the page and multiples of
  // 64.
  const std::size_t start = static_cast<std::size_t>(place) * 832;  // 13 lines apart
  void* block = ::operator new(sizeof(float) * count + Page, std::nothrow);
  if (!block) throw EOutOfMemory();
  // The unsigned difference may wrap, which is harmless as 4096 divides 2^64. A block 16 bytes
  // into its page needs 816 more to start at 832.
  const std::size_t offset = (start - reinterpret_cast<std::uintptr_t>(block)) % Page;
  return TdspBlock<float>(reinterpret_cast<float*>(static_cast<char*>(block) + offset),
                          TdspReleaseBlock{offset});
}

}  // namespace

// FPower is still 0, so this passes the equality test and allocates for 512 points.
TdspCustomFFT::TdspCustomFFT(TComponent* AOwner) : TComponent(AOwner) { SetPower(9); }

TdspCustomFFT::~TdspCustomFFT() = default;

const float* TdspCustomFFT::CosTable() const noexcept {
  return FTables ? FTables->Cos.get() : nullptr;
}

const float* TdspCustomFFT::SinTable() const noexcept {
  return FTables ? FTables->Sin.get() : nullptr;
}

const int32_t* TdspCustomFFT::BitReverseTable() const noexcept {
  return FTables ? FTables->BitReverse.get() : nullptr;
}

void TdspCustomFFT::SetPower(TdspFFTPower Value) {
  const TdspFFTPower p = std::clamp<TdspFFTPower>(Value, 2, MaxPower);
  if (p == FPower) return;
  FPower = p;
  FBufferSize = int32_t(1) << p;
  FHalfSize = FBufferSize / 2;
  FInvHalfSize = 1.0f / static_cast<float>(FHalfSize);
  // The old buffers go before the new ones are taken, so two sets never coexist.
  FreeBuffers();
  FTables = nullptr;
  const auto n = static_cast<std::size_t>(FBufferSize);
  FRealIn = TakeSignalBlock(n, 0);
  FImagIn = TakeSignalBlock(n, 1);
  FRealOut = TakeSignalBlock(n, 2);
  FImagOut = TakeSignalBlock(n, 3);
  FWindowTable = TakeSignalBlock(n, 4);
  ClearBuffers();
  FTables = &FFTTables(p);
  // Comes last because it fills the new table at the new size, keeping the chosen window.
  SetWindow(FWindow);
}

void TdspCustomFFT::SetBufferSize(int32_t Value) {
  if (Value == FBufferSize) return;
  // Catches negative values before the unsigned cast below would make them huge.
  if (Value < 4) {
    SetPower(2);
  } else {
    // For 1000, bit_width is 10, so the power is 9 and the size 512.
    const auto log2 = static_cast<int>(std::bit_width(static_cast<uint32_t>(Value))) - 1;
    SetPower(static_cast<TdspFFTPower>(std::min(MaxPower, log2)));
  }
}

void TdspCustomFFT::SetWindow(TdspWindow Value) {
  FWindow = Value;
  FillWindowTable(FWindow, FWindowTable.get(), FBufferSize);
}

void TdspCustomFFT::ClearBuffers() {
  for (float* buffer : {RealIn(), ImagIn(), RealOut(), ImagOut()})
    std::fill_n(buffer, FBufferSize, 0.0f);
}

void TdspCustomFFT::FreeBuffers() {
  FRealIn.reset();
  FImagIn.reset();
  FRealOut.reset();
  FImagOut.reset();
  FWindowTable.reset();
}

void TdspCustomFFT::Transform() {
  FFTKernels().front().Transform(RealIn(), ImagIn(), FTables->BitReverse.get(),
                                 FTables->Twiddles.get(), FPower, RealOut(), ImagOut());
}

void TdspCustomFFT::ApplyWindow() {
  // The input itself changes, so running Process again without refilling it applies the weights
  // twice.
  for (int32_t i = 0; i < FBufferSize; ++i) FRealIn[i] *= FWindowTable[i];
}

void TdspCustomFFT::Process() {
  if (FWindow != fwNone) ApplyWindow();
  Transform();
}

void TdspCustomFFT::ComputeMagnitudes() {
  // Needs a finished transform; a second call would take its own magnitudes as real parts.
  FFTKernels().front().Magnitudes(RealOut(), ImagOut(), FHalfSize, FInvHalfSize);
}
