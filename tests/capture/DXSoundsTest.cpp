// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DXSounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/capture/CaptureTesting.h"
#include "tests/platform/ProcessTimes.h"
#include "tests/platform/Retried.h"

namespace {

using namespace std::chrono_literals;

// A block handler that reads what waits, and may raise.
struct TBlockCounter {
  int Blocks = 0;
  bool Raise = false;
  // Counts before it raises, so a failed delivery counts too. It asks for exactly the bytes that
  // wait, so the read has nothing to wait for.
  void Block(TSoundCaptureStream* s) {
    ++Blocks;
    if (Raise) throw ESoundCaptureStreamError("handler failed");
    std::vector<char> bytes(static_cast<std::size_t>(s->AvailableBytes()));
    s->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // The event points to this counter. The tests declare the counter before the stream, so that it
  // is destroyed after it.
  TSoundCaptureBlockEvent Handler() { return TSoundCaptureBlockEvent::Bind(this, &TBlockCounter::Block); }
};

class SoundCapture : public CaptureFixture {};

// Seven rates, four depths and two channel counts make the 56 requests; the nested loops walk them
// in the expected order, with the channels changing fastest.
TEST_F(SoundCapture, ProbeAsksForEveryFormatInOrderAndKeepsTheAccepted) {
  TSoundCaptureStream s(nullptr);
  const TCaptureScript& script = Script();
  ASSERT_EQ(script.RequestFormats.size(), 56u);
  std::size_t i = 0;
  for (uint32_t rate : {8000u, 11025u, 22050u, 33075u, 44100u, 48000u, 96000u}) {
    for (uint16_t bits : {8, 16, 24, 32}) {
      for (uint16_t channels : {1, 2}) {
        EXPECT_EQ(script.RequestFormats[i], (TScriptedFormat{rate, bits, channels})) << i;
        const DSCBUFFERDESC& d = script.Requests[i];
        EXPECT_EQ(d.dwSize, 20u);
        EXPECT_EQ(d.dwFlags, 0u);
        EXPECT_EQ(d.dwReserved, 0u);
        EXPECT_EQ(d.dwBufferBytes, rate * channels * (bits / 8u));  // one second
        ++i;
      }
    }
  }
  EXPECT_EQ(script.LiveBuffers, 0);  // probe buffers are released at once
  ASSERT_EQ(s.Formats()->Count(), 56);
  // Each rate takes eight entries. 44100 is the fifth rate, so its entries start at 32; 16 bits
  // adds 2 and stereo adds 1, which gives 35.
  TSoundCaptureFormat* f = s.Formats()->Items(35);
  EXPECT_EQ(f->SampleRate(), 44100);
  EXPECT_EQ(f->SampleBits(), 16);
  EXPECT_EQ(f->ChannelCount(), 2);
  EXPECT_EQ(s.BufferMilliseconds(), 1000);
  EXPECT_EQ(s.FormatIndex(), 0);
  EXPECT_FALSE(s.Running());
}

TEST_F(SoundCapture, DeviceTakingOnly44100Hz16BitsListsMonoThenStereo) {
  // Stereo is named first here, so that the order of the list can be seen to come from the probing
  // and not from the script.
  Script().AcceptOnly({{44100, 16, 2}, {44100, 16, 1}});
  TSoundCaptureStream s(nullptr);
  ASSERT_EQ(s.Formats()->Count(), 2);
  EXPECT_EQ(s.Formats()->Items(0)->ChannelCount(), 1);
  EXPECT_EQ(s.Formats()->Items(1)->ChannelCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.Formats()->Items(i)->SampleRate(), 44100);
    EXPECT_EQ(s.Formats()->Items(i)->SampleBits(), 16);
  }
}

TEST_F(SoundCapture, RingHoldsOneSecondOfTheChosenFormat) {
  Script().AcceptOnly({{8000, 8, 1}, {44100, 16, 2}, {96000, 32, 2}});
  TSoundCaptureStream s(nullptr);
  // Rate times channels times bytes per sample: 8000 * 1 * 1, 44100 * 2 * 2 and 96000 * 2 * 4.
  const uint32_t expected[] = {8000, 176400, 768000};
  for (int32_t i = 0; i < 3; ++i) {
    s.SetFormatIndex(i);
    s.BeginCapture();
    EXPECT_EQ(s.RingSize(), expected[i]);
    // The probing has filled Requests already, so the ring's own request is the last one.
    const DSCBUFFERDESC& d = Script().Requests.back();
    EXPECT_EQ(d.dwSize, 20u);
    EXPECT_EQ(d.dwBufferBytes, expected[i]);
    EXPECT_EQ(d.lpwfxFormat, s.FormatRecord());
    EXPECT_EQ(s.FormatRecordSize(), 18);
    EXPECT_EQ(s.FormatRecord()->nAvgBytesPerSec, expected[i]);
    EXPECT_EQ(Script().StartFlags, DSCBSTART_LOOPING);
    EXPECT_TRUE(s.Running());
    EXPECT_EQ(s.Poller(), nullptr);  // no handler, no thread
    s.EndCapture();
  }
  EXPECT_EQ(Script().LiveBuffers, 0);
}

TEST_F(SoundCapture, ReadAcrossTheEndOfTheRingCopiesBothPiecesInOnePass) {
  Script().AcceptOnly({{44100, 16, 2}});
  TSoundCaptureStream s(nullptr);
  s.BeginCapture();
  TCaptureScript& script = Script();
  // The ring has 176400 bytes, so this first read leaves the read offset 200 bytes before its end.
  script.Positions = {176200};
  std::vector<unsigned char> skipped(176200);
  ASSERT_EQ(s.Read(skipped.data(), 176200), 176200);
  ASSERT_EQ(s.ReadOffset(), 176200u);

  // The last 200 bytes count up from 0 and the first 600 have the top bit set, so pieces copied in
  // the wrong order or from the wrong place show up.
  for (uint32_t i = 0; i < 200; ++i) script.Ring[176200 + i] = static_cast<unsigned char>(i);
  for (uint32_t i = 0; i < 600; ++i) script.Ring[i] = static_cast<unsigned char>(0x80 | (i % 100));
  // The device is now behind the read offset, which means it has wrapped: 200 bytes up to the end
  // and 600 from the start make 800.
  script.Positions = {600};
  EXPECT_EQ(s.AvailableBytes(), 800);

  // Taken after the call of AvailableBytes, so that the differences below count the read alone.
  int positionCalls = script.PositionCalls;
  int lockCalls = script.LockCalls;
  // Neither pattern contains 0xEE: the first ends at 0xC7 and the second at 0xE3. A byte left
  // unwritten is therefore noticed.
  std::vector<unsigned char> out(800, 0xEE);
  EXPECT_EQ(s.Read(out.data(), 800), 800);
  EXPECT_EQ(script.PositionCalls - positionCalls, 1);  // one pass, no wait
  EXPECT_EQ(script.LockCalls - lockCalls, 1);
  EXPECT_EQ(script.UnlockCalls, script.LockCalls);
  for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(out[i], i) << i;
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(out[200 + i], 0x80 | (i % 100)) << i;
  EXPECT_EQ(s.ReadOffset(), 600u);
  // Position keeps counting past the end of the ring, to 177000 here, while ReadOffset wraps.
  EXPECT_EQ(s.Position(), 176200 + 800);
}

TEST_F(SoundCapture, NothingToReadWhenPositionsMatchFailOrLieOutsideTheRing) {
  Script().AcceptOnly({{8000, 8, 1}});
  TBlockCounter counter;
  TSoundCaptureStream s(nullptr);
  EXPECT_EQ(s.AvailableBytes(), 0);  // no ring yet
  s.SetOnBlockReady(counter.Handler());
  s.BeginCapture();
  // Gives the notification thread time to poll and serves whatever it hands over, so a wrong
  // delivery would be counted.
  ServeFor(100ms);
  EXPECT_EQ(s.AvailableBytes(), 0);
  EXPECT_EQ(counter.Blocks, 0);  // equal offsets: the handler is not called

  // Offsets run from 0 to 7999, so 8000 is the first one outside.
  Script().Positions = {8000};  // outside a ring of 8000 bytes
  EXPECT_EQ(s.AvailableBytes(), 0);
  Script().Positions = {10};
  // The scripted offset is valid now, so the failing result alone must make the count zero. The
  // last check, with the result restored, finds the 10 bytes.
  Script().PositionResult = DSERR_GENERIC;
  EXPECT_EQ(s.AvailableBytes(), 0);
  ServeFor(60ms);
  EXPECT_EQ(counter.Blocks, 0);
  Script().PositionResult = DS_OK;
  EXPECT_EQ(s.AvailableBytes(), 10);
}

// A sample depth and the byte that stands for silence in it. Samples of 8 bits are unsigned, with
// their middle at 128; samples of 16 bits are signed, with silence at 0.
struct SilenceCase {
  uint16_t bits;
  unsigned char silence;
};

// GoogleTest finds this by its name and prints the parameter with it in failure messages.
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.bits << " bits"; }

class Silence : public CaptureFixture, public testing::WithParamInterface<SilenceCase> {};

TEST_P(Silence, FailedLockFillsTheRequestWithSilence) {
  Script().AcceptOnly({{8000, GetParam().bits, 1}});
  TSoundCaptureStream s(nullptr);
  s.BeginCapture();
  // The ring holds 0x55 and the output 0x11, neither of which is silence, so each byte shows where
  // it came from.
  std::fill(Script().Ring.begin(), Script().Ring.end(), 0x55);
  Script().Positions = {100};
  Script().LockResult = DSERR_GENERIC;
  std::vector<unsigned char> out(300, 0x11);
  // Just 100 bytes have arrived, yet the failed lock answers the whole request of 300 at once
  // instead of waiting for the rest.
  EXPECT_EQ(s.Read(out.data(), 300), 300);
  for (unsigned char b : out) ASSERT_EQ(b, GetParam().silence);
  // A failed lock consumes nothing, so the read offset stays where it was.
  EXPECT_EQ(s.ReadOffset(), 0u);
}

// Another thread waits one ring of time for sound that does not come; the
// main thread, which keeps the window answering, a tenth of a second at most
// (beside the time it waits for a processor on a busy machine, measured in
// the same read). Either gets what came and a count that says so, not
// silence for sound. The best of three reads, each on a stream of its own:
// a wait too long fails every read, a sleep that a busy machine stretched
// beyond what the process's times show one (a read's last step, 103 ms
// against 100 under the thread sanitizer beside stress-ng).
TEST_P(Silence, DeviceThatStopsDeliveringEndsTheReadShort) {
  for (const bool onMainThread : {false, true}) {
    SCOPED_TRACE(onMainThread ? "main thread" : "another thread");
    Retried(3, [&] {
      // Whatever an attempt depends on is set anew here, since the fixture resets the script once
      // per test and not once per attempt.
      Script().AcceptOnly({{8000, GetParam().bits, 1}});
      TSoundCaptureStream s(nullptr);
      s.BeginCapture();
      std::fill(Script().Ring.begin(), Script().Ring.end(), 0x55);
      Script().Positions = {100};  // and nothing more arrives
      std::vector<unsigned char> out(300, 0x11);
      const TProcessTimes before;
      auto start = std::chrono::steady_clock::now();
      {
        // Lives just as long as the read, so a read that never returns ends the test instead of
        // hanging it.
        TWatchdog watchdog(20s);
        auto read = [&] { EXPECT_EQ(s.Read(out.data(), 300), 100); };
        if (onMainThread) {
          read();
        } else {
          // Joined at once, so the output and the stream are looked at after the read has
          // finished.
          std::thread(read).join();
        }
      }
      auto waited = std::chrono::steady_clock::now() - start;
      if (onMainThread) {
        const auto busy = before.BusySince();
        // The time the process worked or waited for a processor is taken off, so that a busy
        // machine does not look like a long wait.
        EXPECT_LT(waited - busy, TSoundCaptureStream::MainThreadReadWait + 20ms)
            << std::chrono::duration<double, std::milli>(waited).count() << " ms, of which the process worked or "
            << "waited for a processor " << std::chrono::duration<double, std::milli>(busy).count() << " ms";
      } else {
        // The ring holds one second at either depth, 8000 bytes or 16000, so the shortest wait is
        // the same for both.
        EXPECT_GE(waited, 1000ms);
        EXPECT_LT(waited, 5000ms);
      }
      for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], 0x55) << i;
      for (int i = 100; i < 300; ++i) ASSERT_EQ(out[i], 0x11) << i;  // not read into
      EXPECT_EQ(s.ReadOffset(), 100u);
      EXPECT_EQ(s.Position(), 100);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, Silence, testing::Values(SilenceCase{16, 0}, SilenceCase{8, 128}),
                         [](const testing::TestParamInfo<SilenceCase>& p) {
                           // Names the cases 16bits and 8bits in the test list; GoogleTest allows
                           // no spaces in these names.
                           return std::to_string(p.param.bits) + "bits";
                         });

TEST_F(SoundCapture, ReadWaitsForBytesStillToCome) {
  Script().AcceptOnly({{8000, 8, 1}});
  TSoundCaptureStream s(nullptr);
  s.BeginCapture();
  // The pieces are 100, 150 and 50 bytes. The repeated 100 brings nothing new and takes no lock,
  // hence three locks for four positions.
  Script().Positions = {100, 100, 250, 300};
  std::vector<unsigned char> out(300);
  EXPECT_EQ(s.Read(out.data(), 300), 300);
  EXPECT_EQ(s.ReadOffset(), 300u);
  EXPECT_EQ(Script().LockCalls, 3);
}

TEST_F(SoundCapture, ReadBeginsCaptureWhenNotRunning) {
  TSoundCaptureStream s(nullptr);
  // The first position finds nothing and the second brings the 40 bytes, so the read has to begin
  // capture and then wait as well.
  Script().Positions = {0, 40};
  std::vector<unsigned char> out(40);
  EXPECT_EQ(s.Read(out.data(), 40), 40);
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(s.ReadOffset(), 40u);
  // A negative count reads nothing and returns 0.
  EXPECT_EQ(s.Read(out.data(), -5), 0);
}

TEST_F(SoundCapture, EndAndBeginWhileRunningOrNot) {
  Script().AcceptOnly({{8000, 8, 1}});
  TSoundCaptureStream s(nullptr);
  s.EndCapture();  // not running: nothing
  EXPECT_EQ(Script().StopCalls, 0);
  s.BeginCapture();
  Script().Positions = {500};
  std::vector<unsigned char> out(500);
  s.Read(out.data(), 500);
  ASSERT_EQ(s.ReadOffset(), 500u);
  // Beginning again stops and releases the old ring before a new one starts from offset 0, hence
  // one stop, two starts and one live buffer.
  s.BeginCapture();  // restarts
  EXPECT_EQ(s.ReadOffset(), 0u);
  EXPECT_EQ(Script().StopCalls, 1);
  EXPECT_EQ(Script().StartCalls, 2);
  EXPECT_EQ(Script().LiveBuffers, 1);
  s.EndCapture();
  EXPECT_FALSE(s.Running());
  EXPECT_EQ(s.CaptureBuffer(), nullptr);
  EXPECT_EQ(Script().LiveBuffers, 0);
}

TEST_F(SoundCapture, DeviceThatCannotBeCreated) {
  struct Row {
    HRESULT result;
    bool raises;
    const char* text;
  } rows[] = {{DSERR_NODRIVER, false, "DirectSoundCapture cannot be initialized"},
              {DSERR_GENERIC, false, "DirectSoundCapture cannot be initialized"},
              {DS_OK, true, "Necessary since DirectX 5"}};
  for (const Row& r : rows) {
    // Clears the settings of the row before; the fixture does it once for the whole test.
    Script().Reset();
    Script().CreateResult = r.result;
    // The entry point looks at this before it looks at the result, so the last row raises although
    // its result is DS_OK.
    Script().CreateRaises = r.raises;
    try {
      TSoundCaptureStream s(nullptr);
      ADD_FAILURE() << "created";
    } catch (const ESoundCaptureStreamError& e) {
      EXPECT_FALSE(r.raises);
      EXPECT_EQ(e.Message(), r.text);
    } catch (const EDirectXError& e) {
      EXPECT_TRUE(r.raises);
      EXPECT_EQ(e.Message(), r.text);
      EXPECT_EQ(e.Reason(), "") << "the module was there";
    }
    // A constructor that fails must leave no device behind, as no destructor of the stream runs
    // after it.
    EXPECT_EQ(Script().LiveDevices, 0);
  }
}

TEST_F(SoundCapture, RingThatCannotBeMadeLeavesCaptureEnded) {
  TBlockCounter counter;
  TSoundCaptureStream s(nullptr);
  s.SetOnBlockReady(counter.Handler());
  // Set after the constructor, so the probing has filled the format list and the ring is the first
  // buffer to be refused.
  Script().RefuseBuffers = true;
  try {
    s.BeginCapture();
    ADD_FAILURE() << "began";
  } catch (const ESoundCaptureStreamError& e) {
    EXPECT_EQ(e.Message(), "Sound Capture Buffer cannot be made");
  }
  EXPECT_FALSE(s.Running());
  // A handler is set, yet no thread may be left polling for a ring that does not exist.
  EXPECT_EQ(s.Poller(), nullptr);
  EXPECT_EQ(Script().LiveBuffers, 0);
}

TEST_F(SoundCapture, FormatIndexOutsideTheListRaisesTheListError) {
  // With no format accepted the list is empty, so even the index 0 that a new stream starts with
  // lies outside it.
  Script().AcceptOnly({});
  TSoundCaptureStream s(nullptr);
  EXPECT_EQ(s.Formats()->Count(), 0);
  try {
    s.BeginCapture();
    ADD_FAILURE() << "began";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (0)");
  }
  EXPECT_FALSE(s.Running());
}

TEST_F(SoundCapture, RaisingHandlerIsReportedOnceAndEndsCaptureUntilBegunAgain) {
  Script().AcceptOnly({{8000, 8, 1}});
  TBlockCounter counter;
  counter.Raise = true;
  TSoundCaptureStream s(nullptr);
  s.SetOnBlockReady(counter.Handler());
  s.BeginCapture();
  Script().Positions = {100};
  // The handler runs on this thread as it serves the hand-over, and its exception ends capture.
  ASSERT_TRUE(ServeUntil([&] { return !s.Running(); }));
  // Serves a while longer, so that a second delivery or a second report would show in the counts
  // below.
  ServeFor(100ms);
  EXPECT_EQ(Reports, std::vector<std::string>{"handler failed"});
  EXPECT_EQ(counter.Blocks, 1);
  EXPECT_EQ(s.Poller(), nullptr);
  EXPECT_EQ(s.CaptureBuffer(), nullptr);
  EXPECT_EQ(Script().StopCalls, 1);
  EXPECT_TRUE(pthread_equal(Script().StopThread, pthread_self()));  // ended on the main thread

  counter.Raise = false;
  s.BeginCapture();
  EXPECT_NE(s.Poller(), nullptr);
  // The new ring is read from offset 0 again, so the same position means 100 waiting bytes. Blocks
  // stood at 1 and goes to 2.
  Script().Positions = {100};
  ASSERT_TRUE(ServeUntil([&] { return counter.Blocks == 2; }));
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(Reports.size(), 1u);
}

// Counts the calls handed to the main thread, to know without serving them
// that a thread is waiting for it.
std::atomic<int> HandOvers{0};
void CountHandOver() { ++HandOvers; }

// Waits until more hand-overs than seen were counted. It serves none of them, so the threads that
// handed them over stay waiting. After five seconds it gives up with false rather than hang.
bool AwaitHandOver(int seen) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (HandOvers.load() <= seen) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(1);
  }
  return true;
}

// Puts the counting hook in place for its lifetime and gives the earlier hook back at the end, so
// later tests wake the main thread as before.
class TCountingHandOvers {
public:
  TCountingHandOvers() : FPrevious(WakeMainThread.exchange(&CountHandOver)) { HandOvers = 0; }
  ~TCountingHandOvers() { WakeMainThread = FPrevious; }

private:
  TWakeMainThread FPrevious;
};

// The owner destroys the notification thread at the moment its body ends by
// itself after a failing handler: the destructor serves the failing poll
// once the thread is claimed, then lets the body run to its end.
TEST_F(SoundCapture, OwnerEndingCaptureAsTheHandlerFailsIsSafe) {
  Script().AcceptOnly({{8000, 8, 1}});
  TCountingHandOvers counting;
  TBlockCounter counter;
  counter.Raise = true;
  TSoundCaptureStream s(nullptr);
  s.SetOnBlockReady(counter.Handler());
  s.BeginCapture();
  Script().Positions = {100};
  ASSERT_TRUE(AwaitHandOver(0));  // the failing poll waits for the main thread
  // Static, because the hook below captures nothing and could not reach a local variable. The
  // initial value is therefore set separately, for each run of the test.
  static bool bodyHandedItsEndOver;
  bodyHandedItsEndOver = false;
  TSoundCaptureStreamNotify::ClaimedHook = [] {
    if (!IsMainThread()) return;  // a thread freeing itself
    // Read before serving, because the body may hand its end over as soon as the handler has
    // failed; a later reading could already include that hand-over and wait for another.
    int seen = HandOvers.load();
    CheckSynchronize();  // the handler fails: the body ends by itself now
    bodyHandedItsEndOver = AwaitHandOver(seen);
  };
  {
    TWatchdog watchdog(20s);
    s.EndCapture();
  }
  // The hook belongs to the class and not to this stream, so it would otherwise run in later tests
  // too.
  TSoundCaptureStreamNotify::ClaimedHook = nullptr;
  EXPECT_TRUE(bodyHandedItsEndOver);
  EXPECT_EQ(counter.Blocks, 1);
  EXPECT_EQ(Reports, std::vector<std::string>{"handler failed"});
  EXPECT_FALSE(s.Running());
  EXPECT_EQ(s.Poller(), nullptr);
  EXPECT_EQ(Script().LiveBuffers, 0);
  EXPECT_EQ(Script().StopCalls, 1);
}

// A handler may end or begin capture, or drop itself, from inside its own
// delivery, served by the main thread's ordinary serving.
TEST_F(SoundCapture, HandlerActingFromInsideItsOwnDelivery) {
  enum TAction { EndIt, BeginIt, DropHandler };
  struct TActing {
    TSoundCaptureStream* Stream = nullptr;
    TAction Action = EndIt;
    int Calls = 0;
    void Block(TSoundCaptureStream* s) {
      // Reads before it acts, so the read offset is 100 when the action starts and shows
      // afterwards whether a new ring was begun.
      std::vector<char> bytes(static_cast<std::size_t>(s->AvailableBytes()));
      s->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
      // Acts on the first delivery alone; without this the Begin row would restart capture at each
      // one.
      if (++Calls > 1) return;
      switch (Action) {
        case EndIt: Stream->EndCapture(); break;
        case BeginIt: Stream->BeginCapture(); break;
        case DropHandler: Stream->SetOnBlockReady(TSoundCaptureBlockEvent()); break;
      }
    }
  };
  const struct {
    const char* name;
    TAction action;
  } rows[] = {{"End", EndIt}, {"Begin", BeginIt}, {"DropHandler", DropHandler}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TAction action = row.action;
    Script().Reset();
    Script().AcceptOnly({{8000, 8, 1}});
    TSoundCaptureStream s(nullptr);
    TActing acting{&s, action};
    s.SetOnBlockReady(TSoundCaptureBlockEvent::Bind(&acting, &TActing::Block));
    s.BeginCapture();
    Script().Positions = {100};
    {
      TWatchdog watchdog(20s);
      ASSERT_TRUE(ServeUntil([&] { return acting.Calls == 1; }));
    }
    // Ending releases the ring, beginning replaces it and its thread, and dropping the handler
    // ends the thread but lets capture run on.
    EXPECT_EQ(s.Running(), action != EndIt);
    EXPECT_EQ(s.Poller() != nullptr, action == BeginIt);
    // Beginning again resets the offset to 0; ending and dropping the handler leave it at the 100
    // bytes read.
    EXPECT_EQ(s.ReadOffset(), action == BeginIt ? 0u : 100u);
    EXPECT_EQ(Script().LiveBuffers, action == EndIt ? 0 : 1);
    EXPECT_EQ(Script().StartCalls, action == BeginIt ? 2 : 1);
    EXPECT_EQ(Script().StopCalls, action == DropHandler ? 0 : 1);
    if (action == BeginIt) {
      // The fresh ring delivers its bytes from the start again.
      ASSERT_TRUE(ServeUntil([&] { return acting.Calls == 2; }));
      EXPECT_EQ(s.ReadOffset(), 100u);
    } else {
      // Time enough for a thread left behind to poll and deliver once more.
      ServeFor(60ms);
      EXPECT_EQ(acting.Calls, 1);  // nothing polls any more
    }
    {
      TWatchdog watchdog(20s);
      s.EndCapture();
    }
    EXPECT_EQ(Script().LiveBuffers, 0);
  }
}

TEST_F(SoundCapture, HandlerChangedWhileRunningTakesOverWithoutRestart) {
  Script().AcceptOnly({{8000, 8, 1}});
  TBlockCounter first, second;
  TSoundCaptureStream s(nullptr);
  s.SetOnBlockReady(first.Handler());
  s.BeginCapture();
  Script().Positions = {100};
  ASSERT_TRUE(ServeUntil([&] { return first.Blocks == 1; }));

  s.SetOnBlockReady(second.Handler());
  EXPECT_TRUE(s.Running());
  EXPECT_NE(s.Poller(), nullptr);
  // The first handler has read up to 100, so the second one gets the next 100 bytes of the same
  // ring.
  Script().Positions = {200};
  ASSERT_TRUE(ServeUntil([&] { return second.Blocks == 1; }));
  EXPECT_EQ(first.Blocks, 1);
  EXPECT_EQ(s.ReadOffset(), 200u);
  // A single start for the whole test shows that no change of handler restarted capture.
  EXPECT_EQ(Script().StartCalls, 1);

  s.SetOnBlockReady(TSoundCaptureBlockEvent());  // no handler: no thread, capture goes on
  EXPECT_EQ(s.Poller(), nullptr);
  EXPECT_TRUE(s.Running());
  s.SetOnBlockReady(second.Handler());
  EXPECT_NE(s.Poller(), nullptr);
  Script().Positions = {300};
  ASSERT_TRUE(ServeUntil([&] { return second.Blocks == 2; }));
  EXPECT_EQ(Script().StartCalls, 1);
}

TEST_F(SoundCapture, EndingWhileAPollWaitsForTheMainThreadServesIt) {
  Script().AcceptOnly({{8000, 8, 1}});
  TBlockCounter counter;
  TSoundCaptureStream s(nullptr);
  s.SetOnBlockReady(counter.Handler());
  s.BeginCapture();
  Script().Positions = {100};
  Sleep(100);  // the thread now waits in its hand-over; nobody serves it
  EXPECT_EQ(counter.Blocks, 0);
  {
    TWatchdog watchdog(10s);
    // The thread waits for this one to serve its poll while this one waits for the thread to end,
    // so EndCapture must serve the poll itself; the watchdog catches a dead-lock.
    s.EndCapture();
  }
  EXPECT_EQ(counter.Blocks, 1);  // served while the ring was still there
  EXPECT_EQ(s.ReadOffset(), 100u);
  EXPECT_FALSE(s.Running());
}

// A handler served while capture ends may itself end or begin capture; what
// it did then stands, and nothing is left behind.
TEST_F(SoundCapture, HandlerServedWhileCaptureEndsMayEndOrBeginItItself) {
  struct TActing {
    TSoundCaptureStream* Stream = nullptr;
    bool Begin = false;
    int Calls = 0;
    void Block(TSoundCaptureStream*) {
      // Later deliveries do nothing, so the capture begun by the handler is not restarted over and
      // over.
      if (++Calls > 1) return;
      if (Begin) {
        Stream->BeginCapture();
      } else {
        Stream->EndCapture();
      }
    }
  };
  for (bool begin : {false, true}) {
    Script().Reset();
    Script().AcceptOnly({{8000, 8, 1}});
    TSoundCaptureStream s(nullptr);
    TActing acting{&s, begin};
    s.SetOnBlockReady(TSoundCaptureBlockEvent::Bind(&acting, &TActing::Block));
    s.BeginCapture();
    Script().Positions = {100};
    Sleep(100);  // the poll waits for the main thread
    {
      TWatchdog watchdog(10s);
      s.EndCapture();
    }
    EXPECT_EQ(acting.Calls, 1);
    // The outer EndCapture must not undo what the handler did: capture that it began is still
    // running, with a ring and a thread of its own.
    EXPECT_EQ(s.Running(), begin);
    EXPECT_EQ(s.Poller() != nullptr, begin);
    EXPECT_EQ(Script().LiveBuffers, begin ? 1 : 0);
    s.BeginCapture();  // ends the handler's capture first
    // One live buffer in both rows: a ring the handler left running was released before the new
    // one was made.
    EXPECT_EQ(Script().LiveBuffers, 1);
    s.EndCapture();
    EXPECT_EQ(Script().LiveBuffers, 0);
  }
}

TEST_F(SoundCapture, DestroyingARunningStreamReleasesEverything) {
  TBlockCounter counter;
  {
    TSoundCaptureStream s(nullptr);
    s.SetOnBlockReady(counter.Handler());
    s.BeginCapture();
    Script().Positions = {100};
    // Long enough for a delivery but not bound to bring one, so Blocks is not checked; what counts
    // is that the stream is destroyed with its thread running.
    ServeFor(30ms);
  }
  EXPECT_EQ(Script().LiveBuffers, 0);
  // Destroying the stream must release the device as well as the ring.
  EXPECT_EQ(Script().LiveDevices, 0);
}

}  // namespace
