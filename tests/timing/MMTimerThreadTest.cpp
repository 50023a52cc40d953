// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/classes/Component.h"
#include "platform/windows/Events.h"
#include "platform/windows/MMSystem.h"
#include "platform/windows/Priority.h"
#include "tests/platform/classes/Watchdog.h"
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
  // The count starts at 1000 and grows, so a LastCount() of 0 in these tests can only mean that no
  // sample has been taken.
  TimingThread() {
    Machine.Counter = 1000;
    Machine.CounterStep = 1;
  }

  // The timer must have a running thread, since TimerThread() is null while it is off or in design
  // state. A timeout gives false, and with ms at 0 the call only polls the event.
  static bool WaitTick(THighResTimer& timer, uint32_t ms = TickTimeoutMs) {
    return WaitForSingleObject(timer.TimerThread()->TickEvent(), ms) == WAIT_OBJECT_0;
  }

  // The condition is tested before the deadline, so one that comes true during the last sleep
  // still counts as met.
  template <class Done>
  static bool WaitUntil(Done done) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TickTimeoutMs);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      Sleep(1);
    }
    return true;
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
  // The periodic timer is set up by the timing thread after it starts. A tick proves that it
  // exists, so both threads can be counted.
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
  // Enabled() keeps the written value although no thread exists, so a tick must not be waited for
  // here: there is no event to wait on.
  EXPECT_EQ(timer.TimerThread(), nullptr);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(TimingThread, FirstSampleComesOnePeriodAfterStart) {
  THighResTimer timer(nullptr);
  timer.SetResolution(50);
  // Taken before the thread starts, so start-up time can only lengthen the measured wait. A thread
  // that signalled before its first period had passed would show close to 0 ms.
  Clock::time_point start = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  // One millisecond below the period of 50 leaves room for the two clocks to disagree slightly.
  EXPECT_GE(MillisecondsSince(start), 49.0);
  EXPECT_NE(timer.TimerThread()->LastCount(), 0);
}

TEST_F(TimingThread, StoppingWakesTheThreadForOneMoreSample) {
  THighResTimer timer(nullptr);
  timer.SetResolution(400);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  Sleep(50);  // the thread is back in its wait for the next tick
  // After the 50 ms sleep the next tick of the 400 ms period is still some 350 ms away, so a
  // further read can only come from stopping. The exact comparison also relies on
  // SetEnabled(false) returning after that read.
  int reads = Machine.CounterReads;
  timer.SetEnabled(false);
  EXPECT_EQ(Machine.CounterReads, reads + 1) << "one more sample";
}

// Stopping does not wait for the next tick: with the longest period a timer
// takes it would wait for some 17 minutes.
TEST_F(TimingThread, StoppingReturnsAtOnceWhateverThePeriod) {
  enum TWay { SwitchOff, DestroyComponent, DestroyThread };
  const struct {
    const char* name;
    TWay way;
  } rows[] = {{"SwitchOff", SwitchOff}, {"DestroyComponent", DestroyComponent}, {"DestroyThread", DestroyThread}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto timer = std::make_unique<THighResTimer>(nullptr);
    std::unique_ptr<TMMTimerThread> thread;
    if (row.way == DestroyThread) {
      // Created suspended, so that the period and the counter are in place before Resume() lets
      // the thread use them. The timer stays off in this row and only lends its counter reader;
      // declared first, it also outlives the thread.
      thread = std::make_unique<TMMTimerThread>(true);
      thread->SetTimerPeriod(1'000'000);
      thread->SetReadCounter(timer->ReadCounter());
      thread->Resume();
    } else {
      timer->SetResolution(1'000'000);
      timer->SetEnabled(true);
    }
    TMMTimerThread* running = thread ? thread.get() : timer->TimerThread();
    // A nonzero id shows that the long periodic timer has been set. Stopping earlier could catch
    // the thread before its wait and prove nothing about waking it.
    ASSERT_TRUE(WaitUntil([running] { return running->TimerId() != 0; }));
    Sleep(20);  // the thread waits for its first tick
    Clock::time_point start = Clock::now();
    {
      TWatchdog watchdog(std::chrono::seconds(20));
      switch (row.way) {
        case SwitchOff: timer->SetEnabled(false); break;
        case DestroyComponent: timer.reset(); break;
        case DestroyThread: thread.reset(); break;
      }
    }
    EXPECT_LT(MillisecondsSince(start), 2000.0);  // 50 ms on a quiet machine
  }
}

TEST_F(TimingThread, ResolutionChangeRecreatesThePeriodicTimerOnce) {
  THighResTimer timer(nullptr);
  timer.SetResolution(5);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitTick(timer));
  // Kept to be compared below: ids are expected to rise by one with each creation, so first + 2
  // would mean that each of the two writes had made a timer of its own.
  uint32_t first = timer.TimerThread()->TimerId();
  ASSERT_NE(first, 0u);

  timer.SetResolution(20);
  timer.SetAccuracy(3);
  EXPECT_EQ(timer.TimerThread()->TimerPeriod(), 20u);
  EXPECT_EQ(timer.TimerThread()->TimerAccuracy(), 3u);
  // The first of these ticks may have been signalled before the writes. The second comes from a
  // later wake, by which time the thread has taken up both values.
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  uint32_t second = timer.TimerThread()->TimerId();
  EXPECT_EQ(second, first + 1) << "re-created once for both writes";

  // Ten ticks 20 ms apart take 200 ms; left at 5 ms they would take 50. The
  // wake that starts the count may come late, a tick or two on a busy
  // machine: 120 ms tells the two apart.
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(WaitTick(timer));
  EXPECT_GE(MillisecondsSince(start), 6 * 20.0) << "ticks now 20 ms apart";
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
  // The stored tpLower is not handed to a new thread, which starts at tpNormal; period and
  // accuracy are.
  EXPECT_EQ(timer.TimerThread()->Priority(), tpNormal);
  // Two ticks give the thread a full pass of its loop, in which a class would have been applied if
  // it were going to be. Nice 19 is what tcIdle gives a running thread.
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
  // The timer is not deleted here because its owner does that. The thread must be gone by then, or
  // it would go on using a destroyed component.
  delete owner;
  EXPECT_EQ(ThreadCountSettlingAt(threadsBefore), threadsBefore);
}

// The parameter is a period for which no periodic timer is created: zero, or one above the longest
// accepted, 1'000'000 ms.
class RefusedTimer : public TimingThread, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RefusedTimer, ThreadIdlesAndStopsPromptly) {
  THighResTimer timer(nullptr);
  timer.SetResolution(GetParam());
  timer.SetEnabled(true);
  // Time enough for the thread to try the period and fail, so that the zeros below describe a
  // settled state and not a thread that has yet to begin.
  Sleep(100);
  EXPECT_EQ(timer.TimerThread()->TimerId(), 0u);
  EXPECT_FALSE(WaitTick(timer, 0));
  EXPECT_EQ(timer.TimerThread()->LastCount(), 0);
  Clock::time_point start = Clock::now();
  timer.SetEnabled(false);
  // No tick will ever come to end the wait, so a prompt return shows that stopping wakes the
  // thread by itself.
  EXPECT_LT(MillisecondsSince(start), 500.0);
}

TEST_P(RefusedTimer, ThreadTakesUpAnAcceptedPeriod) {
  THighResTimer timer(nullptr);
  timer.SetResolution(GetParam());
  timer.SetEnabled(true);
  // Lets the thread meet the refused period first. The change must then reach a thread that is
  // already idling and has no ticks to wake it.
  Sleep(30);
  timer.SetResolution(5);
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_NE(timer.TimerThread()->TimerId(), 0u);
  timer.SetEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Periods, RefusedTimer, ::testing::Values(0u, 2'000'000u),
                         [](const auto& row) { return "Period" + std::to_string(row.param); });

// ---- priorities of the running thread ----

// Out-of-range values are refused whether the thread runs or not; none of
// them reaches the thread.
TEST_F(TimingThread, ClassAndPriorityOutsideTheirEnumerationsAreIgnored) {
  THighResTimer timer(nullptr);
  timer.SetResolution(5);
  timer.SetThreadClass(tcIdle);
  timer.SetThreadPriority(tpLower);
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "off");
    if (running) {
      timer.SetEnabled(true);
      ASSERT_TRUE(WaitTick(timer));
    }
    // 4 is the first value past the classes, and 255 the largest the byte can hold. The list for
    // priorities starts at 7, since tpIdle to tpTimeCritical take 0 to 6.
    for (uint8_t value : {uint8_t{4}, uint8_t{7}, uint8_t{255}}) {
      timer.SetThreadClass(static_cast<TThreadClass>(value));
      EXPECT_EQ(timer.ThreadClass(), tcIdle) << int{value};
    }
    for (uint8_t value : {uint8_t{7}, uint8_t{255}}) {
      timer.SetThreadPriority(static_cast<TThreadPriority>(value));
      EXPECT_EQ(timer.ThreadPriority(), tpLower) << int{value};
    }
  }
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  // Still tpNormal: tpLower was written while the timer was off, and a refused write must not push
  // that stored value to the running thread either.
  EXPECT_EQ(timer.TimerThread()->Priority(), tpNormal);
  EXPECT_EQ(CountThreadsWithNice(19), 0) << "no class reached the thread";
  timer.SetEnabled(false);
}

class ThreadPriority : public TimingThread, public ::testing::WithParamInterface<TThreadPriority> {};

TEST_P(ThreadPriority, AppliesToTheRunningThread) {
  if (GetParam() == tpTimeCritical && !HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  THighResTimer timer(nullptr);
  timer.SetEnabled(true);
  timer.SetThreadPriority(GetParam());
  EXPECT_EQ(timer.ThreadPriority(), GetParam());
  // Read without waiting for a tick, because the priority is set during the call; a class change
  // is given two ticks in the tests below.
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
  // The refusal leaves the thread running at its former priority, and the timer can still be
  // switched off normally.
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
  // With none at 19 beforehand, the single thread counted later must be the one the class was
  // written for.
  ASSERT_EQ(CountThreadsWithNice(19), 0);

  timer.SetThreadClass(tcIdle);
  EXPECT_EQ(timer.ThreadClass(), tcIdle);
  // The first tick may already have been signalled when the class was written, so only the second
  // is sure to follow a wake that saw it.
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_EQ(CountThreadsWithNice(19), 1);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(NiceOf(gettid()), 0);

  timer.SetThreadClass(tcNormal);
  ASSERT_TRUE(WaitTick(timer));
  ASSERT_TRUE(WaitTick(timer));
  EXPECT_EQ(CountThreadsWithNice(19), 0);
  // Compares with the number of all threads, so the timing thread must have come back to exactly
  // 0, not merely have left 19.
  EXPECT_EQ(CountThreadsWithNice(0), static_cast<int>(ProcessThreads().size()));
  timer.SetEnabled(false);
}

// ---- samples of the real counter ----

TEST(TimingThreadRealCounter, SamplesAdvance) {
  THighResTimer timer(nullptr);
  timer.SetResolution(2);
  timer.SetEnabled(true);
  // The handle is fetched once and belongs to the running thread, so it must not be used after the
  // timer is switched off.
  HANDLE tick = timer.TimerThread()->TickEvent();
  ASSERT_EQ(WaitForSingleObject(tick, TickTimeoutMs), WAIT_OBJECT_0);
  int64_t first = timer.TimerThread()->LastCount();
  int64_t last = first;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(WaitForSingleObject(tick, TickTimeoutMs), WAIT_OBJECT_0);
    // The next sample may already be stored when its tick is still to come.
    int64_t now = timer.TimerThread()->LastCount();
    // Equality is allowed: if sample 6 is stored before tick 5 is read, ticks 5 and 6 both show
    // sample 6. Growth is therefore required only over the whole run.
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_GT(last, first);
  // Marked after last was read, so its count must be higher if both come from one counter, even
  // when the thread has sampled again meanwhile.
  timer.MarkStart();
  EXPECT_GT(timer.StartCount(), last) << "the owner's marks read the same counter";
  timer.SetEnabled(false);
}

}  // namespace
