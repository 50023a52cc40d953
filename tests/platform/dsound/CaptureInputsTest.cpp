// SPDX-License-Identifier: GPL-3.0-or-later
// The module's list of inputs, loaded as the program loads it. The suites
// expect different surroundings:
//   NoInputs   no sound server and no sound card;
//   Inputs     a private server (scripts/pulse-test-server), its sink
//              "pelorin" (described "Null Output") the default, to which
//              the tests add sinks of their own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/DSound.h"
#include "platform/windows/ComPtr.h"
#include "tests/platform/dsound/PulseTestServer.h"

namespace {

struct Listed {
  bool HasGuid;
  GUID Guid;
  std::string Name;
  std::string System;
};

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class InputsFixture : public testing::Test {
protected:
  void SetUp() override {
    FHandle = dlopen(DSOUND_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FHandle, nullptr) << dlerror();
    FEnumerate = reinterpret_cast<TDirectSoundCaptureEnumerate>(dlsym(FHandle, "DirectSoundCaptureEnumerateA"));
    FCreate = reinterpret_cast<TDirectSoundCaptureCreate>(dlsym(FHandle, "DirectSoundCaptureCreate"));
    ASSERT_TRUE(FEnumerate && FCreate);
  }
  void TearDown() override {
    if (FHandle) dlclose(FHandle);
  }

  // Every call of the listing, stopping after `limit` of them.
  std::vector<Listed> List(size_t limit = 1000) {
    struct Context {
      std::vector<Listed> Calls;
      size_t Limit;
    } context{{}, limit};
    const auto collect = [](GUID* guid, const char* name, const char* system, void* c) {
      auto& ctx = *static_cast<Context*>(c);
      ctx.Calls.push_back({guid != nullptr, guid ? *guid : GUID{}, name, system});
      return ctx.Calls.size() < ctx.Limit;
    };
    EXPECT_EQ(FEnumerate(collect, &context), DS_OK);
    return context.Calls;
  }

  void* FHandle = nullptr;
  TDirectSoundCaptureEnumerate FEnumerate = nullptr;
  TDirectSoundCaptureCreate FCreate = nullptr;
};

using NoInputs = InputsFixture;

TEST_F(NoInputs, NothingIsListedAndNoCallbackIsRefused) {
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(FEnumerate(nullptr, nullptr), DSERR_INVALIDPARAM);
}

using Inputs = InputsFixture;

TEST_F(Inputs, TheDefaultComesFirstThenEachInputWithItsOwnIdentifier) {
  // The default made after the others: first all the same.
  TToneSink later("apres", "Après", 0);
  ASSERT_TRUE(later.Loaded());
  ASSERT_EQ(std::system("pactl set-default-source apres.monitor"), 0);
  struct Restore {
    ~Restore() { EXPECT_EQ(std::system("pactl set-default-source pelorin.monitor"), 0); }
  } restore;
  const std::vector<Listed> calls = List();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_FALSE(calls[0].HasGuid);
  EXPECT_EQ(calls[0].Name, "Monitor of Après") << "the server's default source, by its description";
  EXPECT_EQ(calls[0].System, "PulseAudio");
  EXPECT_EQ(calls[1].Name, calls[0].Name) << "the default first among the inputs too";
  for (size_t i = 1; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].Name);
    EXPECT_TRUE(calls[i].HasGuid);
    EXPECT_NE(calls[i].Name, "default") << "ALSA's devices that reach the server are not offered beside it";
    EXPECT_NE(calls[i].Name, "pulse");
    for (size_t j = 1; j < i; ++j) {
      EXPECT_FALSE(SameGuid(calls[i].Guid, calls[j].Guid)) << calls[j].Name;
      EXPECT_NE(calls[i].Name, calls[j].Name) << "each name picks one input";
    }
  }

  // The identifiers name the same inputs from one listing to the next.
  const std::vector<Listed> again = List();
  ASSERT_EQ(again.size(), calls.size());
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(again[i].Name, calls[i].Name);
    EXPECT_TRUE(SameGuid(again[i].Guid, calls[i].Guid)) << calls[i].Name;
  }
}

// The sources by the descriptions the desktop shows, whatever they hold; a
// description that repeats is told apart; a source that goes away is no
// longer listed.
TEST_F(Inputs, SourcesAreListedByTheirDescriptions) {
  TToneSink interne("interne", "Microphone interne", 0);
  TToneSink usb("usb", "USB Audio … (Ünïcode) «1»", 0);
  TToneSink twin("twin", "USB Audio … (Ünïcode) «1»", 0);
  ASSERT_TRUE(interne.Loaded() && usb.Loaded() && twin.Loaded());
  const auto names = [this] {
    std::vector<std::string> listed;
    for (const Listed& input : List())
      if (input.HasGuid && input.System == "PulseAudio") listed.push_back(input.Name);
    return listed;
  };
  const std::vector<std::string> expected{"Monitor of Null Output", "Monitor of Microphone interne",
                                          "Monitor of USB Audio … (Ünïcode) «1»",
                                          "Monitor of USB Audio … (Ünïcode) «1» (2)"};
  EXPECT_EQ(names(), expected);
  interne.Unload();
  const std::vector<std::string> left{"Monitor of Null Output", "Monitor of USB Audio … (Ünïcode) «1»",
                                      "Monitor of USB Audio … (Ünïcode) «1» (2)"};
  EXPECT_EQ(names(), left);
}

TEST_F(Inputs, ACallbackThatSaysStopIsCalledNoMore) {
  EXPECT_EQ(List(1).size(), 1u);
  EXPECT_EQ(List(2).size(), 2u);
}

TEST_F(Inputs, EachIdentifierOpensItsInputAndCaptures) {
  for (const Listed& input : List()) {
    if (!input.HasGuid) continue;
    SCOPED_TRACE(input.Name);
    ComPtr<IDirectSoundCapture> device;
    ASSERT_EQ(FCreate(&input.Guid, device.Put(), nullptr), DS_OK);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    const DSCBUFFERDESC desc{DSCBUFFERDESC_SIZE, 0, format.nAvgBytesPerSec, 0, &format};
    ComPtr<IDirectSoundCaptureBuffer> buffer;
    EXPECT_EQ(device->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  }
}

}  // namespace
