// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A stream over bytes in memory, supplying only what a derived stream must.
class TBytes : public TStream {
public:
  using TStream::Seek;
  using TStream::SetSize;
  std::vector<char> Data;
  int32_t Pos = 0;
  // Stays -1 until the 32-bit SetSize is called, which shows whether the wide form passed a size
  // on.
  int32_t LastSetSize = -1;

  void SetSize(int32_t NewSize) override { LastSetSize = NewSize; }
  int32_t Read(void* Buffer, int32_t Count) override {
    // Gives no more than what is left: with 300 bytes and Pos at 120, a request for 500 yields
    // 180, and at the end 0.
    int32_t n = std::clamp(static_cast<int32_t>(Data.size()) - Pos, 0, Count);
    std::memcpy(Buffer, Data.data() + Pos, static_cast<std::size_t>(n));
    Pos += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Seek(int32_t Offset, uint16_t Origin) override {
    int32_t base = Origin == soFromBeginning ? 0 : Origin == soFromCurrent ? Pos : static_cast<int32_t>(Data.size());
    Pos = base + Offset;
    return Pos;
  }
};

TEST(Stream, SizeComesFromSeekingAndKeepsThePosition) {
  TBytes s;
  s.Data.resize(300);
  s.Pos = 120;
  EXPECT_EQ(s.GetSize(), 300);
  EXPECT_EQ(s.Pos, 120);
}

TEST(Stream, WideFormsPassOnWhatFitsAndRefuseTheRest) {
  TBytes s;
  s.Data.resize(100);
  // From the end, 100 - 10 = 90; the next call adds 5 to that.
  EXPECT_EQ(s.Seek(int64_t{-10}, soEnd), 90);
  EXPECT_EQ(s.Seek(int64_t{5}, soCurrent), 95);
  s.SetSize(int64_t{4000});
  EXPECT_EQ(s.LastSetSize, 4000);
  // Cut to 32 bits this offset would become 0 and silently move to the start.
  EXPECT_THROW(s.Seek(int64_t{1} << 32, soBeginning), ERangeError);
  EXPECT_THROW(s.SetSize(int64_t{-1} << 40), ERangeError);
  // The refused calls must not reach the 32-bit overrides, so both values are still those of the
  // accepted calls.
  EXPECT_EQ(s.Pos, 95);
  EXPECT_EQ(s.LastSetSize, 4000);
}

}  // namespace
