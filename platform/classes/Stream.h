// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte-stream base: a derived stream supplies read, write, 32-bit seek and
// 32-bit set size; the size query and the 64-bit set size and seek are the
// base's own and work through those.
//
//   class TMemory : public TStream { int32_t Read(void*, int32_t) override; ... };
//   stream.Seek(0, soFromBeginning);  stream.Read(buffer, 512);

#include <cstdint>

#include "platform/classes/SysUtils.h"

// Origins of the 32-bit Seek.
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

// Origins of the 64-bit Seek.
enum TSeekOrigin : uint16_t { soBeginning, soCurrent, soEnd };

// A value outside the range its destination can hold.
class ERangeError : public Exception {
public:
  ERangeError() : Exception("Range check error") {}
};

class TStream {
public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Size through Seek: to the end and back to where the position was.
  virtual int64_t GetSize();
  virtual void SetSize(int32_t NewSize) = 0;
  // Passes a size that fits in 32 bits on; raises ERangeError otherwise.
  virtual void SetSize(int64_t NewSize);
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int32_t Seek(int32_t Offset, uint16_t Origin) = 0;
  // Passes an offset that fits in 32 bits on; raises ERangeError otherwise.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin);
};
