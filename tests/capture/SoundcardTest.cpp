// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Soundcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/capture/CaptureTesting.h"

namespace {

using namespace std::chrono_literals;

// Keeps a copy of every delivery; may raise after copying.
struct TReceiver {
  // One delivery as it arrived. The outer index of buffers is the channel and the inner one the
  // sample; the floats are copies, so a test can check them long after the callback returned.
  struct TDelivery {
    int32_t channels;
    int32_t samples;
    std::vector<std::vector<float>> buffers;
  };
  // In order of arrival. A push may reallocate the vector, so a reference to an element holds only
  // until the next delivery.
  std::vector<TDelivery> Deliveries;
  // Takes effect after the copy is stored, so a delivery that raises still counts in Deliveries.
  bool Raise = false;

  // Buffers holds one pointer per channel, each to SamplesPerChannel floats. The push comes before
  // the throw because the tests wait on the number of deliveries, also in the raising case.
  void Data(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
    TDelivery d{Channels, SamplesPerChannel, {}};
    for (int32_t c = 0; c < Channels; ++c) d.buffers.emplace_back(Buffers[c], Buffers[c] + SamplesPerChannel);
    Deliveries.push_back(std::move(d));
    if (Raise) throw std::runtime_error("receiver failed");
  }
  // Binds this very object, not a copy, so what arrives can be read from the receiver the test
  // holds.
  TdspCaptureDataEvent Handler() { return TdspCaptureDataEvent::Bind(this, &TReceiver::Data); }
};

// Stores v at byte offset at, low byte first, so at + 1 must lie inside ring. 1000 is 0x03E8 and
// gives E8 03; -11 is 0xFFF5 in two's complement and gives F5 FF.
void PutSample16(std::vector<unsigned char>& ring, std::size_t at, int16_t v) {
  ring[at] = static_cast<unsigned char>(v & 0xFF);
  ring[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// The receiver is a member of the fixture and the streams are locals of the test bodies, so the
// receiver outlives each stream that delivers to it.
class Conversion : public CaptureFixture {
protected:
  // Puts raw into the ring, moves the read position behind it and waits for
  // the delivery.
  void Deliver(TdspSoundCaptureStream& s, const std::vector<unsigned char>& raw, std::size_t expected) {
    TCaptureScript& script = Script();
    // The stream reads on from its own offset, so a second call has to put its bytes behind those
    // of the first. The copy does not wrap: raw must fit between this offset and the end of the
    // ring.
    uint32_t at = s.ReadOffset();
    std::memcpy(script.Ring.data() + at, raw.data(), raw.size());
    // Set only after the bytes are in place, since a poll may act on the new position as soon as
    // it sees it.
    script.Positions = {static_cast<uint32_t>(at + raw.size())};
    // expected is the total since the receiver was made, not the number of new deliveries: the
    // second call in a test passes 2.
    ASSERT_TRUE(ServeUntil([&] { return Receiver.Deliveries.size() == expected; }));
  }
  TReceiver Receiver;
};

// 20 ms at 44100 Hz are 882 frames, and with 2 channels of 2 bytes each that is 3528 bytes. The
// first checks also pin the format a new stream picks by itself.
TEST_F(Conversion, StereoDeliveryOf20MsSplitsLeftAndRight) {
  TdspSoundCaptureStream s;
  ASSERT_EQ(s.ChannelCount(), 2);
  EXPECT_EQ(s.SampleBits(), 16);
  EXPECT_EQ(s.SampleRate(), 44100);
  // 176400 bytes per second over 2 bytes per sample. The division by the channel count is left
  // out, so each channel has room for 88200 samples, although one second of stereo needs 44100.
  EXPECT_EQ(s.ChannelBufferLength(), 88200);
  // The 16-bit range of -32768 to 32767 thus becomes -0.5 to just under 0.5, not -1 to 1.
  EXPECT_EQ(s.SampleScale(), 1.0f / 65536);
  s.SetOnData(Receiver.Handler());
  s.Start();
  // One second of sound: 44100 frames of 4 bytes.
  EXPECT_EQ(s.RawBlockSize(), 176400);

  std::vector<unsigned char> raw(3528);
  for (int k = 0; k < 882; ++k) {
    // The left channel rises from -16000 to 16597 and the right one falls from 0 to -9691, both
    // within int16_t, so swapped channels or a shift by one sample cannot go unnoticed.
    PutSample16(raw, 4 * k, static_cast<int16_t>(k * 37 - 16000));
    PutSample16(raw, 4 * k + 2, static_cast<int16_t>(-11 * k));
  }
  Deliver(s, raw, 1);
  const TReceiver::TDelivery& d = Receiver.Deliveries[0];
  ASSERT_EQ(d.channels, 2);
  ASSERT_EQ(d.samples, 882);
  for (int k = 0; k < 882; ++k) {
    // Exact comparison is right here: a 16-bit integer fits a float without rounding, and dividing
    // by a power of two adds no error.
    ASSERT_EQ(d.buffers[0][k], static_cast<float>(k * 37 - 16000) / 65536) << k;
    ASSERT_EQ(d.buffers[1][k], static_cast<float>(-11 * k) / 65536) << k;
  }
  EXPECT_EQ(s.ReadOffset(), 3528u);
}

// One row of the table: raw goes into the ring as it stands, and the size of expected[0] is also
// the number of samples the delivery must announce.
struct ConversionCase {
  const char* name;
  int32_t channels, bits;
  std::vector<unsigned char> raw;
  std::vector<std::vector<float>> expected;  // per channel
};

// googletest finds this by argument-dependent lookup and prints the name of a failing row instead
// of dumping the struct.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Converts : public Conversion, public testing::WithParamInterface<ConversionCase> {};

// Each row selects its own format before Start, then delivers once from offset 0, so the final
// read offset equals the number of raw bytes.
TEST_P(Converts, RawBytesGiveTheseSamples) {
  const ConversionCase& c = GetParam();
  TdspSoundCaptureStream s;
  ASSERT_TRUE(s.SetFormat(c.channels, c.bits, 44100));
  s.SetOnData(Receiver.Handler());
  s.Start();
  Deliver(s, c.raw, 1);
  const TReceiver::TDelivery& d = Receiver.Deliveries[0];
  ASSERT_EQ(d.channels, c.channels);
  ASSERT_EQ(d.samples, static_cast<int32_t>(c.expected[0].size()));
  for (int32_t ch = 0; ch < c.channels; ++ch) EXPECT_EQ(d.buffers[ch], c.expected[ch]) << "channel " << ch;
  EXPECT_EQ(s.ReadOffset(), c.raw.size());  // a trailing partial frame is read too
}

// 16-bit samples are signed and divided by 65536: 00 80 is -32768 and gives -0.5. 8-bit samples
// are taken as unsigned and divided by 256, so 128 gives 0.5 and silence is not moved to 0. In the
// partial row, 10 bytes at 4 per frame give 2 frames, and the last two bytes appear in no channel.
// The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, Converts,
    testing::Values(
        ConversionCase{"Mono16FullScale", 1, 16, {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F}, {{-0.5f, 0.0f, 0.4999847412109375f}}},
        ConversionCase{"Stereo16Order", 2, 16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF},
                       {{-0.5f, 1.0f / 65536}, {0.4999847412109375f, -1.0f / 65536}}},
        ConversionCase{"Stereo16PartialFrameNotConverted", 2, 16, {0, 1, 0, 2, 0, 3, 0, 4, 9, 9},
                       {{256.0f / 65536, 768.0f / 65536}, {512.0f / 65536, 1024.0f / 65536}}},
        ConversionCase{"Mono8NotRecentred", 1, 8, {0, 128, 255}, {{0.0f, 0.5f, 0.99609375f}}},
        ConversionCase{"Stereo8Order", 2, 8, {0, 255, 128, 64}, {{0.0f, 0.5f}, {0.99609375f, 0.25f}}}),
    [](const testing::TestParamInfo<ConversionCase>& p) { return std::string(p.param.name); });

// One channel of 2 bytes makes a frame 2 bytes long, so 2000 bytes are 1000 samples. The last one,
// k = 999, holds 499 and shows that the conversion runs to the end.
TEST_F(Conversion, MonoDeliveryOf2000BytesGives1000Samples) {
  TdspSoundCaptureStream s;
  ASSERT_TRUE(s.SetFormat(1, 16, 44100));
  s.SetOnData(Receiver.Handler());
  s.Start();
  std::vector<unsigned char> raw(2000);
  for (int k = 0; k < 1000; ++k) PutSample16(raw, 2 * k, static_cast<int16_t>(k - 500));
  Deliver(s, raw, 1);
  ASSERT_EQ(Receiver.Deliveries[0].samples, 1000);
  EXPECT_EQ(Receiver.Deliveries[0].buffers[0][999], 499.0f / 65536);
}

// Raise stays set, so both deliveries throw. The second starts at offset 400 with bytes of 2, and
// its first sample is 0x0202 = 514; the bytes of the first would have given 0x0101 = 257.
TEST_F(Conversion, RaisingReceiverIsNotReportedAndTheNextDeliveryArrives) {
  TdspSoundCaptureStream s;
  s.SetOnData(Receiver.Handler());
  Receiver.Raise = true;
  s.Start();
  Deliver(s, std::vector<unsigned char>(400, 1), 1);
  Deliver(s, std::vector<unsigned char>(400, 2), 2);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(Receiver.Deliveries[1].buffers[0][0], 514.0f / 65536);
}

TEST_F(Conversion, WithoutReceiverDeliveriesAreStillReadAndConverted) {
  TdspSoundCaptureStream s;
  s.Start();
  std::memset(Script().Ring.data(), 0x40, 400);
  Script().Positions = {400};
  // No delivery can be counted without a receiver, so the read offset tells when the poll is done.
  ASSERT_TRUE(ServeUntil([&] { return s.ReadOffset() == 400; }));
  // 400 bytes are 100 stereo frames, so this is the last sample of the right channel.
  EXPECT_EQ(s.ChannelBuffers()[1][99], 0x4040 / 65536.0f);
  EXPECT_TRUE(Reports.empty());
}

// Two ways to capture without converting: no format was selected, or the selected one has 24-bit
// samples. In both the stream still reads the ring and moves its offset, but the receiver hears
// nothing.
TEST_F(Conversion, NoEventWhenNothingWasConverted) {
  struct Row {
    const char* name;
    TScriptedFormat only;     // what the device offers
    TScriptedFormat asked;    // what SetFormat asks for
    bool selected;
  } rows[] = {{"NoFormatSelected", {8000, 8, 1}, {44100, 16, 2}, false},
              {"TwentyFourBits", {44100, 24, 2}, {44100, 24, 2}, true}};
  for (const Row& r : rows) {
    Script().Reset();
    // Must precede the stream, whose constructor already looks for its default format among those
    // the device accepts.
    Script().AcceptOnly({r.only});
    TReceiver receiver;
    TdspSoundCaptureStream s;
    EXPECT_EQ(s.SetFormat(r.asked.Channels, r.asked.Bits, static_cast<int32_t>(r.asked.Rate)), r.selected);
    EXPECT_EQ(s.ChannelCount(), r.selected ? 2 : 0) << r.name;
    s.SetOnData(receiver.Handler());
    s.Start();  // in the first listed format
    // 120 bytes are whole frames in both rows: 120 of 1 byte, or 20 of 6 bytes.
    Script().Positions = {120};
    ASSERT_TRUE(ServeUntil([&] { return s.ReadOffset() == 120; })) << r.name;
    // The offset may move before an event would be served, so a late one gets time to show up.
    ServeFor(30ms);
    EXPECT_TRUE(receiver.Deliveries.empty()) << r.name;
    s.Stop();
  }
}

class Selection : public CaptureFixture {};

// A refused SetFormat must leave the former selection whole, down to the same buffer pointer.
// FormatIndex counts in the order of the accepted list, so 44100 Hz mono is 1 and 8000 Hz mono is
// 0.
TEST_F(Selection, FormatNotListedChangesNothing) {
  Script().AcceptOnly({{8000, 8, 1}, {44100, 16, 1}});
  TdspSoundCaptureStream s;
  EXPECT_EQ(s.ChannelCount(), 0);  // no 2 channels, 16 bits, 44100 Hz here
  EXPECT_EQ(s.ChannelBuffers(), nullptr);
  ASSERT_TRUE(s.SetFormat(1, 16, 44100));
  EXPECT_EQ(s.FormatIndex(), 1);
  // Kept to show that the refused call did not even allocate the buffers anew.
  float** buffers = s.ChannelBuffers();
  float scale = s.SampleScale();

  EXPECT_FALSE(s.SetFormat(2, 16, 44100));
  EXPECT_EQ(s.FormatIndex(), 1);
  EXPECT_EQ(s.ChannelCount(), 1);
  EXPECT_EQ(s.SampleBits(), 16);
  EXPECT_EQ(s.SampleRate(), 44100);
  EXPECT_EQ(s.SampleScale(), scale);
  EXPECT_EQ(s.ChannelBuffers(), buffers);

  ASSERT_TRUE(s.SetFormat(1, 8, 8000));
  EXPECT_EQ(s.FormatIndex(), 0);
  EXPECT_EQ(s.SampleScale(), 1.0f / 256);
  EXPECT_EQ(s.ChannelBufferLength(), 8000);
}

// The call counters tell a restart from a call that changes nothing: asking for the current format
// leaves one start, and the switch to mono adds one stop and one start.
TEST_F(Selection, SetFormatWhileCapturingRestartsInTheNewFormat) {
  TdspSoundCaptureStream s;
  TReceiver receiver;
  s.SetOnData(receiver.Handler());
  s.Start();
  ASSERT_TRUE(s.SetFormat(2, 16, 44100));  // the format in use: no restart
  EXPECT_EQ(Script().StartCalls, 1);

  ASSERT_TRUE(s.SetFormat(1, 16, 44100));
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(Script().StartCalls, 2);
  EXPECT_EQ(Script().StopCalls, 1);
  EXPECT_EQ(Script().RequestFormats.back(), (TScriptedFormat{44100, 16, 1}));
  // One second again, now 44100 frames of 2 bytes.
  EXPECT_EQ(s.RingSize(), 88200u);
  EXPECT_EQ(s.RawBlockSize(), 88200);
  std::vector<unsigned char> raw(200, 0);
  // Bytes 198 and 199 are sample 99, the last of 100 in mono. Read as stereo, the same 200 bytes
  // would give only 50 samples per channel.
  PutSample16(raw, 198, 1000);
  std::memcpy(Script().Ring.data(), raw.data(), raw.size());
  Script().Positions = {200};
  ASSERT_TRUE(ServeUntil([&] { return receiver.Deliveries.size() == 1; }));
  EXPECT_EQ(receiver.Deliveries[0].channels, 1);
  EXPECT_EQ(receiver.Deliveries[0].samples, 100);
  EXPECT_EQ(receiver.Deliveries[0].buffers[0][99], 1000.0f / 65536);
}

// SetFormatIndex changes the format the ring opens in but leaves the channel buffers as SetFormat
// sized them, so the conversion has to limit itself to the buffer length.
TEST_F(Selection, FormatIndexSetBehindSetFormatCannotOverrunTheBuffers) {
  Script().AcceptOnly({{8000, 8, 1}, {96000, 8, 2}});
  TdspSoundCaptureStream s;
  ASSERT_TRUE(s.SetFormat(1, 8, 8000));  // buffers for 8000 samples
  s.SetFormatIndex(1);                   // the ring opens in a far larger format
  TReceiver receiver;
  s.SetOnData(receiver.Handler());
  s.Start();
  ASSERT_EQ(s.RingSize(), 192000u);
  // 100000 bytes are 50000 frames of the ring's format, or 100000 samples in the format of the
  // buffers; either is far more than the 8000 that fit.
  Script().Positions = {100000};
  ASSERT_TRUE(ServeUntil([&] { return receiver.Deliveries.size() == 1; }));
  EXPECT_EQ(receiver.Deliveries[0].samples, s.ChannelBufferLength());
}

class Lifecycle : public CaptureFixture {};

// Only the Stop that follows a Start reaches the device, hence one stop call out of four. The raw
// block lives as long as the capture, the channel buffers as long as the selected format.
TEST_F(Lifecycle, StopTwiceOrBeforeStartDoesNothingVisible) {
  TdspSoundCaptureStream s;
  s.Stop();
  s.Stop();
  EXPECT_FALSE(s.Running());
  EXPECT_EQ(s.RawBlock(), nullptr);
  s.Start();
  s.Stop();
  s.Stop();
  EXPECT_EQ(s.RawBlock(), nullptr);
  EXPECT_EQ(Script().StopCalls, 1);
  EXPECT_NE(s.ChannelBuffers(), nullptr);  // channel buffers stay
}

TEST_F(Lifecycle, StartWhileCapturingRestartsWithAFreshBlock) {
  TdspSoundCaptureStream s;
  s.Start();
  std::memset(Script().Ring.data(), 0x7A, 800);
  Script().Positions = {800};
  ASSERT_TRUE(ServeUntil([&] { return s.ReadOffset() == 800; }));
  // Shows that the old block was really filled, without which the zeros checked below would prove
  // nothing.
  ASSERT_EQ(s.RawBlock()[0], 0x7A);

  s.Start();
  EXPECT_EQ(s.ReadOffset(), 0u);
  EXPECT_EQ(Script().StartCalls, 2);
  ASSERT_NE(s.RawBlock(), nullptr);
  for (int32_t i = 0; i < s.RawBlockSize(); ++i) ASSERT_EQ(s.RawBlock()[i], 0) << i;
}

// The refusal is set after the constructor, which needs no capture buffer; Start does, and must
// leave nothing half open when it throws.
TEST_F(Lifecycle, StartFailureReachesTheCallerWithoutABlock) {
  TdspSoundCaptureStream s;
  Script().RefuseBuffers = true;
  EXPECT_THROW(s.Start(), ESoundCaptureStreamError);
  EXPECT_EQ(s.RawBlock(), nullptr);
  EXPECT_FALSE(s.Running());
}

// Each Start puts the read offset back to 0, so the same position of 40 means new data in every
// round. The receiver is never cleared, so its count equals the round.
TEST_F(Lifecycle, StopAndStartRepeatedKeepDelivering) {
  TReceiver receiver;
  TdspSoundCaptureStream s;
  s.SetOnData(receiver.Handler());
  for (std::size_t round = 1; round <= 10; ++round) {
    s.Start();
    Script().Positions = {40};
    ASSERT_TRUE(ServeUntil([&] { return receiver.Deliveries.size() == round; })) << round;
    s.Stop();
    EXPECT_EQ(Script().LiveBuffers, 0);
  }
  EXPECT_EQ(Script().StartCalls, 10);
}

TEST_F(Lifecycle, StopWhileAPollWaitsDeliversItFirst) {
  TReceiver receiver;
  TdspSoundCaptureStream s;
  s.SetOnData(receiver.Handler());
  s.Start();
  Script().Positions = {40};
  Sleep(100);  // the poll is handed over and waits for the main thread
  {
    // The poll waits for the main thread while Stop, on that same thread, ends the polling. If
    // neither gave way the test would hang, so the watchdog bounds the wait.
    TWatchdog watchdog(10s);
    s.Stop();
  }
  ASSERT_EQ(receiver.Deliveries.size(), 1u);
  // 40 bytes at 4 per stereo frame.
  EXPECT_EQ(receiver.Deliveries[0].samples, 10);
  EXPECT_EQ(s.RawBlock(), nullptr);
}

// A receiver may stop, restart or switch the format from inside its own
// delivery, served by the main thread's ordinary serving.
TEST_F(Lifecycle, ReceiverActingFromInsideItsOwnDelivery) {
  enum TAction { SwitchFormat, StopIt, StartIt };
  struct TActing : TReceiver {
    TdspSoundCaptureStream* Stream = nullptr;
    TAction Action = StopIt;
    // Copies the samples first, since the action may release or replace what Buffers points to.
    // Only the first delivery acts; otherwise the one after a restart would restart the stream
    // again.
    void Act(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
      Data(Channels, SamplesPerChannel, Buffers);
      if (Deliveries.size() > 1) return;
      switch (Action) {
        case SwitchFormat: Stream->SetFormat(1, 16, 44100); break;
        case StopIt: Stream->Stop(); break;
        case StartIt: Stream->Start(); break;
      }
    }
  };
  const struct {
    const char* name;
    TAction action;
  } rows[] = {{"SwitchFormat", SwitchFormat}, {"Stop", StopIt}, {"Start", StartIt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Puts the call counters back to zero, so that each row can expect exact numbers.
    Script().Reset();
    TdspSoundCaptureStream s;
    TActing acting;
    acting.Stream = &s;
    acting.Action = row.action;
    s.SetOnData(TdspCaptureDataEvent::Bind(&acting, &TActing::Act));
    s.Start();
    Script().Positions = {40};
    {
      // The action runs inside the delivery that the poll is waiting for, so a Stop that waited
      // for that poll to finish would never return.
      TWatchdog watchdog(20s);
      ASSERT_TRUE(ServeUntil([&] { return acting.Deliveries.size() == 1; }));
    }
    const bool running = row.action != StopIt;
    EXPECT_EQ(s.Running(), running);
    EXPECT_EQ(s.Poller() != nullptr, running);
    EXPECT_EQ(s.RawBlock() != nullptr, running);
    // A format switch and a Start while capturing each stop once and start again, so they end with
    // two starts; a plain Stop leaves the first.
    EXPECT_EQ(Script().StopCalls, 1);
    EXPECT_EQ(Script().StartCalls, running ? 2 : 1);
    if (!running) {
      ServeFor(60ms);
      EXPECT_EQ(acting.Deliveries.size(), 1u);  // nothing polls any more
      continue;
    }
    EXPECT_EQ(s.ReadOffset(), 0u);
    // What is left of the interrupted poll must not write into the block of the new capture.
    for (int32_t i = 0; i < s.RawBlockSize(); ++i) ASSERT_EQ(s.RawBlock()[i], 0) << i;
    const int32_t channels = row.action == SwitchFormat ? 1 : 2;
    EXPECT_EQ(Script().RequestFormats.back(), (TScriptedFormat{44100, 16, static_cast<uint16_t>(channels)}));
    std::vector<unsigned char> raw(400, 0);
    // The last two bytes are sample 199 in mono, or the right half of frame 99 in stereo; both are
    // the final sample of the last channel.
    PutSample16(raw, 398, 1000);
    std::memcpy(Script().Ring.data(), raw.data(), raw.size());
    Script().Positions = {400};
    ASSERT_TRUE(ServeUntil([&] { return acting.Deliveries.size() == 2; }));
    const TReceiver::TDelivery& next = acting.Deliveries[1];
    ASSERT_EQ(next.channels, channels);
    ASSERT_EQ(next.samples, 400 / (2 * channels));
    EXPECT_EQ(next.buffers[channels - 1].back(), 1000.0f / 65536);
    {
      TWatchdog watchdog(20s);
      s.Stop();
    }
    EXPECT_EQ(Script().LiveBuffers, 0);
  }
}

// The inner block ends the stream while it is still capturing, before the counts are read. The
// receiver is declared first and so is destroyed after the stream.
TEST_F(Lifecycle, DestroyingACapturingStreamReleasesEverything) {
  {
    TReceiver receiver;
    TdspSoundCaptureStream s;
    s.SetOnData(receiver.Handler());
    s.Start();
    Script().Positions = {40};
    ServeFor(30ms);
  }
  EXPECT_EQ(Script().LiveBuffers, 0);
  EXPECT_EQ(Script().LiveDevices, 0);
}

}  // namespace
