// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Wave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Checks the PCM format record byte by byte and the position arithmetic of the wave streams.
// FillPcmFormat is tested on its derived fields: 16 bits and 2 channels give a block of 4 bytes,
// and 44100 of those make 176400 bytes per second. The stream tests use TProbeStream, which moves
// no data but records the counts that Read and Write pass down. Seek limits the position to the
// current DataSize, so a test that needs a position past the end seeks under a large Size and
// lowers it afterwards.
TEST(FillPcmFormat, Table) {
  struct Row {
    uint32_t rate;
    uint16_t bits, channels, blockAlign;
    uint32_t bytesPerSecond;
  } rows[] = {
      {44100, 16, 2, 4, 176400},
      {8000, 8, 1, 1, 8000},
      {96000, 32, 2, 8, 768000},
      {44100, 24, 2, 6, 264600},
  };
  for (const Row& r : rows) {
    WAVEFORMATEX f;
    std::memset(&f, 0xAB, sizeof f);  // every field must be written
    FillPcmFormat(f, r.rate, r.bits, r.channels);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, r.channels);
    EXPECT_EQ(f.nSamplesPerSec, r.rate);
    EXPECT_EQ(f.wBitsPerSample, r.bits);
    EXPECT_EQ(f.nBlockAlign, r.blockAlign) << r.rate << "/" << r.bits << "/" << r.channels;
    EXPECT_EQ(f.nAvgBytesPerSec, r.bytesPerSecond);
    EXPECT_EQ(f.cbSize, 0);
  }
}

// The record is compared as raw memory: 44100 is 0xAC44 and 176400 is 0x2B110, each stored low
// byte first. Padding between the fields would shift the bytes and fail the comparison.
TEST(FillPcmFormat, RecordIsLittleEndianWithoutGaps) {
  WAVEFORMATEX f;
  FillPcmFormat(f, 44100, 16, 2);
  const unsigned char expected[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&f, expected, sizeof expected), 0);
}

// A wave stream with a chosen DataSize that records what ReadData and
// WriteData were asked, and answers with what it was asked.
class TProbeStream : public TCustomWaveStream {
public:
  // May be changed between calls; -1 makes the stream unbounded.
  int32_t Size = 1000;
  std::vector<int32_t> Reads;
  std::vector<int32_t> Writes;

  int32_t DataSize() override { return Size; }
  int32_t ReadData(void*, int32_t Count) override {
    Reads.push_back(Count);
    return Count;
  }
  int32_t WriteData(const void*, int32_t Count) override {
    Writes.push_back(Count);
    return Count;
  }
  // Goes through Seek and is limited by Size, so Size must already allow p.
  void MoveTo(int32_t p) { Seek(p, soFromBeginning); }
};

// Read passes on the smaller of Count and what is left: at 900 of 1000, a request for 500 becomes
// 100. A Size of -1 lifts the limit.
TEST(WaveStream, ReadIsLimitedToDataSize) {
  struct Row {
    int32_t size, position, count, asked, positionAfter;
  } rows[] = {
      {1000, 900, 500, 100, 1000},
      {1000, 0, 10, 10, 10},
      {1000, 1000, 10, 0, 1000},
      {1000, 900, std::numeric_limits<int32_t>::max(), 100, 1000},  // no overflow past the limit
      {-1, 0, 500, 500, 500},  // not bounded: exactly Count
  };
  for (const Row& r : rows) {
    TProbeStream s;
    // Large enough for the seek to reach the position; the size under test is set after it.
    s.Size = std::max(r.size, r.position);
    s.MoveTo(r.position);
    s.Size = r.size;
    // One byte is enough for any count, because the probe never touches the buffer.
    char buffer[1] = {};
    EXPECT_EQ(s.Read(buffer, r.count), r.asked);
    ASSERT_EQ(s.Reads.size(), 1u);
    EXPECT_EQ(s.Reads[0], r.asked) << "size " << r.size << " position " << r.position;
    EXPECT_EQ(s.Position(), r.positionAfter);
  }
}

// From 1200 in a stream cut to 1000, the position first returns to 1000, which leaves 0 bytes.
// ReadData is still called, with a count of 0.
TEST(WaveStream, ReadBeyondTheEndFirstComesBackToIt) {
  TProbeStream s;
  s.Size = 2000;
  s.MoveTo(1200);
  s.Size = 1000;
  char buffer[1] = {};
  EXPECT_EQ(s.Read(buffer, 10), 0);
  EXPECT_EQ(s.Reads, std::vector<int32_t>{0});
  EXPECT_EQ(s.Position(), 1000);
}

// The position goes to the largest int32_t and then 2 further, which wraps to the smallest plus 1.
TEST(WaveStream, UnboundedReadCountsAndWrapsThePosition) {
  TProbeStream s;
  s.Size = -1;
  char buffer[1] = {};
  s.Read(buffer, std::numeric_limits<int32_t>::max());
  s.Read(buffer, 2);
  EXPECT_EQ(s.Reads, (std::vector<int32_t>{std::numeric_limits<int32_t>::max(), 2}));
  EXPECT_EQ(s.Position(), std::numeric_limits<int32_t>::min() + 1);
}

// With Size 1000 every result is held between 0 and 1000: 500 + 800 stops at 1000 and 500 - 800 at
// 0. From the end, the offset is added to Size, so -100 gives 900.
TEST(WaveStream, SeekTable) {
  struct Row {
    int32_t start, offset;
    uint16_t origin;
    int32_t result;
  } rows[] = {
      {0, -100, soFromEnd, 900},
      {500, -5, soFromBeginning, 0},
      {500, 300, soFromBeginning, 300},
      {500, 1500, soFromBeginning, 1000},
      {500, 200, soFromCurrent, 700},
      {500, 800, soFromCurrent, 1000},
      {500, -800, soFromCurrent, 0},
      {500, 12345, 3, 500},  // other origins only apply the limits
  };
  for (const Row& r : rows) {
    TProbeStream s;
    s.MoveTo(r.start);
    EXPECT_EQ(s.Seek(r.offset, r.origin), r.result) << r.start << " " << r.offset << " " << r.origin;
    EXPECT_EQ(s.Position(), r.result);
  }
}

TEST(WaveStream, OtherOriginReappliesTheLimitsToAnOutsidePosition) {
  TProbeStream s;
  s.Size = 2000;
  s.MoveTo(1500);
  s.Size = 1000;
  EXPECT_EQ(s.Seek(0, 3), 1000);
}

// The start is pulled back from 1500 to 1000, then all 300 bytes are passed on, so the position
// ends at 1300, past DataSize.
TEST(WaveStream, WriteIsNotLimitedButStartsAtMostAtTheEnd) {
  TProbeStream s;
  s.Size = 2000;
  s.MoveTo(1500);
  s.Size = 1000;
  char buffer[1] = {};
  EXPECT_EQ(s.Write(buffer, 300), 300);
  EXPECT_EQ(s.Writes, std::vector<int32_t>{300});
  EXPECT_EQ(s.Position(), 1300);
}

// Without a size only the lower limit is left. Seeking from the end still adds the offset to
// DataSize: -1 + 5 gives 4.
TEST(WaveStream, UnboundedStreamKeepsWriteAndSeekAtOrAboveZero) {
  TProbeStream s;
  s.Size = -1;
  char buffer[1] = {};
  s.Write(buffer, 40);
  EXPECT_EQ(s.Position(), 40);
  EXPECT_EQ(s.Seek(100, soFromCurrent), 140);
  EXPECT_EQ(s.Seek(-500, soFromCurrent), 0);
  EXPECT_EQ(s.Seek(5, soFromEnd), 4);
}

// The base class reports no data and no format, and its transfers move 0 bytes.
TEST(WaveStream, BaseOperations) {
  TCustomWaveStream s;
  char buffer[4];
  EXPECT_EQ(s.AvailableBytes(), -1);
  EXPECT_EQ(s.FormatRecordSize(), 0);
  EXPECT_EQ(s.DataSize(), -1);
  EXPECT_EQ(s.ReadData(buffer, 4), 0);
  EXPECT_EQ(s.WriteData(buffer, 4), 0);
  // Abstract operations are an error the caller can see, not a crash.
  EXPECT_THROW(s.FormatRecord(), EAbstractError);
  EXPECT_THROW(s.ResizeFormatRecord(18), EAbstractError);
  s.SetSize(int32_t{50});
  EXPECT_EQ(s.Position(), 0);
}

TEST(WaveStream2, OwnsAResizableFormatRecord) {
  TCustomWaveStream2 s;
  EXPECT_EQ(s.FormatRecord(), nullptr);
  EXPECT_EQ(s.FormatRecordSize(), 0);
  s.ResizeFormatRecord(18);
  ASSERT_NE(s.FormatRecord(), nullptr);
  EXPECT_EQ(s.FormatRecordSize(), 18);
  FillPcmFormat(*s.FormatRecord(), 44100, 16, 2);
  s.ResizeFormatRecord(40);  // contents kept
  EXPECT_EQ(s.FormatRecordSize(), 40);
  EXPECT_EQ(s.FormatRecord()->nAvgBytesPerSec, 176400u);
  // Shrinking keeps the leading bytes, and nChannels occupies bytes 2 and 3, so it is still inside
  // a record of 4.
  s.ResizeFormatRecord(4);
  EXPECT_EQ(s.FormatRecord()->nChannels, 2);
  // Size 0 frees the record and brings back the null pointer of a new stream.
  s.ResizeFormatRecord(0);
  EXPECT_EQ(s.FormatRecord(), nullptr);
  EXPECT_EQ(s.FormatRecordSize(), 0);
  EXPECT_THROW(s.ResizeFormatRecord(-1), ERangeError);
  s.ResizeFormatRecord(18);  // freed by the destructor (the leak check sees it)
}

}  // namespace
