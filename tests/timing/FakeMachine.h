// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A processor and performance counter that answer what the test says, for the
// cases a real machine does not show. Each read of a counter gives its value
// and then advances it by its step; every call is counted, and every counter
// read noted in order with the reading thread and the nice value and
// scheduling policy that the system gave it at that moment.
//
//   class T : public WithFakeMachine<> {};   // Machine.Frequency = 10'000'000; ...
//   EXPECT_EQ(Machine.ReadOrder(), "TQTQ");   // time stamp, then performance counter

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/Processor.h"
#include "platform/windows/Version.h"
#include "tests/platform/windows/SystemState.h"
#include "timing/HighResTimer.h"

struct TCounterRead {
  char Counter;  // 'T' time-stamp counter, 'Q' performance counter
  pid_t Thread;
  int Nice;
  int Policy;
};

struct TFakeMachine {
  bool IdFlagChanges = true;            // the identification instruction exists
  uint32_t HighestLeaf = 1;             // EAX of leaf 0
  uint32_t Leaf1Edx = 1u << 4;          // EDX of leaf 1: time-stamp counter flag
  int64_t Frequency = 10'000'000;       // performance counter, counts per second
  uint32_t PlatformId = VER_PLATFORM_WIN32_NT;
  int64_t CounterStep = 0;
  int64_t TimeStampStep = 0;
  std::atomic<int64_t> Counter{0};
  std::atomic<int64_t> TimeStamp{0};
  std::atomic<int> CounterReads{0};
  std::atomic<int> TimeStampReads{0};
  std::atomic<int> FrequencyReads{0};
  std::atomic<int> CpuIdCalls{0};
  uintptr_t Flags = 0x202;

  void NoteRead(char counter) {
    std::lock_guard lock(ReadsLock);
    Reads.push_back({counter, gettid(), NiceOf(gettid()), PolicyOf(pthread_self())});
  }
  std::vector<TCounterRead> CounterReadLog() {
    std::lock_guard lock(ReadsLock);
    return Reads;
  }
  std::string ReadOrder() {
    std::string order;
    for (const TCounterRead& read : CounterReadLog()) order += read.Counter;
    return order;
  }

private:
  std::mutex ReadsLock;
  std::vector<TCounterRead> Reads;
};

inline TFakeMachine* Fake = nullptr;

inline THighResTimerSource FakeSource() {
  return {
      [] { return Fake->Flags; },
      [](uintptr_t flags) {
        uintptr_t id = (Fake->IdFlagChanges ? flags : Fake->Flags) & FLAGS_ID;
        Fake->Flags = (flags & ~FLAGS_ID) | id;
      },
      [](uint32_t leaf, uint32_t& eax, uint32_t& ebx, uint32_t& ecx, uint32_t& edx) {
        ++Fake->CpuIdCalls;
        eax = leaf == 0 ? Fake->HighestLeaf : 0;
        ebx = ecx = 0;
        edx = leaf == 1 ? Fake->Leaf1Edx : 0;
      },
      [] {
        ++Fake->TimeStampReads;
        Fake->NoteRead('T');
        return Fake->TimeStamp.fetch_add(Fake->TimeStampStep);
      },
      [](int64_t* frequency) {
        ++Fake->FrequencyReads;
        *frequency = Fake->Frequency;
        return Fake->Frequency > 0;
      },
      [](int64_t* count) {
        ++Fake->CounterReads;
        Fake->NoteRead('Q');
        *count = Fake->Counter.fetch_add(Fake->CounterStep);
        return true;
      },
      [](OSVERSIONINFO* version) {
        version->dwPlatformId = Fake->PlatformId;
        return true;
      },
  };
}

// Timers created inside a test of this fixture read Machine. A machine with
// no identification instruction is the default: construction then never
// sleeps.
template <class Base = ::testing::Test>
class WithFakeMachine : public Base {
protected:
  WithFakeMachine() { Machine.IdFlagChanges = false; }
  void SetUp() override {
    Fake = &Machine;
    FPrevious = SetHighResTimerSource(FakeSource());
  }
  void TearDown() override {
    SetHighResTimerSource(FPrevious);
    Fake = nullptr;
  }

  TFakeMachine Machine;

private:
  THighResTimerSource FPrevious{};
};
