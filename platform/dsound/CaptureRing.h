// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture ring: one writer (the audio thread) fills it in place, wrapping
// at the end, and publishes how far it got with a release store; a reader
// takes that position with an acquire load and may read every byte behind it.
// Nothing locks, nothing waits and nothing allocates after construction. The
// writer never waits for the reader: a reader that falls a whole ring behind
// finds its bytes overwritten, even while it copies them, as with any capture
// ring. A reader that ends each read with EndRead, less than a ring behind,
// has its copying ordered before the writer's coming round to those bytes:
// the writer loads the count EndRead raises each time it takes Space().
//
//   CaptureRing ring(176400);               // zero-filled; Data() null if no memory
//   CaptureRing::Piece s = ring.Space();  fill(s.Data, n);  ring.Commit(n);   // audio thread
//   CaptureRing::Piece a, b;  ring.Pieces(offset, ring.Position() - offset, a, b);  copy;  ring.EndRead();

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

class CaptureRing {
public:
  struct Piece {
    uint8_t* Data;
    uint32_t Bytes;
  };

  // calloc leaves the zero pages to the kernel: the format probe creates many
  // one-second rings it never touches.
  explicit CaptureRing(uint32_t bytes)
      : FData(static_cast<uint8_t*>(std::calloc(bytes, 1))), FSize(FData ? bytes : 0) {}

  uint8_t* Data() const noexcept { return FData.get(); }
  uint32_t Size() const noexcept { return FSize; }

  // The byte offset one past the last complete byte, in [0, Size()).
  uint32_t Position() const noexcept { return FPosition.load(std::memory_order_acquire); }

  // Audio thread only: where the next bytes go, up to the ring's end.
  Piece Space() const noexcept {
    // Only the order matters, not the count: what the reader copied before
    // its last EndRead comes before whatever is written from here on.
    (void)FReadsEnded.load(std::memory_order_acquire);
    const uint32_t at = FPosition.load(std::memory_order_relaxed);
    return {FData.get() + at, FSize - at};
  }

  // Audio thread only: publishes bytes written into Space(), at most its size.
  void Commit(uint32_t bytes) noexcept {
    const uint32_t at = FPosition.load(std::memory_order_relaxed);
    FPosition.store((at + bytes) % FSize, std::memory_order_release);
  }

  // Reader: done copying the bytes it took, which the writer may now write over.
  void EndRead() noexcept { FReadsEnded.fetch_add(1, std::memory_order_release); }

  // The range [offset, offset + bytes) as one piece, or two when it wraps the
  // end of the ring (the second starts at the ring's start). False when the
  // range is empty or does not fit the ring.
  bool Pieces(uint32_t offset, uint32_t bytes, Piece& first, Piece& second) const noexcept {
    if (bytes == 0 || offset >= FSize || bytes > FSize) return false;
    const uint32_t head = std::min(bytes, FSize - offset);
    first = {FData.get() + offset, head};
    second = {head < bytes ? FData.get() : nullptr, bytes - head};
    return true;
  }

private:
  struct Free {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> FData;
  uint32_t FSize;
  std::atomic<uint32_t> FPosition{0};
  std::atomic<uint32_t> FReadsEnded{0};
};
