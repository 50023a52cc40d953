// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/MMSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/platform/Retried.h"
#include "tests/platform/windows/SystemState.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t Flags = TIME_PERIODIC | TIME_CALLBACK_EVENT_SET;

TEST(TimeGetDevCaps, FillsOnlyARecordOfItsSize) {
  TIMECAPS caps{7, 7};
  EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
  EXPECT_EQ(caps.wPeriodMin, 7u);
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  EXPECT_EQ(sizeof(caps), 8u);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, 1000u);
}

double Fraction(double x) { return x - std::floor(x); }

class Event : public ::testing::Test {
protected:
  void TearDown() override { CloseHandle(FEvent); }
  HANDLE FEvent = CreateEventA(nullptr, false, false, nullptr);
};

struct TRefusal {
  std::string Name;
  uint32_t Delay;
  bool NoEvent;
  uint32_t Flags;
};
// A row prints as its name in failure messages.
void PrintTo(const TRefusal& row, std::ostream* os) { *os << row.Name; }

class TimeSetEventRefuses : public Event, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(TimeSetEventRefuses, AndReturnsZero) {
  const TRefusal& r = GetParam();
  EXPECT_EQ(timeSetEvent(r.Delay, 0, r.NoEvent ? nullptr : FEvent, 0, r.Flags), 0u);
  EXPECT_EQ(WaitForSingleObject(FEvent, 30), WAIT_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeSetEventRefuses,
                         ::testing::Values(TRefusal{"PeriodZero", 0, false, Flags},
                                           TRefusal{"PeriodTooLong", 2'000'000, false, Flags},
                                           TRefusal{"NoEvent", 10, true, Flags},
                                           TRefusal{"OneShot", 10, false, TIME_CALLBACK_EVENT_SET},
                                           TRefusal{"Callback", 10, false, TIME_PERIODIC}),
                         [](const auto& row) { return row.param.Name; });

// Deadlines one period apart on the monotonic clock: the wakes keep their
// phase, where a timer that sleeps one period from each wake falls behind by
// its own lateness at every tick (at least the kernel's 50 µs of timer slack;
// 0.15-0.2 ms under the sanitizers), 2.5 ms or more over the 50 ticks from
// the middle third of the wakes here to the last, whole periods on a busy
// machine; a timer that runs ahead moves the other way. A busy machine makes
// wakes late, never early: each window's earliest wake shows where the ticks
// lie, and the earliest of a third of the wakes (a second of them) where they
// lay then. The first third may still be late as a whole (the process
// starting on a busy machine); and a second of wakes all late can happen
// there too, once: the best of three tries counts.
TEST_F(Event, PeriodicTicksDoNotDrift) {
  constexpr double PeriodMs = 20, BoundMs = 2;
  // A window's earliest wake may lie up to EarlierMs before the window
  // before it (a window late as a whole) and PeriodMs - EarlierMs after it.
  constexpr double EarlierMs = 4;
  constexpr std::size_t Window = 10, Third = 50, Wakes = 3 * Third;
  Retried(3, [&] {
    uint32_t id = timeSetEvent(static_cast<uint32_t>(PeriodMs), 0, FEvent, 0, Flags);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
    Clock::time_point first = Clock::now();
    std::vector<double> sinceMs;
    while (sinceMs.size() < Wakes) {
      ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
      sinceMs.push_back(MillisecondsSince(first));
    }
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Each window's earliest wake, its phase followed from window to window so
    // that a timer falling behind by more than a period shows as such.
    std::vector<double> envelope;
    double phase = 0;
    for (std::size_t w = 0; w < Wakes; w += Window) {
      const double lowest = phase - EarlierMs;  // the window's phases lie in [lowest, lowest + PeriodMs)
      double earliest = INFINITY;
      for (std::size_t i = w; i < w + Window; ++i)
        earliest = std::min(earliest, lowest + PeriodMs * Fraction((sinceMs[i] - lowest) / PeriodMs));
      envelope.push_back(phase = earliest);
    }
    const auto third = [&](std::size_t n) {
      const auto from = envelope.begin() + n * (Third / Window);
      return *std::min_element(from, from + Third / Window);
    };
    std::string shown;
    for (double e : envelope) shown += " " + std::to_string(e);
    EXPECT_LT(std::fabs(third(2) - third(1)), BoundMs) << "the earliest wake of each window, in ms:" << shown;
  });
}

TEST_F(Event, KilledTimerSetsTheEventNoMore) {
  uint32_t id = timeSetEvent(5, 0, FEvent, 0, Flags);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  ResetEvent(FEvent);
  EXPECT_EQ(WaitForSingleObject(FEvent, 50), WAIT_TIMEOUT);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
}

TEST_F(Event, EachTimerHasItsOwnIdentifier) {
  uint32_t a = timeSetEvent(50, 0, FEvent, 0, Flags);
  uint32_t b = timeSetEvent(50, 0, FEvent, 0, Flags);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(timeKillEvent(a), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(b), TIMERR_NOERROR);
}

}  // namespace
