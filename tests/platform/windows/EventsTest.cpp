// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Each row holds the two creation flags of an event and the results expected from two zero-length
// waits in a row. The pair tells the reset modes apart: a signalled auto-reset event gives
// WAIT_OBJECT_0 and then WAIT_TIMEOUT, a signalled manual-reset one gives WAIT_OBJECT_0 twice.
struct EventCase {
  const char* name;
  bool manualReset;
  bool initialState;
  // Results of SetEvent-less waits: first wait, second wait.
  uint32_t first;
  uint32_t second;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as
// raw bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EventStates : public testing::TestWithParam<EventCase> {};

TEST_P(EventStates, InitialStateAndReset) {
  const EventCase& c = GetParam();
  HANDLE h = CreateEventA(nullptr, c.manualReset, c.initialState, nullptr);
  // Stops the test here, as the waits below would otherwise run on a null handle.
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), c.first);
  EXPECT_EQ(WaitForSingleObject(h, 0), c.second);
  EXPECT_TRUE(CloseHandle(h));
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventStates,
    testing::Values(EventCase{"AutoResetSignalledLetsOneWaitThrough", false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
                    EventCase{"AutoResetUnsignalled", false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
                    EventCase{"ManualResetStaysSignalled", true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
                    EventCase{"ManualResetUnsignalled", true, false, WAIT_TIMEOUT, WAIT_TIMEOUT}),
    [](const testing::TestParamInfo<EventCase>& p) { return std::string(p.param.name); });

TEST(Events, SetAndResetChangeTheState) {
  HANDLE manual = CreateEventA(nullptr, true, false, nullptr);
  HANDLE automatic = CreateEventA(nullptr, false, false, nullptr);
  // Both events get exactly one set, so the differing second waits below come from the reset mode
  // alone.
  ASSERT_TRUE(SetEvent(manual));
  ASSERT_TRUE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(automatic);
}

TEST(Events, InvalidHandlesFail) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    // Has to fail at once: an infinite wait that accepted the handle would hang the test.
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_FALSE(CloseHandle(h));
    pthread_t t;
    EXPECT_FALSE(GetHandleThread(h, &t));
  }
}

TEST(Events, NamedEventsAreRefused) {
  // A name makes the call fail with null, so there is no handle to close here.
  EXPECT_EQ(CreateEventA(nullptr, false, false, "Global\\stop"), nullptr);
  HANDLE h = CreateEventA(nullptr, false, false, "");
  EXPECT_NE(h, nullptr);
  CloseHandle(h);
}

TEST(Events, EventIsNoThread) {
  HANDLE h = CreateEventA(nullptr, false, false, nullptr);
  pthread_t t;
  EXPECT_FALSE(GetHandleThread(h, &t));
  CloseHandle(h);
}

TEST(Events, TimeOutWaitsAtLeastItsLength) {
  HANDLE h = CreateEventA(nullptr, false, false, nullptr);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(h, 30), WAIT_TIMEOUT);
  // Only a lower bound is checked, since a busy machine may wake the thread late at any time.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  CloseHandle(h);
}

TEST(Events, SleepSleepsAtLeastItsLength) {
  auto start = Clock::now();
  Sleep(20);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Events, SetFromAnotherThreadEndsAnInfiniteWait) {
  HANDLE h = CreateEventA(nullptr, false, false, nullptr);
  // Starts as WAIT_FAILED so that the check after the join passes only if the waiter stored a
  // result.
  std::atomic<uint32_t> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(h, INFINITE); });
  // Gives the waiter time to block. The result is the same if the set comes first, because the
  // event stays signalled until a wait consumes it.
  Sleep(10);
  SetEvent(h);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  // The wait consumed the signal of the auto-reset event.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
  HANDLE h = CreateEventA(nullptr, false, false, nullptr);
  std::atomic<int> released{0};
  auto wait = [&] {
    // The limit turns a lost set into a wrong count instead of a join that never returns.
    if (WaitForSingleObject(h, 2000) == WAIT_OBJECT_0) ++released;
  };
  std::thread a(wait), b(wait);
  Sleep(20);
  SetEvent(h);
  // Leaves a wrongly released second waiter time to count itself, yet is far shorter than the 2000
  // ms the other waiter may still wait.
  Sleep(100);
  EXPECT_EQ(released.load(), 1);
  SetEvent(h);
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  CloseHandle(h);
}

TEST(Events, ManualResetReleasesEveryWaiter) {
  HANDLE h = CreateEventA(nullptr, true, false, nullptr);
  std::atomic<int> released{0};
  auto wait = [&] {
    if (WaitForSingleObject(h, 5000) == WAIT_OBJECT_0) ++released;
  };
  std::thread a(wait), b(wait), c(wait);
  Sleep(20);
  // One set serves all three: the event stays signalled, so even a thread that begins to wait
  // after it passes.
  SetEvent(h);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(released.load(), 3);
  CloseHandle(h);
}

TEST(Events, WaiterMayCloseTheHandleItWasReleasedBy) {
  // The setter must be done with the object once the waiter returns: a
  // setter still touching it reads freed memory (the sanitizers' report),
  // and the waiter is let through by the set, not by its time-out.
  for (int i = 0; i < 200; ++i) {
    HANDLE h = CreateEventA(nullptr, false, false, nullptr);
    ASSERT_NE(h, nullptr);
    uint32_t waited = WAIT_FAILED;
    bool closed = false;
    // The results are plain variables taken by reference; they may be read only after the join,
    // which orders the waiter's writes before the reads.
    std::thread waiter([h, &waited, &closed] {
      waited = WaitForSingleObject(h, 5000);
      closed = CloseHandle(h);
    });
    // From here on this thread must not use h, which the waiter may already have closed; hence no
    // CloseHandle at the end of the round.
    const bool set = SetEvent(h);
    waiter.join();
    // Checked after the join because a failing ASSERT leaves the function, and destroying a
    // joinable std::thread ends the process.
    ASSERT_TRUE(set) << i;
    ASSERT_EQ(waited, WAIT_OBJECT_0) << i;
    ASSERT_TRUE(closed) << i;
  }
}

TEST(Events, ThreadHandleKeepsItsNativeThread) {
  pthread_t self = pthread_self();
  HANDLE h = CreateThreadHandle(self);
  ASSERT_NE(h, nullptr);
  pthread_t t{};
  ASSERT_TRUE(GetHandleThread(h, &t));
  EXPECT_TRUE(pthread_equal(t, self));
  // The handle stands for the thread running this test, so a zero-length wait on it times out.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  CloseHandle(h);
}

}  // namespace
