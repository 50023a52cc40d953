// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/MMSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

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
// 0.15-0.2 ms under the sanitizers), 7 ms or more over the 140 ticks between
// the first window here and the last, whole periods on a busy machine. A
// busy machine makes single wakes late, never early: each window's earliest
// wake shows where the ticks lie, and stays on the first one's grid unless
// the ticks themselves move.
TEST_F(Event, PeriodicTicksDoNotDrift) {
  constexpr double PeriodMs = 10, BoundMs = 3;
  // A window's earliest wake may lie up to EarlierMs before the window
  // before it (a first window late as a whole) and PeriodMs - EarlierMs
  // after it.
  constexpr double EarlierMs = 3;
  constexpr std::size_t Window = 10, Wakes = 150;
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
  // Wake i comes after tick i + 1 or a later one: i + 1 periods on is its
  // tick's place unless ticks were missed, which only make it later.
  double grid = 0;
  for (std::size_t i = 0; i < Window; ++i) grid = std::min(grid, sinceMs[i] - double(i + 1) * PeriodMs);
  // Each window's earliest wake, its phase followed from window to window so
  // that a timer falling behind by more than a period shows as such.
  std::string envelope;
  double phase = grid;
  for (std::size_t w = 0; w < Wakes; w += Window) {
    double earliest = INFINITY;
    for (std::size_t i = w; i < w + Window; ++i) {
      const double lowest = phase - EarlierMs;  // the window's phases lie in [lowest, lowest + PeriodMs)
      earliest = std::min(earliest, lowest + PeriodMs * Fraction((sinceMs[i] - lowest) / PeriodMs));
    }
    phase = earliest;
    envelope += " " + std::to_string(phase);
  }
  EXPECT_LT(std::fabs(phase - grid), BoundMs) << "the earliest wake of each window, in ms off the first:" << envelope;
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
