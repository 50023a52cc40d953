// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/platform/classes/ServeUntil.h"

namespace {

// Exercises threads whose body starts at Resume, is asked to stop by Terminate, is joined by
// WaitFor and hands calls to the main thread through Synchronize. The test's own thread plays the
// main thread, so it has to serve those calls through ServeUntil, CheckSynchronize or WaitFor, or
// the body stays blocked. Thread classes whose body uses their members wait for it in their own
// destructor, because those members are gone by the time the base destructor runs.
class TCounter : public TThread {
public:
  ~TCounter() override {
    Terminate();
    // WaitFor raises on a thread that was never resumed, and an exception leaving a destructor
    // would end the program.
    if (!Suspended()) WaitFor();
  }
  std::atomic<bool> Ran{false};
  std::atomic<int> Loops{0};

protected:
  void Execute() override {
    Ran = true;
    while (!Terminated()) {
      ++Loops;
      Sleep(1);
    }
  }
};

TEST(Thread, BodyStartsOnlyAtResume) {
  TCounter t;
  EXPECT_TRUE(t.Suspended());
  Sleep(20);
  EXPECT_FALSE(t.Ran.load());
  t.Resume();
  EXPECT_FALSE(t.Suspended());
  ASSERT_TRUE(ServeUntil([&] { return t.Loops.load() > 0; }));
  // A zero timeout only polls: WAIT_TIMEOUT means the thread still runs, and the same call gives
  // WAIT_OBJECT_0 once it has ended.
  EXPECT_EQ(WaitForSingleObject(t.Handle(), 0), WAIT_TIMEOUT);
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(WaitForSingleObject(t.Handle(), 0), WAIT_OBJECT_0);
}

TEST(Thread, NeverResumedThreadIsDestroyedWithoutRunning) {
  // The flag outlives the thread, whose native thread is joined by delete.
  class TFlagger : public TThread {
  public:
    explicit TFlagger(std::atomic<bool>& Ran) : FRan(Ran) {}
    ~TFlagger() override {
      Terminate();
      if (!Suspended()) WaitFor();
    }

  protected:
    void Execute() override { FRan = true; }

  private:
    std::atomic<bool>& FRan;
  };
  std::atomic<bool> ran{false};
  delete new TFlagger(ran);  // must neither hang nor run the body
  EXPECT_FALSE(ran.load());
}

TEST(Thread, DestructorEndsARunningBody) {
  auto* t = new TCounter;
  t->Resume();
  ASSERT_TRUE(ServeUntil([&] { return t->Loops.load() > 0; }));
  delete t;
}

TEST(Thread, WaitForBeforeResumeRaises) {
  TCounter t;
  EXPECT_THROW(t.WaitFor(), EThread);
}

TEST(Thread, HandleGivesTheNativeThread) {
  class TSelf : public TThread {
  public:
    // Runs after the test's own WaitFor, so waiting a second time on an ended thread has to work.
    ~TSelf() override { WaitFor(); }
    pthread_t Self{};

  protected:
    void Execute() override { Self = pthread_self(); }
  };
  TSelf t;
  pthread_t native{};
  // Asked before Resume: the native thread already exists while the body is held back.
  ASSERT_TRUE(GetHandleThread(t.Handle(), &native));
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(pthread_equal(native, t.Self));
}

// Kept outside the object, which is gone by the time the test looks.
std::atomic<int> FreedThreads{0};

class TOneShot : public TThread {
public:
  TOneShot() { SetFreeOnTerminate(true); }
  ~TOneShot() override { ++FreedThreads; }

protected:
  void Execute() override {}
};

TEST(Thread, FreeOnTerminateThreadDeletesItself) {
  FreedThreads = 0;
  auto* t = new TOneShot;
  EXPECT_TRUE(t->FreeOnTerminate());
  // From here on the object may delete itself at any moment, so the pointer must not be used
  // again.
  t->Resume();
  // Leak and sanitizer checks see whether the object was really freed.
  ASSERT_TRUE(ServeUntil([] { return FreedThreads.load() == 1; }));
}

class TSynchronizing : public TThread {
public:
  ~TSynchronizing() override { WaitFor(); }
  std::thread::id RanOn;
  std::atomic<bool> Returned{false};
  // Not atomic: the body writes it, and the tests read it only after WaitFor.
  std::string Caught;
  bool Raise = false;

protected:
  void Execute() override {
    try {
      Synchronize(TThreadMethod::Bind(this, &TSynchronizing::OnMain));
    } catch (const std::exception& e) {
      Caught = e.what();
    }
    // Set whether Synchronize returned or threw, so false means that the body has not got past the
    // call.
    Returned = true;
  }

private:
  void OnMain() {
    RanOn = std::this_thread::get_id();
    if (Raise) throw std::runtime_error("raised on the main thread");
  }
};

TEST(Thread, SynchronizeRunsOnTheMainThreadAndBlocksUntilRun) {
  TSynchronizing t;
  t.Resume();
  Sleep(30);
  EXPECT_FALSE(t.Returned.load());  // nobody served the call yet
  ASSERT_TRUE(ServeUntil([&] { return t.Returned.load(); }));
  t.WaitFor();
  EXPECT_EQ(t.RanOn, std::this_thread::get_id());
  EXPECT_TRUE(t.Caught.empty());
}

TEST(Thread, SynchronizeRaisesAgainInTheCaller) {
  TSynchronizing t;
  t.Raise = true;
  t.Resume();
  // Serves the call that throws; the exception has to surface in the body's Synchronize, not out
  // of this WaitFor.
  t.WaitFor();
  EXPECT_EQ(t.Caught, "raised on the main thread");
}

TEST(Thread, WaitForOnTheMainThreadServesHandedOverCalls) {
  // Without serving, the body would wait for the main thread forever.
  TSynchronizing t;
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(t.Returned.load());
  EXPECT_EQ(t.RanOn, std::this_thread::get_id());
}

std::atomic<int> Wakes{0};
void CountWake() { ++Wakes; }

TEST(Thread, WakeMainThreadIsToldOfEveryHandedOverCall) {
  Wakes = 0;
  // The hook is global, so the earlier one is kept and put back once the thread has ended.
  TWakeMainThread previous = WakeMainThread.exchange(&CountWake);
  {
    TSynchronizing t;
    t.Resume();
    ASSERT_TRUE(ServeUntil([&] { return Wakes.load() == 1; }));
    ASSERT_TRUE(ServeUntil([&] { return t.Returned.load(); }));
  }
  WakeMainThread = previous;
  EXPECT_EQ(Wakes.load(), 1);
}

TEST(Thread, CheckSynchronizeReportsWhetherAnythingRan) {
  EXPECT_FALSE(CheckSynchronize());
  TSynchronizing t;
  t.Resume();
  bool ran = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ran && std::chrono::steady_clock::now() < deadline) ran = CheckSynchronize();
  EXPECT_TRUE(ran);
  t.WaitFor();
  // The single call was served in the loop, so nothing is left to run.
  EXPECT_FALSE(CheckSynchronize());
}

TEST(Thread, MisuseRaises) {
  class TMisuse : public TThread {
  public:
    ~TMisuse() override { WaitFor(); }
    std::atomic<int> Raised{0};

  protected:
    void Execute() override {
      try {
        // Only the main thread may serve calls, so this raises in the body.
        CheckSynchronize();
      } catch (const EThread&) {
        ++Raised;
      }
      try {
        // A thread waiting for its own end would never return, so this raises too.
        WaitFor();
      } catch (const EThread&) {
        ++Raised;
      }
    }
  };
  EXPECT_TRUE(IsMainThread());
  TMisuse t;
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(t.Raised.load(), 2);
}

TEST(Thread, PriorityOutsideTheEnumerationIsRefused) {
  TCounter t;
  t.SetPriority(tpLower);  // lowering is always allowed
  for (uint8_t value : {uint8_t{7}, uint8_t{255}}) {
    // The value is printed as an int because a uint8_t would show as a character.
    EXPECT_THROW(t.SetPriority(static_cast<TThreadPriority>(value)), EThread) << int{value};
    EXPECT_EQ(t.Priority(), tpLower) << int{value};
  }
}

TEST(Thread, ExceptionFromTheBodyEndsItQuietly) {
  class TFailing : public TThread {
  protected:
    // Must be caught below the body: an exception leaving a native thread's start function would
    // end the whole program.
    void Execute() override { throw std::runtime_error("body failed"); }
  };
  TFailing t;
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

}  // namespace
