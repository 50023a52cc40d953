#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/classes/Component.h"
#include "platform/windows/Events.h"
#include "platform/windows/MMSystem.h"
#include "platform/windows/Priority.h"
#include "tests/timing/FakeMachine.h"
#include "tests/platform/windows/SystemState.h"
#include "timing/HighResTimer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous bound for one tick of the short periods used here.
constexpr uint32_t TickTimeoutMs = 2000;

// The timing thread on a 10 MHz performance counter whose every read gives a
// new count.
class TimingThread : public WithFakeMachine<> {
protected:
  TimingThread() {
    Machine.Counter = 1000;
    Machine.CounterStep = 1;
  }

  static bool WaitTick(THighResTimer& timer, uint32_t ms = TickTimeoutMs) {
    return WaitForSingleObject(timer.TimerThread()->TickEvent(), ms) == WAIT_OBJECT_0;
  }
};

TEST_F(TimingThread, SwitchingOnTwiceStartsOneThreadAndOffTwiceStopsItOnce) {
  THighResTimer timer(nullptr);
  std::size_t threadsBefore = ThreadCount();
  timer.SetEnabled(true);
  TMMTimerThread* thread = timer.TimerThread();
  ASSERT_NE(thread, nullptr);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.TimerThread(), thread);
  ASSERT_TRUE(WaitTick(timer));
  // The timing thread and the thread of its periodic timer.
  EXPECT_EQ(ThreadCountSettlingAt(threadsBefore + 2), threadsBefore + 2);

  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.TimerThread(), nullptr);
  timer.SetEnabled(false);
  EXPECT_EQ(ThreadCountSettlingAt(threadsBefore), threadsBefore);
}

TEST_F(TimingThread, DesignStateRunsNoThread) {
  THighResTimer timer(nullptr);
  timer.SetDesigning(true);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.TimerThread(), nullptr);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(TimingThread, FirstSampleComesOnePeriodAfterStart) {
  THighResTimer timer(nullptr);
  timer.SetResolution(50);
  Clock::time_point start = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_GE(MillisecondsSince(start), 49.0);
  EXPECT_NE(timer.TimerThread()->LastCount(), 0);
}

TEST_F(TimingThread, StoppingWaitsForOneMoreSampleWithinOnePeriod) {
  THighResTimer timer(nullptr);
  timer.SetResolution(400);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  Sleep(50);  // the thread is back in its wait for the next tick
  int reads = Machine.CounterReads;
  Clock::time_point start = Clock::now();
  timer.SetEnabled(false);
  double stopMs = MillisecondsSince(start);
  EXPECT_EQ(Machine.CounterReads, reads + 1) << "one more sample";
  EXPECT_GT(stopMs, 100.0) << "the sample comes at the next tick";
  EXPECT_LT(stopMs, 400.0 + 300.0);
}

TEST_F(TimingThread, ResolutionChangeRecreatesThePeriodicTimerOnce) {
  THighResTimer timer(nullptr);
  timer.SetResolution(5);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  uint32_t first = timer.TimerThread()->TimerId();
  ASSERT_NE(first, 0u);

  timer.SetResolution(20);
  timer.SetAccuracy(3);
  EXPECT_EQ(timer.TimerThread()->TimerPeriod(), 20u);
  EXPECT_EQ(timer.TimerThread()->TimerAccuracy(), 3u);
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  uint32_t second = timer.TimerThread()->TimerId();
  EXPECT_EQ(second, first + 1) << "re-created once for both writes";

  Clock::time_point start = Clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(WaitTick(timer));
  EXPECT_GE(MillisecondsSince(start), 4 * 20.0) << "ticks now 20 ms apart";
  EXPECT_EQ(timer.TimerThread()->TimerId(), second) << "not re-created again";
}

TEST_F(TimingThread, WritesWhileOffReachTheNextThreadExceptThePriority) {
  THighResTimer timer(nullptr);
  timer.SetAccuracy(2);
  timer.SetResolution(7);
  timer.SetThreadPriority(tpLower);
  timer.SetThreadClass(tcIdle);
  EXPECT_EQ(timer.TimerThread(), nullptr);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.TimerThread()->TimerAccuracy(), 2u);
  EXPECT_EQ(timer.TimerThread()->TimerPeriod(), 7u);
  EXPECT_EQ(timer.TimerThread()->Priority(), tpNormal);
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_EQ(CountThreadsWithNice(19), 0) << "the class is not applied at start";
  timer.SetEnabled(false);
}

TEST_F(TimingThread, DestroyingTheComponentEndsTheThreadFirst) {
  std::size_t threadsBefore = ThreadCount();
  auto* owner = new TComponent(nullptr);
  auto* timer = new THighResTimer(owner);
  timer->SetEnabled(true);
  ASSERT_TRUE(WaitTick(*timer));
  delete owner;
  EXPECT_EQ(ThreadCountSettlingAt(threadsBefore), threadsBefore);
}

class RefusedTimer : public TimingThread, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RefusedTimer, ThreadIdlesAndStopsPromptly) {
  THighResTimer timer(nullptr);
  timer.SetResolution(GetParam());
  timer.SetEnabled(true);
  Sleep(100);
  EXPECT_EQ(timer.TimerThread()->TimerId(), 0u);
  EXPECT_FALSE(WaitTick(timer, 0));
  EXPECT_EQ(timer.TimerThread()->LastCount(), 0);
  Clock::time_point start = Clock::now();
  timer.SetEnabled(false);
  EXPECT_LT(MillisecondsSince(start), 500.0);
}

TEST_P(RefusedTimer, ThreadTakesUpAnAcceptedPeriod) {
  THighResTimer timer(nullptr);
  timer.SetResolution(GetParam());
  timer.SetEnabled(true);
  Sleep(30);
  timer.SetResolution(5);
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_NE(timer.TimerThread()->TimerId(), 0u);
  timer.SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Periods, RefusedTimer, ::testing::Values(0u, 2'000'000u),
                         [](const auto& row) { return "Period" + std::to_string(row.param); });

// ---- priorities of the running thread ----

class ThreadPriority : public TimingThread, public ::testing::WithParamInterface<TThreadPriority> {};

TEST_P(ThreadPriority, AppliesToTheRunningThread) {
  if (GetParam() == tpTimeCritical && !HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  THighResTimer timer(nullptr);
  timer.SetEnabled(true);
  timer.SetThreadPriority(GetParam());
  EXPECT_EQ(timer.ThreadPriority(), GetParam());
  EXPECT_EQ(timer.TimerThread()->Priority(), GetParam());
  timer.SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Priorities, ThreadPriority,
                         ::testing::Values(tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest,
                                           tpTimeCritical));

TEST_F(TimingThread, RefusedPriorityRaisesTheThreadError) {
  THighResTimer timer(nullptr);
  timer.SetEnabled(true);
  {
    TWithoutNiceRight plain;
    EXPECT_THROW(timer.SetThreadPriority(tpTimeCritical), EThread);
  }
  EXPECT_EQ(timer.TimerThread()->Priority(), tpNormal);
  timer.SetEnabled(false);
}

// The class goes to the timing thread alone: the process and its other
// threads keep theirs.
TEST_F(TimingThread, ThreadClassChangesOnlyTheTimingThread) {
  THighResTimer timer(nullptr);
  timer.SetResolution(5);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_EQ(CountThreadsWithNice(19), 0);

  timer.SetThreadClass(tcIdle);
  EXPECT_EQ(timer.ThreadClass(), tcIdle);
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_EQ(CountThreadsWithNice(19), 1);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(NiceOf(gettid()), 0);

  timer.SetThreadClass(tcNormal);
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_EQ(CountThreadsWithNice(19), 0);
  EXPECT_EQ(CountThreadsWithNice(0), static_cast<int>(ProcessThreads().size()));
  timer.SetEnabled(false);
}

// ---- samples of the real counter ----

TEST(TimingThreadRealCounter, SamplesAdvance) {
  THighResTimer timer(nullptr);
  timer.SetResolution(2);
  timer.SetEnabled(true);
  HANDLE tick = timer.TimerThread()->TickEvent();
  ASSERT_EQ(WaitForSingleObject(tick, TickTimeoutMs), WAIT_OBJECT_0);
  int64_t first = timer.TimerThread()->LastCount();
  int64_t last = first;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(WaitForSingleObject(tick, TickTimeoutMs), WAIT_OBJECT_0);
    // The next sample may already be stored when its tick is still to come.
    int64_t now = timer.TimerThread()->LastCount();
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_GT(last, first);
  timer.MarkStart();
  EXPECT_GT(timer.StartCount(), last) << "the owner's marks read the same counter";
  timer.SetEnabled(false);
}

}  // namespace
