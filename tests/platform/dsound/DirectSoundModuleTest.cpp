// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the capture module through the interfaces of platform/windows/DSound.h, as
// the program loads it. The suites expect different surroundings:
//   NoDevice      no sound server and no sound card;
//   Module        a private server whose source carries 1000 Hz left and
//                 3000 Hz right at half scale (scripts/pulse-test-server --tone);
//   DyingDevice   a private server that the test kills while capturing, and
//                 starts again;
//   HungServer    a private server that the test stops (SIGSTOP) and lets
//                 go on at the end;
//   LateServer    no server at first: the test starts it (scripts/pulse-test-server
//                 --late, PulseAudio's or PipeWire's), with the tone of Module;
//   NoDevice also runs under an ALSA configuration that defines no device.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/ComPtr.h"
#include "platform/windows/DSound.h"
#include "tests/platform/ProcessEntries.h"
#include "tests/platform/ProcessTimes.h"
#include "tests/platform/Retried.h"
#include "tests/platform/dsound/PulseTestServer.h"

// A format prints as its rate, depth and channels in failure messages.
void PrintTo(const WAVEFORMATEX& f, std::ostream* os) {
  *os << f.nSamplesPerSec << " Hz, " << f.wBitsPerSample << " bit, " << f.nChannels << " channels";
}

namespace {

using namespace std::chrono_literals;

class LoadedModule {
public:
  LoadedModule() : FHandle(dlopen(DSOUND_MODULE, RTLD_NOW | RTLD_LOCAL)) {
    if (FHandle)
      FCreate = reinterpret_cast<TDirectSoundCaptureCreate>(dlsym(FHandle, "DirectSoundCaptureCreate"));
  }
  ~LoadedModule() {
    if (FHandle) dlclose(FHandle);
  }
  TDirectSoundCaptureCreate Create() const { return FCreate; }

private:
  void* FHandle;
  TDirectSoundCaptureCreate FCreate = nullptr;
};

WAVEFORMATEX Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
  const uint16_t block = static_cast<uint16_t>(channels * (bits / 8));
  return {WAVE_FORMAT_PCM, channels, rate, block * rate, block, bits, 0};
}

DSCBUFFERDESC Description(WAVEFORMATEX& format, uint32_t bytes) {
  return {DSCBUFFERDESC_SIZE, 0, bytes, 0, &format};
}

bool MachineHasSoundCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  return std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

class Fixture : public testing::Test {
protected:
  void SetUp() override { ASSERT_NE(FModule.Create(), nullptr) << dlerror(); }
  HRESULT Open(ComPtr<IDirectSoundCapture>& device) {
    return FModule.Create()(nullptr, device.Put(), nullptr);
  }
  LoadedModule FModule;
};

// ---- without any input device ----

using NoDevice = Fixture;

TEST_F(NoDevice, CreateFailsQuietlyAndHandsOutNothing) {
  if (MachineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  IDirectSoundCapture* device = reinterpret_cast<IDirectSoundCapture*>(this);
  testing::internal::CaptureStderr();
  const HRESULT result = FModule.Create()(nullptr, &device, nullptr);
  const std::string chatter = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, DSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(chatter, "");
}

TEST_F(NoDevice, CreateRefusesWhatItCannotHonour) {
  const GUID someDevice{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  IUnknown* outer = reinterpret_cast<IUnknown*>(this);
  struct Case {
    const char* name;
    const GUID* guid;
    bool out;
    IUnknown* outer;
    HRESULT expected;
  };
  const Case cases[] = {{"a device identifier", &someDevice, true, nullptr, DSERR_NODRIVER},
                        {"an outer object", nullptr, true, outer, DSERR_INVALIDPARAM},
                        {"no out argument", nullptr, false, nullptr, DSERR_INVALIDPARAM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirectSoundCapture* device = nullptr;
    EXPECT_EQ(FModule.Create()(c.guid, c.out ? &device : nullptr, c.outer), c.expected);
    EXPECT_EQ(device, nullptr);
  }
}

// ---- on the private server with the test tone ----

class ModuleFixture : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_EQ(Open(FDevice), DS_OK) << "no input device: is the private sound server running?";
  }
  ComPtr<IDirectSoundCapture> FDevice;
};

using Module = ModuleFixture;

// The constructor's probe: every combination the stream asks about is
// answered, and on this server each is accepted.
TEST_F(Module, AcceptsEveryProbedFormat) {
  for (uint32_t rate : ProbedRates)
    for (uint16_t bits : ProbedDepths)
      for (uint16_t channels : ProbedChannels) {
        SCOPED_TRACE(testing::Message() << rate << " Hz " << bits << " bits " << channels << " ch");
        WAVEFORMATEX format = Pcm(rate, bits, channels);
        const DSCBUFFERDESC desc = Description(format, format.nAvgBytesPerSec);
        ComPtr<IDirectSoundCaptureBuffer> buffer;
        EXPECT_EQ(FDevice->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
        EXPECT_TRUE(buffer);
      }
}

TEST_F(Module, RefusesMalformedOrUnsupportedRequests) {
  struct Case {
    const char* name;
    void (*spoil)(DSCBUFFERDESC&, WAVEFORMATEX&);
    HRESULT expected;
  };
  const Case cases[] = {
      {"size field", [](DSCBUFFERDESC& d, WAVEFORMATEX&) { d.dwSize = 36; }, DSERR_INVALIDPARAM},
      {"flags", [](DSCBUFFERDESC& d, WAVEFORMATEX&) { d.dwFlags = 1; }, DSERR_INVALIDPARAM},
      {"no format", [](DSCBUFFERDESC& d, WAVEFORMATEX&) { d.lpwfxFormat = nullptr; }, DSERR_INVALIDPARAM},
      {"empty ring", [](DSCBUFFERDESC& d, WAVEFORMATEX&) { d.dwBufferBytes = 0; }, DSERR_INVALIDPARAM},
      {"partial frame", [](DSCBUFFERDESC& d, WAVEFORMATEX&) { d.dwBufferBytes = 176402; }, DSERR_INVALIDPARAM},
      {"huge ring", [](DSCBUFFERDESC& d, WAVEFORMATEX&) { d.dwBufferBytes = 0x10000000; }, DSERR_INVALIDPARAM},
      {"not PCM", [](DSCBUFFERDESC&, WAVEFORMATEX& f) { f.wFormatTag = 3; }, DSERR_BADFORMAT},
      {"12 bits", [](DSCBUFFERDESC&, WAVEFORMATEX& f) { f = Pcm(44100, 12, 2); }, DSERR_BADFORMAT},
      {"no channel", [](DSCBUFFERDESC&, WAVEFORMATEX& f) { f = Pcm(44100, 16, 0); }, DSERR_BADFORMAT},
      {"block align", [](DSCBUFFERDESC&, WAVEFORMATEX& f) { f.nBlockAlign = 2; }, DSERR_BADFORMAT},
      {"byte rate", [](DSCBUFFERDESC&, WAVEFORMATEX& f) { f.nAvgBytesPerSec = 44100; }, DSERR_BADFORMAT},
      {"33 channels", [](DSCBUFFERDESC& d, WAVEFORMATEX& f) {
         f = Pcm(44100, 16, 33);
         d.dwBufferBytes = f.nAvgBytesPerSec;
       }, DSERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WAVEFORMATEX format = Pcm(44100, 16, 2);
    DSCBUFFERDESC desc = Description(format, 176400);
    c.spoil(desc, format);
    IDirectSoundCaptureBuffer* buffer = reinterpret_cast<IDirectSoundCaptureBuffer*>(this);
    EXPECT_EQ(FDevice->CreateCaptureBuffer(&desc, &buffer, nullptr), c.expected);
    EXPECT_EQ(buffer, nullptr);
  }
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const DSCBUFFERDESC desc = Description(format, 176400);
  IDirectSoundCaptureBuffer* buffer = nullptr;
  EXPECT_EQ(FDevice->CreateCaptureBuffer(&desc, &buffer, reinterpret_cast<IUnknown*>(this)),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(FDevice->CreateCaptureBuffer(&desc, nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(Module, LockHandsOutTheRingInOneOrTwoPieces) {
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const DSCBUFFERDESC desc = Description(format, 176400);
  ComPtr<IDirectSoundCaptureBuffer> buffer;
  ASSERT_EQ(FDevice->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);

  void *p1 = nullptr, *p2 = this;
  uint32_t n1 = 0, n2 = 1;
  ASSERT_EQ(buffer->Lock(176200, 800, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 200u);
  EXPECT_EQ(n2, 600u);
  EXPECT_EQ(static_cast<uint8_t*>(p2) + 176200, static_cast<uint8_t*>(p1));
  EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

  ASSERT_EQ(buffer->Lock(0, 176400, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 176400u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);

  EXPECT_EQ(buffer->Lock(176400, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 176404, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 4, &p1, &n1, &p2, &n2, 1), DSERR_INVALIDPARAM);
}

// One channel of captured PCM as numbers in [-1, 1).
std::vector<double> Channel(const std::vector<uint8_t>& pcm, const WAVEFORMATEX& f, int channel) {
  const int width = f.wBitsPerSample / 8;
  std::vector<double> out;
  for (size_t at = channel * width; at + width <= pcm.size(); at += f.nBlockAlign) {
    const uint8_t* p = pcm.data() + at;
    switch (f.wBitsPerSample) {
      case 8: out.push_back((p[0] - 128) / 128.0); break;
      case 16: out.push_back(int16_t(p[0] | p[1] << 8) / 32768.0); break;
      case 24: out.push_back(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) / 2147483648.0); break;
      case 32: out.push_back(int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24)) / 2147483648.0); break;
    }
  }
  return out;
}

// Rising crossings of a band around zero per second: the tone's frequency.
double Frequency(const std::vector<double>& x, uint32_t rate) {
  int rises = 0;
  bool low = false;
  for (double v : x) {
    if (v < -0.1) low = true;
    if (v > 0.1 && low) {
      ++rises;
      low = false;
    }
  }
  return rises * double(rate) / x.size();
}

// The amplitude of a sine from its power, unmoved by a lone overshoot.
double Amplitude(const std::vector<double>& x) {
  double power = 0;
  for (double v : x) power += v * v;
  return std::sqrt(2 * power / x.size());
}

// A half-scale sine in every 5 ms of x (at 44100 Hz), for a tone that fills
// 5 ms with whole periods (1000 Hz, 2000 Hz): a gap of a millisecond shows.
bool Sounding(const std::vector<double>& x) {
  constexpr size_t Chunk = 220;  // five periods
  if (x.size() < Chunk) return false;
  for (size_t at = 0; at + Chunk <= x.size(); at += Chunk)
    if (Amplitude(std::vector<double>(x.begin() + at, x.begin() + at + Chunk)) < 0.45) return false;
  return true;
}

std::vector<uint8_t> Copy(IDirectSoundCaptureBuffer& buffer, uint32_t offset, uint32_t bytes) {
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  std::vector<uint8_t> out;
  if (buffer.Lock(offset, bytes, &p1, &n1, &p2, &n2, 0) != DS_OK) return out;
  out.assign(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
  if (p2) out.insert(out.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
  buffer.Unlock(p1, n1, p2, n2);
  return out;
}

uint32_t Position(IDirectSoundCaptureBuffer& buffer) {
  uint32_t capture = 1, read = 2;
  EXPECT_EQ(buffer.GetCurrentPosition(&capture, &read), DS_OK);
  EXPECT_EQ(capture, read);
  return read;
}

class Capture : public ModuleFixture, public testing::WithParamInterface<WAVEFORMATEX> {};

// Each depth and rate reaches the ring in the layout the format record
// promises: the right tone on the right channel at half scale, and as many
// bytes as time allows.
TEST_P(Capture, TheToneArrivesInTheRequestedFormat) {
  WAVEFORMATEX format = GetParam();
  const uint32_t ringBytes = format.nAvgBytesPerSec;  // one second
  const DSCBUFFERDESC desc = Description(format, ringBytes);
  ComPtr<IDirectSoundCaptureBuffer> buffer;
  ASSERT_EQ(FDevice->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  FDevice.Clear();  // the buffer keeps what it needs of the device

  ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  EXPECT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  std::this_thread::sleep_for(300ms);
  const uint32_t from = Position(*buffer.Get());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);
  const uint32_t to = Position(*buffer.Get());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(buffer->Stop(), DS_OK);

  const uint32_t bytes = (to + ringBytes - from) % ringBytes;
  EXPECT_EQ(bytes % format.nBlockAlign, 0u);
  EXPECT_NEAR(bytes / (seconds * format.nAvgBytesPerSec), 1.0, 0.1);
  const std::vector<uint8_t> pcm = Copy(*buffer.Get(), from, bytes);
  ASSERT_EQ(pcm.size(), bytes);
  const auto left = Channel(pcm, format, 0), right = Channel(pcm, format, 1);
  EXPECT_NEAR(Frequency(left, format.nSamplesPerSec), 1000, 15);
  EXPECT_NEAR(Frequency(right, format.nSamplesPerSec), 3000, 30);
  EXPECT_NEAR(Amplitude(left), 0.5, 0.03);
  EXPECT_NEAR(Amplitude(right), 0.5, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Formats, Capture,
                         testing::Values(Pcm(44100, 16, 2), Pcm(44100, 8, 2), Pcm(44100, 24, 2),
                                         Pcm(44100, 32, 2), Pcm(48000, 16, 2), Pcm(11025, 16, 2)),
                         [](const testing::TestParamInfo<WAVEFORMATEX>& param) {
                           return std::to_string(param.param.nSamplesPerSec) + "Hz" +
                                  std::to_string(param.param.wBitsPerSample) + "bit";
                         });

TEST_F(Module, StopHoldsThePositionAndStartResumes) {
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const DSCBUFFERDESC desc = Description(format, 176400);
  ComPtr<IDirectSoundCaptureBuffer> buffer;
  ASSERT_EQ(FDevice->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  EXPECT_EQ(buffer->Stop(), DS_OK);
  EXPECT_EQ(buffer->Start(0), DSERR_INVALIDPARAM);
  EXPECT_EQ(Position(*buffer.Get()), 0u);

  ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(buffer->Stop(), DS_OK);
  const uint32_t stopped = Position(*buffer.Get());
  EXPECT_GT(stopped, 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Position(*buffer.Get()), stopped);

  ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(Position(*buffer.Get()), stopped);
  // Released while running: the last release stops and closes everything.
}

// The ring moves in steps well under the 20 ms between two polls of the
// stream, so that each poll finds about one poll's worth: periods as long as
// the polls' interval beat with them (a poll finding nothing, the next two
// blocks). The median step is the device's period whatever the load: a
// reader held up now and then merges a few steps, never most of them.
TEST_F(Module, TheRingMovesInStepsShorterThanAPoll) {
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const DSCBUFFERDESC desc = Description(format, 176400);
  ComPtr<IDirectSoundCaptureBuffer> buffer;
  ASSERT_EQ(FDevice->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  std::this_thread::sleep_for(200ms);  // past the device's start
  std::vector<uint32_t> steps;         // in frames
  uint32_t last = Position(*buffer.Get());
  for (const auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
    const uint32_t now = Position(*buffer.Get());
    if (now != last) steps.push_back((now + desc.dwBufferBytes - last) % desc.dwBufferBytes / format.nBlockAlign);
    last = now;
  }
  ASSERT_EQ(buffer->Stop(), DS_OK);
  ASSERT_GE(steps.size(), 10u) << "the ring hardly moved";
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  EXPECT_LT(steps[steps.size() / 2], 441u) << steps.size() << " steps in a second";  // half a poll
}

TEST_F(Module, StartUpIsQuietOnStderr) {
  testing::internal::CaptureStderr();
  ComPtr<IDirectSoundCapture> device;
  const HRESULT opened = Open(device);
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const DSCBUFFERDESC desc = Description(format, 176400);
  ComPtr<IDirectSoundCaptureBuffer> buffer;
  const HRESULT created = device ? device->CreateCaptureBuffer(&desc, buffer.Put(), nullptr) : opened;
  const HRESULT started = buffer ? buffer->Start(DSCBSTART_LOOPING) : created;
  buffer.Clear();
  device.Clear();
  const std::string chatter = testing::internal::GetCapturedStderr();
  EXPECT_EQ(opened, DS_OK);
  EXPECT_EQ(created, DS_OK);
  EXPECT_EQ(started, DS_OK);
  EXPECT_EQ(chatter, "");
}

// ---- the server dies under a running capture ----

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Polls the position until it differs from `from`; the time that took.
bool MovesWithin(IDirectSoundCaptureBuffer& buffer, uint32_t from, Clock::duration limit,
                 Clock::duration* took = nullptr) {
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < limit) {
    if (Position(buffer) != from) {
      if (took) *took = Clock::now() - t0;
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Runs f on a thread of its own; false, and the program ends, when it has
// not returned within `limit` (the blocked thread still uses the test's objects).
template <class F>
Clock::duration Bounded(F f, std::chrono::seconds limit, const char* what) {
  const auto t0 = Clock::now();
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  std::thread([&, done = std::move(done)]() mutable {
    f();
    done.set_value();
  }).detach();
  if (ended.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " still blocked after " << limit.count() << " s";
    std::_Exit(1);
  }
  return Clock::now() - t0;
}

class DyingDevice : public ModuleFixture {
protected:
  void SetUp() override {
    ASSERT_NE(PulseServerPid(), 0) << "run through scripts/pulse-test-server";
    ModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    WAVEFORMATEX format = Pcm(44100, 16, 2);
    const DSCBUFFERDESC desc = Description(format, 176400);
    ASSERT_EQ(FDevice->CreateCaptureBuffer(&desc, FBuffer.Put(), nullptr), DS_OK);
    ASSERT_EQ(FBuffer->Start(DSCBSTART_LOOPING), DS_OK);
    ASSERT_TRUE(MovesWithin(*FBuffer.Get(), 0, 2s)) << "nothing captured";
  }
  void TearDown() override {
    FBuffer.Clear();
    FDevice.Clear();
    if (FKilled) {
      EXPECT_TRUE(RestartPulseServer());
    }
  }
  void KillServer() {
    ASSERT_EQ(kill(PulseServerPid(), SIGKILL), 0);
    FKilled = true;
  }
  ComPtr<IDirectSoundCaptureBuffer> FBuffer;
  bool FKilled = false;
};

TEST_F(DyingDevice, PositionStopsQuietlyAndStopAndReleaseReturn) {
  testing::internal::CaptureStderr();
  KillServer();
  std::this_thread::sleep_for(500ms);
  const uint32_t after = Position(*FBuffer.Get());
  const std::clock_t cpu0 = std::clock();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Position(*FBuffer.Get()), after);
  // Nothing below the module spins on the dead connection.
  EXPECT_LT(double(std::clock() - cpu0) / CLOCKS_PER_SEC, 0.25);
  const auto took = Bounded([&] {
    FBuffer->Stop();
    FBuffer.Clear();
    FDevice.Clear();
  }, 5s, "Stop or Release");
  EXPECT_LT(Milliseconds(took), 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The buffer keeps its place in the ring while the server is gone and goes
// on from there once a server is back, with no call from its owner.
TEST_F(DyingDevice, CaptureResumesWhenTheServerIsBack) {
  KillServer();
  std::this_thread::sleep_for(1500ms);
  const uint32_t lost = Position(*FBuffer.Get());
  EXPECT_FALSE(MovesWithin(*FBuffer.Get(), lost, 300ms)) << "captured without a server";

  FKilled = false;
  const auto restarting = Clock::now();
  ASSERT_TRUE(RestartPulseServer());  // returns once its tone plays, seconds after the server is up
  const auto restarted = Clock::now();
  Clock::duration took{};
  ASSERT_TRUE(MovesWithin(*FBuffer.Get(), lost, 3s, &took)) << "no capture 3 s after the server came back";
  std::printf("first frames %.0f ms after the restart began, %.0f ms after it ended\n",
              Milliseconds(restarted - restarting + took), Milliseconds(took));
  RecordProperty("ResumedAfterMs", std::to_string(Milliseconds(took)));

  // And it is the tone again, past the first blocks of a stream just opened.
  std::this_thread::sleep_for(200ms);
  const uint32_t from = Position(*FBuffer.Get());
  std::this_thread::sleep_for(300ms);
  const uint32_t bytes = (Position(*FBuffer.Get()) + 176400 - from) % 176400;
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const auto left = Channel(Copy(*FBuffer.Get(), from, bytes), format, 0);
  EXPECT_NEAR(Frequency(left, 44100), 1000, 15);
}

// Another sound server takes the place of the one that died (PipeWire's
// after PulseAudio), with a tone of its own.
TEST_F(DyingDevice, CaptureGoesOnFromTheServerThatTakesOver) {
  KillServer();
  std::this_thread::sleep_for(1500ms);
  const uint32_t lost = Position(*FBuffer.Get());
  ASSERT_TRUE(StartPulseServer("--server pipewire --tone 2000,1000"));
  ASSERT_TRUE(MovesWithin(*FBuffer.Get(), lost, 3s)) << "no capture 3 s after the new server came";
  // A tenth of a second of the new tone, past the first frames of a new
  // stream, and all of it captured since: before `lost` the ring holds the
  // old server's tone, which sounds too.
  constexpr uint32_t Tenth = 17640;
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  std::vector<double> left, right;
  for (const auto giveUp = Clock::now() + 3s; Clock::now() < giveUp && !Sounding(left);) {
    std::this_thread::sleep_for(20ms);
    const uint32_t at = Position(*FBuffer.Get());
    if ((at + 176400 - lost) % 176400 < Tenth) continue;
    const auto pcm = Copy(*FBuffer.Get(), (at + 176400 - Tenth) % 176400, Tenth);
    left = Channel(pcm, format, 0);
    right = Channel(pcm, format, 1);
  }
  ASSERT_TRUE(Sounding(left)) << "no steady tone 3 s after capture went on";
  EXPECT_NEAR(Frequency(left, 44100), 2000, 30);
  EXPECT_NEAR(Frequency(right, 44100), 1000, 15);
}

// ---- a server that starts after the module first looked for one ----

using LateServer = Fixture;

// The window asks for the device again every second until one answers:
// what the first question found, with no server, must not decide what the
// later ones find. Asked every tenth of a second here, from the moment the
// server is started: the device opens within 2 s of the server's start, and
// the tone is read within 2 s of its playing (the server's first second or
// so goes to starting and to filling its sink).
TEST_F(LateServer, TheNextQuestionFindsIt) {
  if (MachineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(runtime && std::getenv("PELORIN_PULSE_RESTART")) << "run through scripts/pulse-test-server --late";
  ComPtr<IDirectSoundCapture> device;
  ASSERT_EQ(Open(device), DSERR_NODRIVER) << "a sound server runs already";
  std::this_thread::sleep_for(3s);

  auto starting = std::async(std::launch::async, [] { return RestartPulseServer(); });
  const std::string pidFile = std::string(runtime) + "/pulse/pid";
  std::optional<Clock::time_point> up, playing, opened;  // pid file written, sound playing, device opened
  ComPtr<IDirectSoundCaptureBuffer> buffer;
  std::vector<double> left, right;
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  constexpr uint32_t Tenth = 17640;  // bytes
  const auto giveUp = Clock::now() + 30s;
  const auto late = [](const std::optional<Clock::time_point>& since) { return since && Clock::now() - *since > 2s; };
  while (Clock::now() < giveUp && !late(opened ? playing : up)) {
    if (!up && std::ifstream(pidFile)) up = Clock::now();
    if (!playing && starting.wait_for(0s) == std::future_status::ready) playing = Clock::now();
    if (!device && Open(device) != DS_OK) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    if (!buffer) {
      opened = Clock::now();
      const DSCBUFFERDESC desc = Description(format, 176400);
      ASSERT_EQ(device->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
      ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
    }
    std::this_thread::sleep_for(10ms);
    const uint32_t end = Position(*buffer.Get());
    if (end < Tenth) continue;
    const auto pcm = Copy(*buffer.Get(), end - Tenth, Tenth);
    left = Channel(pcm, format, 0);
    right = Channel(pcm, format, 1);
    if (playing && Sounding(left)) break;  // a tenth of a second of the tone
  }
  const auto read = Clock::now();
  ASSERT_TRUE(starting.get()) << "the server did not start";
  ASSERT_TRUE(up && playing);
  ASSERT_TRUE(opened) << "no device 2 s after the server started";
  const double openedMs = Milliseconds(*opened - *up), readMs = Milliseconds(read - *playing);
  std::printf("the device opened %.0f ms after the server started; the tone read %.0f ms after it played "
              "(%.0f ms after the start)\n", openedMs, readMs, Milliseconds(read - *up));
  EXPECT_LT(openedMs, 2000);
  ASSERT_TRUE(Sounding(left)) << "no tone 2 s after the server played it";
  EXPECT_LT(readMs, 2000);
  EXPECT_NEAR(Frequency(left, 44100), 1000, 15);
  EXPECT_NEAR(Frequency(right, 44100), 3000, 30);
}

// ---- a server that stopped answering ----

class HungServer : public DyingDevice {
protected:
  void TearDown() override {
    kill(PulseServerPid(), SIGCONT);
    DyingDevice::TearDown();
  }
};

// Closing the device waits on the server (for half a minute); stopping and
// releasing the buffer leave that wait to the module's own thread.
TEST_F(HungServer, StopAndReleaseReturnAtOnce) {
  ASSERT_EQ(kill(PulseServerPid(), SIGSTOP), 0);
  std::this_thread::sleep_for(1500ms);  // long enough for the module to give the device up
  const auto stop = Bounded([&] { FBuffer->Stop(); }, 5s, "Stop");
  const auto release = Bounded([&] {
    FBuffer.Clear();
    FDevice.Clear();
  }, 5s, "Release");
  std::printf("Stop %.1f ms, Release %.1f ms on a stopped server\n", Milliseconds(stop), Milliseconds(release));
  EXPECT_LT(Milliseconds(stop), 100);
  EXPECT_LT(Milliseconds(release), 100);
}

// Freezing and restarting over and over, as a user does who finds the meter
// silent: each start's capture thread waits on the stopped server with the
// threads before it, or stands aside while one does. At most one thread, and
// its descriptors, stay behind; each that waits keeps about seven.
TEST_F(HungServer, RestartingAgainAndAgainLeavesOneThreadBehind) {
  ASSERT_EQ(kill(PulseServerPid(), SIGSTOP), 0);
  std::this_thread::sleep_for(1500ms);  // the module has given the device up and waits on closing it
  const size_t threads = ProcessEntries("task"), descriptors = ProcessEntries("fd");
  WAVEFORMATEX format = Pcm(44100, 16, 2);
  const DSCBUFFERDESC desc = Description(format, 176400);
  for (int click = 0; click < 10; ++click) {
    Bounded([&] {
      FBuffer->Stop();
      FBuffer.Clear();
    }, 5s, "Stop");
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(FDevice->CreateCaptureBuffer(&desc, FBuffer.Put(), nullptr), DS_OK);
    ASSERT_EQ(FBuffer->Start(DSCBSTART_LOOPING), DS_OK);
    std::this_thread::sleep_for(200ms);
  }
  const size_t moreThreads = ProcessEntries("task") - threads;
  const size_t moreDescriptors = ProcessEntries("fd") - descriptors;
  std::printf("after 10 restarts on a stopped server: %zu more threads, %zu more descriptors\n", moreThreads,
              moreDescriptors);
  EXPECT_LE(moreThreads, 1u);  // the last start's, which waits its turn
  EXPECT_LE(moreDescriptors, 7u);
}

// A server that does not answer counts as no device, soon, and asking again
// while the first question hangs costs nothing. Soon is a tenth of a second
// of waiting on the server: what the process works meanwhile (reading ALSA's
// configuration, starting the client library's thread: some 25 ms under the
// thread sanitizer) and the time its threads wait for a processor on a busy
// machine come on top, and are measured in the same call. The wait starts
// again after work the process does while it lasts (a thread of an earlier
// test ending, there): the best of three questions, each to the stopped
// server afresh, counts.
TEST_F(HungServer, OpeningGivesUpWithinATenthOfASecond) {
  Retried(3, [&] {
    // The server answers again, and the question left open by the last try
    // is answered: the first open asks afresh.
    ASSERT_EQ(kill(PulseServerPid(), SIGCONT), 0);
    for (const auto giveUp = Clock::now() + 5s;;) {
      ComPtr<IDirectSoundCapture> device;
      if (Open(device) == DS_OK) break;
      ASSERT_LT(Clock::now(), giveUp) << "the server does not answer again";
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(kill(PulseServerPid(), SIGSTOP), 0);
    for (const char* attempt : {"first", "second"}) {
      SCOPED_TRACE(attempt);
      ComPtr<IDirectSoundCapture> device;
      HRESULT result = DS_OK;
      Clock::duration busy{};
      const auto took = Bounded([&] {
        const TProcessTimes before;
        result = Open(device);
        busy = before.BusySince();
      }, 5s, "DirectSoundCaptureCreate");
      std::printf("%s open on a stopped server: %.1f ms, of which %.1f ms the process worked or waited for a "
                  "processor\n", attempt, Milliseconds(took), Milliseconds(busy));
      EXPECT_EQ(result, DSERR_NODRIVER);
      EXPECT_LT(Milliseconds(took - busy), 100);
    }
  });
}

}  // namespace
