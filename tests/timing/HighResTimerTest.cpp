// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing/HighResTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/Events.h"
#include "platform/windows/Priority.h"
#include "platform/windows/Processor.h"
#include "tests/timing/FakeMachine.h"
#include "tests/timing/HeldCalibration.h"
#include "tests/platform/windows/SystemState.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- marks and elapsed time, 10 MHz performance counter ----

struct TMarkStep {
  char Mark;           // 'S' MarkStart, 'E' MarkStop
  int64_t Count;       // the counter's value at that mark
  // Negative while the latest start lies after the latest stop. With no stop yet, the stop count
  // is 0, so a start at 1000 gives (0 - 1000) / 10 = -100.
  double ElapsedAfter;  // ElapsedMicroseconds() right after it
};

struct TMarksCase {
  std::string Name;
  std::vector<TMarkStep> Steps;
};
// A row prints as its name in failure messages.
void PrintTo(const TMarksCase& row, std::ostream* os) { *os << row.Name; }

class Marks : public WithFakeMachine<::testing::TestWithParam<TMarksCase>> {};

// Replays a row's marks on one timer and checks the elapsed time after each, so a step also
// depends on the marks before it.
TEST_P(Marks, ElapsedMicrosecondsFollowsTheMarks) {
  THighResTimer timer(nullptr);
  // 10,000,000 counts per second is 10 counts per microsecond, the divisor behind the expected
  // values in the rows.
  ASSERT_EQ(timer.CountSpeed(), 10.0);
  EXPECT_EQ(timer.ElapsedMicroseconds(), 0.0);
  for (const TMarkStep& step : GetParam().Steps) {
    // CounterStep stays 0 in this fixture, so the mark reads exactly this count and earlier reads
    // do not shift it.
    Machine.Counter = step.Count;
    if (step.Mark == 'S') {
      timer.MarkStart();
    } else {
      timer.MarkStop();
    }
    EXPECT_EQ(timer.ElapsedMicroseconds(), step.ElapsedAfter) << step.Mark << " at " << step.Count;
    // Reading again changes nothing.
    EXPECT_EQ(timer.ElapsedMicroseconds(), step.ElapsedAfter);
  }
}

// Elapsed time is (stop - start) / 10. A stop at 1000 without a start gives 100, and a start at
// 1500 after it gives (1000 - 1500) / 10 = -50. Stops do not move the start, so from 1000 the
// stops at 1100 and 1250 give 10 and 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, Marks,
    ::testing::Values(TMarksCase{"NoMark", {}},
                      TMarksCase{"TwentyFiveCounts", {{'S', 1000, -100.0}, {'E', 1025, 2.5}}},
                      TMarksCase{"StartAfterStop", {{'E', 1000, 100.0}, {'S', 1500, -50.0}}},
                      TMarksCase{"RepeatedStopFromOneStart",
                                 {{'S', 1000, -100.0}, {'E', 1100, 10.0}, {'E', 1250, 25.0}, {'E', 1250, 25.0}}}),
    [](const auto& row) { return row.param.Name; });

// ---- detection of the identification instruction and time-stamp counter ----

struct TDetectionCase {
  std::string Name;
  bool IdFlagChanges;
  uint32_t HighestLeaf;
  uint32_t Leaf1Edx;
  bool HasTSC;
  // How often the constructor may run the identification instruction: not at all without the ID
  // flag, once if leaf 0 rules out leaf 1, twice if leaf 1 is read too.
  int CpuIdCalls;
};
void PrintTo(const TDetectionCase& row, std::ostream* os) { *os << row.Name; }

class Detection : public WithFakeMachine<::testing::TestWithParam<TDetectionCase>> {};

TEST_P(Detection, ChoosesTheCounterAndCalibratesOnlyWithTheTimeStampCounter) {
  const TDetectionCase& c = GetParam();
  // The constructor does the detection, so the machine has to be set up before the timer exists.
  Machine.IdFlagChanges = c.IdFlagChanges;
  Machine.HighestLeaf = c.HighestLeaf;
  Machine.Leaf1Edx = c.Leaf1Edx;
  // Calibration's reads: 0.1 s of the 10 MHz counter against 3e8 time stamps.
  Machine.CounterStep = 1'000'000;
  // The two reads of each counter lie one step apart: 1,000,000 counts at 10 MHz are 100,000
  // microseconds, and 300,000,000 / 100,000 gives the 3000 time stamps per microsecond expected
  // below.
  Machine.TimeStampStep = 300'000'000;
  uintptr_t flagsBefore = Machine.Flags;

  Clock::time_point start = Clock::now();
  THighResTimer timer(nullptr);
  double constructionMs = MillisecondsSince(start);

  EXPECT_EQ(timer.TSC(), c.HasTSC);
  EXPECT_EQ(timer.UseTSC(), c.HasTSC);
  EXPECT_EQ(Machine.CpuIdCalls, c.CpuIdCalls);
  // Detection has to flip the ID flag to test it, so an equal value here shows that it was put
  // back.
  EXPECT_EQ(Machine.Flags, flagsBefore) << "the flags register is restored";
  EXPECT_EQ(Machine.ReadOrder(), c.HasTSC ? "TQTQ" : "")
      << "calibration reads the time stamp before the performance counter, at both ends";
  if (c.HasTSC) {
    EXPECT_EQ(timer.CountSpeed(), 3000.0);
    // Calibration sleeps for real even on the fake machine, so the wall clock tells whether it
    // ran.
    EXPECT_GE(constructionMs, 100.0);
    int stamps = Machine.TimeStampReads;
    timer.MarkStart();
    EXPECT_EQ(Machine.TimeStampReads, stamps + 1) << "marks read the time-stamp counter";
  } else {
    EXPECT_EQ(timer.CountSpeed(), 10.0);
    EXPECT_LT(constructionMs, 100.0) << "no calibration sleep";
    EXPECT_EQ(Machine.TimeStampReads, 0);
    int counts = Machine.CounterReads;
    timer.MarkStart();
    EXPECT_EQ(Machine.CounterReads, counts + 1) << "marks read the performance counter";
  }
}

// 0x80000000 is negative as a signed number, so leaf 1 must not be asked for although the unsigned
// value is large. The row without the time-stamp flag sets the other 31 bits, so a test of the
// wrong bit would be noticed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Detection,
    ::testing::Values(TDetectionCase{"NoIdentificationInstruction", false, 1, 1u << 4, false, 0},
                      TDetectionCase{"LeafZeroReportsNothing", true, 0, 1u << 4, false, 1},
                      TDetectionCase{"HighestLeafNegative", true, 0x80000000u, 1u << 4, false, 1},
                      TDetectionCase{"NoTimeStampFlag", true, 1, ~(1u << 4), false, 2},
                      TDetectionCase{"TimeStampCounter", true, 1, 1u << 4, true, 2}),
    [](const auto& row) { return row.param.Name; });

// ---- the state after construction ----

struct TPlatformCase {
  std::string Name;
  uint32_t PlatformId;
  uint32_t MinAccuracy;
};
void PrintTo(const TPlatformCase& row, std::ostream* os) { *os << row.Name; }

class AfterConstruction : public WithFakeMachine<::testing::TestWithParam<TPlatformCase>> {};

// Checks what a new timer reports before a property is written: the resolution starts at the
// platform's minimum accuracy, the timer is disabled, and it has no thread and no marks.
TEST_P(AfterConstruction, ResolutionIsMinAccuracy) {
  Machine.PlatformId = GetParam().PlatformId;
  THighResTimer timer(nullptr);
  EXPECT_EQ(timer.MinAccuracy(), GetParam().MinAccuracy);
  EXPECT_EQ(timer.Resolution(), GetParam().MinAccuracy);
  EXPECT_EQ(timer.MinResolution(), 1u);
  EXPECT_EQ(timer.Accuracy(), 0u);
  EXPECT_EQ(timer.ThreadClass(), tcNormal);
  EXPECT_EQ(timer.ThreadPriority(), tpNormal);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.TimerThread(), nullptr);
  EXPECT_EQ(timer.StartCount(), 0);
  EXPECT_EQ(timer.StopCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Platforms, AfterConstruction,
                         ::testing::Values(TPlatformCase{"NtFamily", VER_PLATFORM_WIN32_NT, 1},
                                           TPlatformCase{"Other", VER_PLATFORM_WIN32_WINDOWS, 5}),
                         [](const auto& row) { return row.param.Name; });

// ---- property writes ----

class Writes : public WithFakeMachine<> {
protected:
  // Call before creating the timer. It gives a rate of 3000 time stamps per microsecond, or
  // 300,000,000 stamps over 0.1 s.
  void WithTimeStampCounter() {
    Machine.IdFlagChanges = true;
    Machine.CounterStep = 1'000'000;
    Machine.TimeStampStep = 300'000'000;
  }
};

// The setters exist but have no effect: the rate stays the measured one and both minimums keep the
// values from construction.
TEST_F(Writes, IgnoredPropertiesKeepTheirValue) {
  THighResTimer timer(nullptr);
  timer.SetCountSpeed(123.0);
  timer.SetMinAccuracy(7);
  timer.SetMinResolution(9);
  EXPECT_EQ(timer.CountSpeed(), 10.0);
  EXPECT_EQ(timer.MinAccuracy(), 1u);
  EXPECT_EQ(timer.MinResolution(), 1u);
}

TEST_F(Writes, UseTSCSameValueDoesNothing) {
  WithTimeStampCounter();
  THighResTimer timer(nullptr);
  // Snapshots taken after construction, because the constructor's own calibration has already
  // raised both counts.
  int frequencyReads = Machine.FrequencyReads;
  int stamps = Machine.TimeStampReads;
  Clock::time_point start = Clock::now();
  timer.SetUseTSC(true);
  EXPECT_LT(MillisecondsSince(start), 50.0);
  EXPECT_EQ(Machine.FrequencyReads, frequencyReads) << "no calibration";
  EXPECT_EQ(Machine.TimeStampReads, stamps);
  EXPECT_TRUE(timer.UseTSC());
}

TEST_F(Writes, UseTSCFalseThenTrueSwitchesAndRecalibrates) {
  WithTimeStampCounter();
  THighResTimer timer(nullptr);
  ASSERT_EQ(timer.CountSpeed(), 3000.0);

  timer.SetUseTSC(false);
  EXPECT_FALSE(timer.UseTSC());
  EXPECT_EQ(timer.CountSpeed(), 10.0);
  int counts = Machine.CounterReads;
  int stamps = Machine.TimeStampReads;
  // Only the mark reads a counter between the snapshots and the checks, so a difference of one
  // shows which counter it uses.
  timer.MarkStart();
  EXPECT_EQ(Machine.CounterReads, counts + 1);
  EXPECT_EQ(Machine.TimeStampReads, stamps);

  // Doubling the step makes a new measurement distinguishable from a remembered rate: 600,000,000
  // / 100,000 is 6000, not 3000.
  Machine.TimeStampStep = 600'000'000;
  Clock::time_point start = Clock::now();
  timer.SetUseTSC(true);
  EXPECT_GE(MillisecondsSince(start), 100.0) << "a fresh calibration";
  EXPECT_TRUE(timer.UseTSC());
  EXPECT_EQ(timer.CountSpeed(), 6000.0);
  stamps = Machine.TimeStampReads;
  timer.MarkStop();
  EXPECT_EQ(Machine.TimeStampReads, stamps + 1);
}

TEST_F(Writes, UseTSCRefusedWithoutTimeStampCounter) {
  THighResTimer timer(nullptr);
  ASSERT_FALSE(timer.TSC());
  // Changed after construction, so a rate of 20 can come only from asking for the frequency again.
  // The refused switch still refreshes the rate.
  Machine.Frequency = 20'000'000;
  timer.SetUseTSC(true);
  EXPECT_FALSE(timer.UseTSC());
  EXPECT_EQ(timer.CountSpeed(), 20.0) << "the performance counter's rate, read again";
  EXPECT_EQ(Machine.TimeStampReads, 0);
}

TEST_F(Writes, UseTSCWhileEnabledKeepsTheSourceAndRecalibrates) {
  WithTimeStampCounter();
  THighResTimer timer(nullptr);
  timer.SetResolution(0);  // refused timer: the thread never reads the counter
  timer.SetEnabled(true);
  Machine.TimeStampStep = 450'000'000;
  // An enabled timer does not change its counter, so UseTSC stays true, yet the write still
  // measures the rate: 450,000,000 / 100,000 is 4500.
  timer.SetUseTSC(false);
  EXPECT_TRUE(timer.UseTSC());
  EXPECT_EQ(timer.CountSpeed(), 4500.0);
  timer.SetEnabled(false);
}

// ---- no performance counter ----

class NoPerformanceCounter : public WithFakeMachine<::testing::TestWithParam<bool>> {};

// Runs with and without a time-stamp counter. With a frequency of 0 there is no rate to divide by,
// so the elapsed time has to be 0 instead of infinite or not a number.
TEST_P(NoPerformanceCounter, RateIsZeroAndEveryIntervalReadsZero) {
  Machine.IdFlagChanges = GetParam();
  Machine.Frequency = 0;
  Machine.CounterStep = 1000;
  Machine.TimeStampStep = 1000;
  Clock::time_point start = Clock::now();
  THighResTimer timer(nullptr);
  EXPECT_LT(MillisecondsSince(start), 100.0) << "nothing to calibrate against";
  EXPECT_EQ(timer.TSC(), GetParam());
  EXPECT_EQ(timer.CountSpeed(), 0.0);
  timer.MarkStart();
  timer.MarkStop();
  // The step of 1000 sets the two marks apart, so the zero below comes from the missing rate and
  // not from equal counts.
  ASSERT_NE(timer.StopCount(), timer.StartCount());
  EXPECT_EQ(timer.ElapsedMicroseconds(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Counters, NoPerformanceCounter, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "TimeStampCounter" : "PerformanceCounter"; });

// ---- the real machine ----

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before the multiplication so that the product is computed in 64 bits, whatever the
  // width of tv_sec.
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

TEST(RealMachine, CalibratedRateIsTheTimeStampCounterRate) {
  THighResTimer timer(nullptr);
  if (!timer.TSC()) GTEST_SKIP() << "no time-stamp counter";
  // Both ends read the time stamp first and the clock second, so the delay between the two reads
  // largely cancels out in the differences.
  int64_t t0 = ReadTimeStamp();
  int64_t n0 = MonotonicNs();
  Sleep(500);
  int64_t t1 = ReadTimeStamp();
  int64_t n1 = MonotonicNs();
  // Nanoseconds divided by 1000 give microseconds, the unit of CountSpeed.
  double trueRate = static_cast<double>(t1 - t0) / (static_cast<double>(n1 - n0) / 1000.0);
  EXPECT_NEAR(timer.CountSpeed(), trueRate, trueRate * 0.01);
}

TEST(RealMachine, ElapsedMicrosecondsFollowsTheMonotonicClock) {
  THighResTimer timer(nullptr);
  int64_t before = MonotonicNs();
  timer.MarkStart();
  Sleep(50);
  timer.MarkStop();
  int64_t after = MonotonicNs();
  // The clock is read outside both marks, so this span is at least as long as the timed one. The 1
  // percent added below covers the calibration's error.
  double outerUs = static_cast<double>(after - before) / 1000.0;
  EXPECT_GT(timer.ElapsedMicroseconds(), 49'000.0);
  EXPECT_LT(timer.ElapsedMicroseconds(), outerUs * 1.01);
}

// Calibration reads its counters with the process and the calibrating thread
// raised to real time (nice -20, first in first out), and puts both back;
// without the right to raise, it measures at the priority it has. In the
// background the calibrating thread is the timer's own, and the owner's
// thread keeps its priority throughout.
struct TCalibrationCase {
  std::string Name;
  bool Right;
  TCalibration When;
};
void PrintTo(const TCalibrationCase& row, std::ostream* os) { *os << row.Name; }

class Calibration : public WithFakeMachine<::testing::TestWithParam<TCalibrationCase>> {};

TEST_P(Calibration, ReadsTheCountersRaisedAndRestoresClassAndThreadPriority) {
  const bool right = GetParam().Right;
  // The right cannot be gained here, only dropped, so the cases that need it are skipped where the
  // process lacks it.
  if (right && !HasNiceRight()) GTEST_SKIP() << "no right to raise priorities";
  Machine.IdFlagChanges = true;
  Machine.CounterStep = 1'000'000;
  Machine.TimeStampStep = 300'000'000;
  // A priority other than the default shows that calibration restores what it found, not simply
  // the normal priority. The SCHED_BATCH checks below rest on it.
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  {
    // Declared before the timer, so the timer is destroyed first and the right stays dropped for
    // its whole life. The right is back at the end of the block, before the priority is reset.
    std::optional<TWithoutNiceRight> plain;
    if (!right) plain.emplace();
    THighResTimer timer(nullptr, GetParam().When);
    // Reading the rate waits for a background calibration, so the log below is complete in both
    // modes.
    EXPECT_EQ(timer.CountSpeed(), 3000.0);
    ASSERT_EQ(Machine.ReadOrder(), "TQTQ");
    for (const TCounterRead& read : Machine.CounterReadLog()) {
      EXPECT_EQ(read.Nice, right ? -20 : 0) << "at a read of " << read.Counter;
      EXPECT_EQ(read.Policy, right ? SCHED_FIFO : SCHED_BATCH) << "at a read of " << read.Counter;
      // The reads must come from this thread when the constructor calibrates, and from another one
      // in the background.
      EXPECT_EQ(read.Thread == gettid(), GetParam().When == TCalibration::BeforeReturning)
          << "at a read of " << read.Counter;
    }
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(NiceOf(gettid()), 0);
    EXPECT_EQ(PolicyOf(pthread_self()), SCHED_BATCH);
  }
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
}

INSTANTIATE_TEST_SUITE_P(
    Rights, Calibration,
    ::testing::Values(TCalibrationCase{"WithRight", true, TCalibration::BeforeReturning},
                      TCalibrationCase{"WithoutRight", false, TCalibration::BeforeReturning},
                      TCalibrationCase{"InBackgroundWithRight", true, TCalibration::InBackground},
                      TCalibrationCase{"InBackgroundWithoutRight", false, TCalibration::InBackground}),
    [](const auto& row) { return row.param.Name; });

// ---- calibration in the background ----

class BackgroundCalibration : public WithFakeMachine<> {
protected:
  void SetUp() override {
    // The base installs the fake source. Its constructor has turned the ID flag off, so the flag
    // is switched on here, before a test creates a timer.
    WithFakeMachine::SetUp();
    Machine.IdFlagChanges = true;
    Machine.CounterStep = 1'000'000;
    Machine.TimeStampStep = 300'000'000;
  }
};

// The calibration is held at its first read: whatever the owner does
// meanwhile returns, and the marks it took read the calibrated time.
TEST_F(BackgroundCalibration, NothingTheOwnerDoesWaitsForIt) {
  // Declared before the timer, so the timer is destroyed first. Its destructor waits for the
  // calibration, so a test that ends without LetGo would sit there until the watchdog acts.
  THeldCalibration held(FakeSource());
  THighResTimer timer(nullptr, TCalibration::InBackground);
  EXPECT_TRUE(timer.UseTSC());
  EXPECT_FALSE(timer.Calibrated());
  // This thread made the hold, so its own time-stamp reads pass through while the calibration's
  // wait.
  timer.MarkStart();  // time stamp 0
  timer.MarkStop();   // 300'000'000
  const int64_t first = timer.Microseconds();
  EXPECT_GE(timer.Microseconds(), first);
  timer.SetUseTSC(true);
  timer.SetResolution(1);
  timer.SetAccuracy(0);
  EXPECT_FALSE(timer.Calibrated());
  EXPECT_EQ(Machine.ReadOrder(), "TT") << "the calibration has read nothing yet";
  held.LetGo();
  // The marks hold raw stamps 0 and 300,000,000, which become 300,000,000 / 3000 = 100,000
  // microseconds once the rate is there.
  EXPECT_EQ(timer.ElapsedMicroseconds(), 100'000.0) << "waits for the rate";
  EXPECT_TRUE(timer.Calibrated());
  EXPECT_EQ(timer.CountSpeed(), 3000.0);
  // The first two reads are the marks; the remaining four are the whole calibration after the
  // release.
  EXPECT_EQ(Machine.ReadOrder(), "TTTQTQ");
  EXPECT_FALSE(held.WatchdogLetGo());
}

// Before the rate is known the monotonic clock stands in; then the counter
// takes over from where the stand-in stood, and moves as the counter does.
TEST_F(BackgroundCalibration, MicrosecondsContinuesOnTheCounter) {
  THeldCalibration held(FakeSource());
  THighResTimer timer(nullptr, TCalibration::InBackground);
  const Clock::time_point start = Clock::now();
  const int64_t standIn = timer.Microseconds();
  held.LetGo();
  ASSERT_EQ(timer.CountSpeed(), 3000.0);
  // The step is a plain field that the calibrating thread reads too. Change it only after
  // CountSpeed has waited for the rate.
  Machine.TimeStampStep = 0;  // the counter now moves only by hand
  const int64_t taken = timer.Microseconds();
  const double between = MillisecondsSince(start) * 1000.0;
  EXPECT_GE(taken, standIn);
  EXPECT_LE(static_cast<double>(taken - standIn), between + 1.0);
  Sleep(20);
  EXPECT_EQ(timer.Microseconds(), taken) << "the counter stood still";
  // 15,000,000 stamps at 3000 per microsecond are 5000 microseconds.
  Machine.TimeStamp += 3000 * 5000;
  EXPECT_EQ(timer.Microseconds(), taken + 5000);
  EXPECT_FALSE(held.WatchdogLetGo());
}

// Read only once the rate is known, the clock is the counter's from the start.
TEST_F(BackgroundCalibration, MicrosecondsFirstReadAfterwardsIsTheCounters) {
  THighResTimer timer(nullptr, TCalibration::InBackground);
  ASSERT_EQ(timer.CountSpeed(), 3000.0);
  Machine.TimeStampStep = 0;
  Machine.TimeStamp = int64_t{3000} * 1'234'567;
  EXPECT_EQ(timer.Microseconds(), 1'234'567);
}

// A timer destroyed at once waits for its calibration, which ends as usual.
TEST_F(BackgroundCalibration, DestroyedWhileCalibrating) {
  { THighResTimer timer(nullptr, TCalibration::InBackground); }
  // The timer's block has ended, so four reads in the log show that the destructor let the
  // calibration finish.
  EXPECT_EQ(Machine.ReadOrder(), "TQTQ");
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
}

// Without a time-stamp counter there is nothing to measure: the timer is
// ready when its constructor returns.
TEST_F(BackgroundCalibration, WithoutTimeStampCounterReadyAtOnce) {
  Machine.IdFlagChanges = false;
  THighResTimer timer(nullptr, TCalibration::InBackground);
  EXPECT_TRUE(timer.Calibrated());
  EXPECT_EQ(timer.CountSpeed(), 10.0);
  EXPECT_EQ(Machine.ReadOrder(), "");
}

// On the machine's own counters: marks taken while the rate is being
// measured read the right time once it is.
TEST(RealMachine, MarksTakenWhileCalibratingReadTheCalibratedTime) {
  THeldCalibration held;
  THighResTimer timer(nullptr, TCalibration::InBackground);
  if (!timer.TSC()) GTEST_SKIP() << "no time-stamp counter";
  const int64_t before = MonotonicNs();
  timer.MarkStart();
  const int64_t first = timer.Microseconds();
  // Guards the premise: the start mark and the first reading were taken without a known rate.
  ASSERT_FALSE(timer.Calibrated());
  Sleep(30);
  held.LetGo();
  // Leaves the released calibration time for its sleep of at least 100 ms, so that the last
  // reading can come from the counter.
  Sleep(200);
  timer.MarkStop();
  const int64_t last = timer.Microseconds();
  const double outerUs = static_cast<double>(MonotonicNs() - before) / 1000.0;
  EXPECT_GT(timer.ElapsedMicroseconds(), 229'000.0);
  EXPECT_LT(timer.ElapsedMicroseconds(), outerUs * 1.01);
  EXPECT_GT(static_cast<double>(last - first), 229'000.0);
  EXPECT_LT(static_cast<double>(last - first), outerUs * 1.01);
  EXPECT_FALSE(held.WatchdogLetGo());
}

}  // namespace
