/*
 * Checks periodic timers by waiting in real time on the event they signal, and the limits reported
 * by timeGetDevCaps. The Event fixture gives each test a fresh auto-reset event, so a successful
 * wait also clears it for the next tick. A timer has to be killed before TearDown closes the
 * handle it signals. The refusal cases share the fixture and expect identifier zero and an event
 * that stays unset.
 */
#include "platform/windows/MMSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/timing/SystemState.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t Flags = TIME_PERIODIC | TIME_CALLBACK_EVENT_SET;

TEST(TimeGetDevCaps, FillsOnlyARecordOfItsSize) {
  // Filled with 7 so that a refused call, here with 4 bytes instead of 8, can be seen to leave the
  // record alone.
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

class TimeSetEventRefuses : public Event, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(TimeSetEventRefuses, AndReturnsZero) {
  const TRefusal& r = GetParam();
  EXPECT_EQ(timeSetEvent(r.Delay, 0, r.NoEvent ? nullptr : FEvent, 0, r.Flags), 0u);
  // Three periods of the 10 ms rows, so a timer started despite the zero would show.
  EXPECT_EQ(WaitForSingleObject(FEvent, 30), WAIT_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeSetEventRefuses,
                         ::testing::Values(TRefusal{"PeriodZero", 0, false, Flags},
                                           TRefusal{"PeriodTooLong", 2'000'000, false, Flags},
                                           TRefusal{"NoEvent", 10, true, Flags},
                                           TRefusal{"OneShot", 10, false, TIME_CALLBACK_EVENT_SET},
                                           TRefusal{"Callback", 10, false, TIME_PERIODIC}),
                         [](const auto& row) { return row.param.Name; });

// Deadlines one period apart on the monotonic clock: the twentieth tick comes
// at twenty periods, however long each wake took.
TEST_F(Event, PeriodicTicksDoNotDrift) {
  Clock::time_point start = Clock::now();
  uint32_t id = timeSetEvent(50, 0, FEvent, 0, Flags);
  ASSERT_NE(id, 0u);
  double firstMs = 0;
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
    if (i == 1) firstMs = MillisecondsSince(start);
  }
  double lastMs = MillisecondsSince(start);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_GE(firstMs, 49.5);
  EXPECT_GE(lastMs, 999.0);
  // Lateness must not add up: 2 ms more per tick would put the twentieth at 1040 ms, past this
  // limit.
  EXPECT_LT(lastMs, 1000.0 + 30.0);
}

TEST_F(Event, KilledTimerSetsTheEventNoMore) {
  uint32_t id = timeSetEvent(5, 0, FEvent, 0, Flags);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(FEvent, 2000), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  // A tick may have come between the wait and the kill. Clearing it makes the next wait, ten
  // periods long, see only later ones.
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
