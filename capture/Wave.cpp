// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Wave.h"

#include <cstdlib>

namespace {

// Position arithmetic wraps like the 32-bit registers it was defined on.
int32_t WrapAdd(int32_t a, int32_t b) {
  // Adding as unsigned gives the wrap a defined result where signed overflow has none: 2147483647
  // + 1 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void FillPcmFormat(WAVEFORMATEX& Record, uint32_t SampleRate, uint16_t Bits, uint16_t Channels) {
  Record.wFormatTag = WAVE_FORMAT_PCM;
  Record.nChannels = Channels;
  Record.nSamplesPerSec = SampleRate;
  Record.wBitsPerSample = Bits;
  // The division drops any remainder, so 12 bits count as one byte per sample.
  Record.nBlockAlign = static_cast<uint16_t>(Channels * (Bits / 8));
  Record.nAvgBytesPerSec = uint32_t{Record.nBlockAlign} * SampleRate;
  Record.cbSize = 0;
}

void TCustomWaveStream::SetSize(int32_t) {}

// With DataSize 100 and the position at 90, a Count of 20 is cut to 10 before ReadData sees it.
int32_t TCustomWaveStream::Read(void* Buffer, int32_t Count) {
  int32_t size = DataSize();
  if (size >= 0) {
    if (FPosition > size) FPosition = size;
    // Compared without overflow: a huge Count must not slip past the limit.
    if (int64_t{FPosition} + Count > size) Count = static_cast<int32_t>(int64_t{size} - FPosition);
  }
  int32_t n = ReadData(Buffer, Count);
  // Advances by what ReadData reports, not by Count, so after a short read the next one continues
  // where the data stopped.
  FPosition = WrapAdd(FPosition, n);
  return n;
}

// Only the position is held to DataSize here. Count goes to WriteData uncut, so a write may run
// past the present end.
int32_t TCustomWaveStream::Write(const void* Buffer, int32_t Count) {
  int32_t size = DataSize();
  if (size >= 0 && FPosition > size) FPosition = size;
  int32_t n = WriteData(Buffer, Count);
  FPosition = WrapAdd(FPosition, n);
  return n;
}

int32_t TCustomWaveStream::Seek(int32_t Offset, uint16_t Origin) {
  int32_t size = DataSize();
  switch (Origin) {
    case soFromBeginning: FPosition = Offset; break;
    case soFromCurrent: FPosition = WrapAdd(FPosition, Offset); break;
    case soFromEnd: FPosition = WrapAdd(size, Offset); break;
    // An unknown Origin moves nothing, but the limits below still apply.
    default: break;
  }
  // A sum that wrapped to a negative value also lands here and becomes 0.
  if (FPosition < 0) FPosition = 0;
  if (size >= 0 && FPosition > size) FPosition = size;
  return FPosition;
}

int32_t TCustomWaveStream::AvailableBytes() { return -1; }
WAVEFORMATEX* TCustomWaveStream::FormatRecord() { throw EAbstractError(); }
int32_t TCustomWaveStream::FormatRecordSize() { return 0; }
int32_t TCustomWaveStream::DataSize() { return -1; }
int32_t TCustomWaveStream::ReadData(void*, int32_t) { return 0; }
void TCustomWaveStream::ResizeFormatRecord(int32_t) { throw EAbstractError(); }
int32_t TCustomWaveStream::WriteData(const void*, int32_t) { return 0; }

// During destruction the call resolves to this class's own version, not to an override further
// down.
TCustomWaveStream2::~TCustomWaveStream2() { ResizeFormatRecord(0); }

WAVEFORMATEX* TCustomWaveStream2::FormatRecord() {
  // Null until the first resize; a later resize may move the block, so earlier pointers must not
  // be kept.
  return reinterpret_cast<WAVEFORMATEX*>(FFormatRecord);
}

void TCustomWaveStream2::ResizeFormatRecord(int32_t Size) {
  if (Size < 0) throw ERangeError();
  if (Size == 0) {
    std::free(FFormatRecord);
    FFormatRecord = nullptr;
  } else {
    // The result is held apart so that a failure leaves the old block owned and its size
    // unchanged.
    void* grown = std::realloc(FFormatRecord, static_cast<std::size_t>(Size));
    if (grown == nullptr) throw EOutOfMemory();
    FFormatRecord = static_cast<unsigned char*>(grown);
  }
  FFormatRecordSize = Size;
}
