// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/CaptureRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Counting(size_t bytes, uint8_t from) {
  std::vector<uint8_t> v(bytes);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Writes as the capture thread does: in place, up to the ring's end at a time.
void Write(CaptureRing& ring, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const CaptureRing::Piece space = ring.Space();
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(space.Bytes, bytes.size() - done));
    std::copy_n(bytes.begin() + done, n, space.Data);
    ring.Commit(n);
    done += n;
  }
}

std::vector<uint8_t> Read(const CaptureRing& ring, uint32_t offset, uint32_t bytes) {
  CaptureRing::Piece a{}, b{};
  std::vector<uint8_t> out;
  if (!ring.Pieces(offset, bytes, a, b)) return out;
  out.assign(a.Data, a.Data + a.Bytes);
  if (b.Data) out.insert(out.end(), b.Data, b.Data + b.Bytes);
  return out;
}

TEST(CaptureRing, StartsZeroFilledAtPositionZero) {
  CaptureRing ring(1000);
  ASSERT_NE(ring.Data(), nullptr);
  EXPECT_EQ(ring.Position(), 0u);
  EXPECT_EQ(Read(ring, 0, 1000), std::vector<uint8_t>(1000, 0));
}

// Writes of various sizes, a ring's worth and more included, land where a
// byte-by-byte writer would put them, and the position follows modulo the ring.
TEST(CaptureRing, WritesWrapAtTheEnd) {
  struct Case {
    uint32_t before;  // bytes written first
    uint32_t bytes;   // the write under test
  };
  const Case cases[] = {{0, 10}, {90, 10}, {95, 10}, {0, 100}, {50, 100}, {30, 250}, {99, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << ", bytes " << c.bytes);
    CaptureRing ring(100);
    const auto first = Counting(c.before, 0);
    Write(ring, first);
    const auto data = Counting(c.bytes, 7);
    Write(ring, data);

    const uint32_t end = (c.before + c.bytes) % 100;
    EXPECT_EQ(ring.Position(), end);
    const uint32_t kept = std::min<uint32_t>(c.bytes, 100);
    const uint32_t start = (end + 100 - kept % 100) % 100;
    const std::vector<uint8_t> tail(data.end() - kept, data.end());
    EXPECT_EQ(Read(ring, start, kept), tail);
  }
}

TEST(CaptureRing, PiecesSplitOnlyWhereTheRangeWraps) {
  CaptureRing ring(176400);
  CaptureRing::Piece a{}, b{};
  ASSERT_TRUE(ring.Pieces(176200, 800, a, b));
  EXPECT_EQ(a.Data, ring.Data() + 176200);
  EXPECT_EQ(a.Bytes, 200u);
  EXPECT_EQ(b.Data, ring.Data());
  EXPECT_EQ(b.Bytes, 600u);

  ASSERT_TRUE(ring.Pieces(1000, 176400 - 1000, a, b));
  EXPECT_EQ(a.Bytes, 176400u - 1000);
  EXPECT_EQ(b.Data, nullptr);
  EXPECT_EQ(b.Bytes, 0u);

  EXPECT_FALSE(ring.Pieces(0, 0, a, b));
  EXPECT_FALSE(ring.Pieces(176400, 1, a, b));
  EXPECT_FALSE(ring.Pieces(0, 176401, a, b));
}

// A reader that keeps up sees every byte exactly once and in order, with the
// writer on its own thread as the audio callback is. The count that keeps the
// writer a ring ahead at most orders nothing: what the reader read comes
// before its being written over through the ring alone (EndRead).
TEST(CaptureRing, AReaderThatKeepsUpSeesEveryByteOnce) {
  constexpr uint32_t Size = 4096;
  constexpr size_t Total = 2'000'000;
  CaptureRing ring(Size);
  std::atomic<size_t> read{0};
  std::thread writer([&] {
    std::vector<uint8_t> block;
    size_t written = 0;
    while (written < Total) {
      const size_t n = std::min<size_t>(1 + written % 251, Total - written);
      // Stay under a full ring ahead of the reader, as a timely poll does.
      while (written + n - read.load(std::memory_order_relaxed) >= Size) std::this_thread::yield();
      block.resize(n);
      for (size_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>((written + i) % 253);
      Write(ring, block);
      written += n;
    }
  });
  size_t done = 0;
  uint32_t offset = 0;
  bool inOrder = true;
  while (done < Total) {
    const uint32_t end = ring.Position();
    const uint32_t bytes = (end + Size - offset) % Size;
    if (bytes == 0) {
      std::this_thread::yield();
      continue;
    }
    for (uint8_t v : Read(ring, offset, bytes)) inOrder = inOrder && v == (done++) % 253;
    offset = end;
    ring.EndRead();
    read.store(done, std::memory_order_relaxed);
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(done, Total);
}

}  // namespace
