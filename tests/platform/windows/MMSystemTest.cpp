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
// phase, where a timer that sleeps one period from each wake would fall
// behind a little more every tick.
TEST_F(Event, PeriodicTicksDoNotDrift) {
  constexpr double PeriodMs = 10;
  uint32_t id = timeSetEvent(static_cast<uint32_t>(PeriodMs), 0, FEvent, 0, Flags);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
  Clock::time_point first = Clock::now();
  std::vector<double> phaseMs;
  while (phaseMs.size() < 100) {
    ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
    phaseMs.push_back(std::remainder(MillisecondsSince(first), PeriodMs));
  }
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  // Medians: a wake delayed by a busy machine is one late wake, not drift.
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  double early = median({phaseMs.begin(), phaseMs.begin() + 15});
  double late = median({phaseMs.end() - 15, phaseMs.end()});
  EXPECT_LT(std::fabs(std::remainder(late - early, PeriodMs)), 1.5)
      << "the first ticks come " << early << " ms off, the last " << late << " ms";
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
