// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Priority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/classes/Thread.h"
#include "tests/platform/windows/SystemState.h"

namespace {

// A thread that runs `first` and then waits until it is destroyed, so its
// nice value can be looked at meanwhile.
class TParked {
public:
  // Returns only once the thread has finished `first` and stored its id, so a test can read the
  // effect of `first` straight away.
  explicit TParked(void (*first)() = nullptr)
      : FThread([this, first] {
          // Runs on the new thread, so a priority call for "the current thread" in `first` affects
          // this thread and not the test's.
          if (first) first();
          std::unique_lock lock(FLock);
          FTid = gettid();
          FChanged.notify_all();
          // The wait gives up the lock, which lets the constructor see FTid; the predicate keeps a
          // spurious wake-up from ending the thread early.
          FChanged.wait(lock, [this] { return FReleased; });
        }) {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FTid != 0; });
  }
  // The join must come before the members go: the thread still uses the mutex and the condition
  // variable until it has left its wait.
  ~TParked() {
    {
      std::lock_guard lock(FLock);
      FReleased = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  pid_t Tid() {
    std::lock_guard lock(FLock);
    return FTid;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  // 0 means the thread has not reported yet; no thread has that id.
  pid_t FTid = 0;
  bool FReleased = false;
  // Declared last because members are initialized in this order: the thread starts at once and
  // uses all the members above.
  std::thread FThread;
};

// Supplies a TThread handle for the tests; its loop ends after Terminate, within about one Sleep.
class TIdleThread : public TThread {
protected:
  void Execute() override {
    while (!Terminated()) Sleep(1);
  }
};

// ---- classes ----

struct TClassCase {
  std::string Name;
  uint32_t Class;
  // The nice value expected of a thread whose own is 0.
  int Nice;
};
// A row prints as its name in failure messages.
void PrintTo(const TClassCase& row, std::ostream* os) { *os << row.Name; }

class PriorityClass : public ::testing::TestWithParam<TClassCase> {};

TEST_P(PriorityClass, GivesEveryThreadItsNiceValueAndGoesBack) {
  // Skips only the rows with negative values, High (-10) and RealTime (-20).
  if (GetParam().Nice < 0 && !HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  // Exists before the class changes, so the test covers a thread already running as well as the
  // calling one.
  TParked other;
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), GetParam().Class));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), GetParam().Class);
  EXPECT_EQ(NiceOf(gettid()), GetParam().Nice);
  EXPECT_EQ(NiceOf(other.Tid()), GetParam().Nice);
  // Also the clean-up: class and nice values belong to the process and would carry over into later
  // tests.
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(NiceOf(gettid()), 0);
  EXPECT_EQ(NiceOf(other.Tid()), 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, PriorityClass,
                         ::testing::Values(TClassCase{"Idle", IDLE_PRIORITY_CLASS, 19},
                                           TClassCase{"Normal", NORMAL_PRIORITY_CLASS, 0},
                                           TClassCase{"High", HIGH_PRIORITY_CLASS, -10},
                                           TClassCase{"RealTime", REALTIME_PRIORITY_CLASS, -20}),
                         [](const auto& row) { return row.param.Name; });

TEST(PriorityClasses, NormalClassRestoresEachThreadsOwnNice) {
  if (!HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  // On Linux a `who` of 0 means the calling thread, so only the parked thread gets nice 5.
  TParked niced([] { setpriority(PRIO_PROCESS, 0, 5); });
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS));
  // The class shifts each thread's own value: 5 - 20 = -15 here, 0 - 20 = -20 for the calling
  // thread. Going back must give 5 again, not 0.
  EXPECT_EQ(NiceOf(niced.Tid()), -15);
  EXPECT_EQ(NiceOf(gettid()), -20);
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(NiceOf(niced.Tid()), 5);
  EXPECT_EQ(NiceOf(gettid()), 0);
}

// Threads that other threads create while the class changes (a window
// opening while its timer calibrates) end in the class like every other:
// none stays raised, none is left lowered by the way back.
TEST(PriorityClasses, ThreadsCreatedDuringChangesEndInTheClass) {
  if (!HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  std::vector<pid_t> tids;
  std::vector<std::thread> parked;
  std::atomic<bool> spawning{true};
  std::thread spawner([&] {
    // Only the spawner touches `parked` until it is joined, so the vector needs no lock; 400
    // bounds the number of threads.
    while (spawning && parked.size() < 400) {
      parked.emplace_back([&] {
        // Guards `tids`, which the new threads fill concurrently. Each then stays parked, so its
        // nice value can still be read.
        std::unique_lock held(lock);
        tids.push_back(gettid());
        released.wait(held, [&] { return release; });
      });
    }
  });
  for (int change = 0; change < 100; ++change) {
    // Even rounds raise and odd rounds go back, so the last one, 99, ends in the normal class.
    ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), change % 2 ? NORMAL_PRIORITY_CLASS : REALTIME_PRIORITY_CLASS));
  }
  spawning = false;
  spawner.join();
  ASSERT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
  {
    std::unique_lock held(lock);
    int wrong = 0;
    std::string values;
    for (pid_t tid : tids) {
      // None of these threads sets a nice value of its own, so anything but 0 was left behind by a
      // class change.
      if (const int nice = NiceOf(tid); nice != 0) {
        ++wrong;
        values += " " + std::to_string(nice);
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << tids.size() << " threads, at" << values;
    // Set under the lock the waits use, so no wake-up is lost; a thread that gets the lock later
    // finds it true and doesn't wait.
    release = true;
  }
  released.notify_all();
  for (std::thread& t : parked) t.join();
}

TEST(PriorityClasses, RaiseWithoutRightChangesNothing) {
  TParked other;
  TWithoutNiceRight plain;
  // A refused raise must leave no trace: the class reads back as normal, and neither this thread
  // nor the parked one has moved.
  EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(NiceOf(gettid()), 0);
  EXPECT_EQ(NiceOf(other.Tid()), 0);
}

TEST(PriorityClasses, OnlyTheProcessHasAClass) {
  EXPECT_FALSE(SetPriorityClass(GetCurrentThread(), HIGH_PRIORITY_CLASS));
  // 0 is the failure result, not a class.
  EXPECT_EQ(GetPriorityClass(GetCurrentThread()), 0u);
  EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x1234));
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
}

TEST(PriorityClasses, ThreadOwnClassOutlivesProcessChanges) {
  if (!HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  // The thread sets the class itself, before the constructor returns, as the call accepts only the
  // calling thread.
  TParked idle([] { SetThreadPriorityClass(GetCurrentThread(), IDLE_PRIORITY_CLASS); });
  EXPECT_EQ(NiceOf(idle.Tid()), 19);
  EXPECT_EQ(NiceOf(gettid()), 0);
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
  // A class of its own is not shifted: the thread stays at 19 where 19 - 10 would give 9, while
  // the calling thread goes to -10.
  EXPECT_EQ(NiceOf(idle.Tid()), 19);
  EXPECT_EQ(NiceOf(gettid()), -10);
  ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(NiceOf(idle.Tid()), 19);
  EXPECT_EQ(NiceOf(gettid()), 0);
}

TEST(PriorityClasses, ThreadClassOnlyForTheCallingThread) {
  TIdleThread thread;
  // The handle is that of a real thread, but not the calling one, and that alone gets it refused.
  EXPECT_FALSE(SetThreadPriorityClass(thread.Handle(), IDLE_PRIORITY_CLASS));
  EXPECT_FALSE(SetThreadPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS));
  EXPECT_FALSE(SetThreadPriorityClass(GetCurrentThread(), 0x1234));
  EXPECT_EQ(NiceOf(gettid()), 0);
}

// ---- thread priorities ----

struct TPriorityCase {
  std::string Name;
  int Priority;
  int Policy;
};
void PrintTo(const TPriorityCase& row, std::ostream* os) { *os << row.Name; }

class ThreadPriorities : public ::testing::TestWithParam<TPriorityCase> {
protected:
  // All rows run on the same thread, so each must hand it back at normal priority; this runs even
  // after a failed ASSERT.
  void TearDown() override { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }
};

TEST_P(ThreadPriorities, SetReadsBackWithItsPolicy) {
  if (GetParam().Policy == SCHED_FIFO && !HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), GetParam().Priority));
  // The policy alone can't tell the priorities apart: Lowest and BelowNormal share SCHED_BATCH,
  // and three others share SCHED_OTHER.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), GetParam().Priority);
  EXPECT_EQ(PolicyOf(pthread_self()), GetParam().Policy);
}

INSTANTIATE_TEST_SUITE_P(
    Priorities, ThreadPriorities,
    ::testing::Values(TPriorityCase{"Idle", THREAD_PRIORITY_IDLE, SCHED_IDLE},
                      TPriorityCase{"Lowest", THREAD_PRIORITY_LOWEST, SCHED_BATCH},
                      TPriorityCase{"BelowNormal", THREAD_PRIORITY_BELOW_NORMAL, SCHED_BATCH},
                      TPriorityCase{"Normal", THREAD_PRIORITY_NORMAL, SCHED_OTHER},
                      TPriorityCase{"AboveNormal", THREAD_PRIORITY_ABOVE_NORMAL, SCHED_OTHER},
                      TPriorityCase{"Highest", THREAD_PRIORITY_HIGHEST, SCHED_OTHER},
                      TPriorityCase{"TimeCritical", THREAD_PRIORITY_TIME_CRITICAL, SCHED_FIFO}),
    [](const auto& row) { return row.param.Name; });

TEST(ThreadPriority, OfAThreadObjectThroughItsHandle) {
  TIdleThread thread;
  // Set before Resume, to show that a priority takes hold on the native thread before it is let
  // run.
  thread.SetPriority(tpLowest);
  EXPECT_EQ(thread.Priority(), tpLowest);
  pthread_t native;
  ASSERT_TRUE(GetHandleThread(thread.Handle(), &native));
  EXPECT_EQ(PolicyOf(native), SCHED_BATCH);
  thread.Resume();
  thread.SetPriority(tpHighest);
  EXPECT_EQ(thread.Priority(), tpHighest);
  // Read through the same native thread as before, so the change from SCHED_BATCH is seen on one
  // thread.
  EXPECT_EQ(PolicyOf(native), SCHED_OTHER);
  // Has to precede WaitFor, since Execute loops until the thread is told to terminate.
  thread.Terminate();
  thread.WaitFor();
}

TEST(ThreadPriority, RaiseWithoutRightIsRefusedAndLoweringStaysRestorable) {
  TWithoutNiceRight plain;
  // Cleared so that the EPERM checked below must come from this call.
  errno = 0;
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  // Lowering moves the thread to another policy, and the way back to SCHED_OTHER has to work
  // without the right to raise.
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(PolicyOf(pthread_self()), SCHED_OTHER);
}

TEST(ThreadPriority, UnknownPriorityOrHandleIsRefused) {
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 3));
  EXPECT_FALSE(SetThreadPriority(GetCurrentProcess(), THREAD_PRIORITY_NORMAL));
  // Failure has a value of its own because 0 is a real priority, THREAD_PRIORITY_NORMAL.
  EXPECT_EQ(GetThreadPriority(GetCurrentProcess()), THREAD_PRIORITY_ERROR_RETURN);
  // A valid handle, but to an object that is no thread.
  HANDLE event = CreateEventA(nullptr, false, false, nullptr);
  EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
  CloseHandle(event);
}

}  // namespace
