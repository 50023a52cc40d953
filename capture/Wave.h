// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every sound stream shares: the builder of the PCM format record
// (platform/windows/WaveFormat.h) and the wave stream bases.
// TCustomWaveStream maps the byte-stream read, write and seek onto seven wave
// operations (AvailableBytes, FormatRecord, FormatRecordSize, DataSize,
// ReadData, ResizeFormatRecord, WriteData); a DataSize below 0 means the
// sound is not bounded and reads go straight to ReadData. TCustomWaveStream2
// owns its format record.
//
//   WAVEFORMATEX f;  FillPcmFormat(f, 44100, 16, 2);   // block align 4, 176400 bytes/s
//   class TMyStream : public TCustomWaveStream2 { int32_t ReadData(void*, int32_t) override; };

#include <cstdint>

#include "platform/windows/WaveFormat.h"
#include "platform/classes/Stream.h"
#include "platform/classes/SysUtils.h"

// Fills every field: PCM tag, Channels, SampleRate, Bits, block align
// Channels * (Bits / 8) in 16 bits, average bytes per second block align *
// SampleRate in 32 bits, extra size 0.
void FillPcmFormat(WAVEFORMATEX& Record, uint32_t SampleRate, uint16_t Bits, uint16_t Channels);

class EWaveStreamError : public Exception {
public:
  using Exception::Exception;
};

class TCustomWaveStream : public TStream {
public:
  using TStream::Seek;
  using TStream::SetSize;

  // Does nothing: a wave stream's size is its DataSize.
  void SetSize(int32_t NewSize) override;
  // Limited to DataSize when it is not negative; advances Position.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Origin 0, 1, 2 (from the start, the position, DataSize); the result is
  // kept within 0 .. DataSize (only above 0 when DataSize is negative).
  int32_t Seek(int32_t Offset, uint16_t Origin) override;

  // Bytes readable now; -1: no count.
  virtual int32_t AvailableBytes();
  // Abstract here: raise EAbstractError.
  virtual WAVEFORMATEX* FormatRecord();
  virtual int32_t FormatRecordSize();
  // Total bytes of sound; negative: not bounded.
  virtual int32_t DataSize();
  virtual int32_t ReadData(void* Buffer, int32_t Count);
  virtual void ResizeFormatRecord(int32_t Size);
  virtual int32_t WriteData(const void* Buffer, int32_t Count);

  // Current byte position; additions wrap modulo 2^32.
  int32_t Position() const noexcept { return FPosition; }

private:
  int32_t FPosition = 0;
};

class TCustomWaveStream2 : public TCustomWaveStream {
public:
  TCustomWaveStream2() = default;
  ~TCustomWaveStream2() override;

  WAVEFORMATEX* FormatRecord() override;
  int32_t FormatRecordSize() override { return FFormatRecordSize; }
  // Gives the record Size bytes, keeping what fits (new bytes are not
  // cleared); 0 frees it. Raises ERangeError below 0, EOutOfMemory when the
  // heap is short (the old record then stays).
  void ResizeFormatRecord(int32_t Size) override;

private:
  unsigned char* FFormatRecord = nullptr;
  int32_t FFormatRecordSize = 0;
};
