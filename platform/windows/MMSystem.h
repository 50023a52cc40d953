// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Multimedia timers: a periodic timer that sets an event once per period.
// Each timer has a thread of its own that sleeps to absolute deadlines on the
// monotonic clock, one period apart, so the ticks do not drift; a tick that
// falls due while the thread could not run is skipped, not caught up in a
// burst. The resolution argument is accepted and ignored: every timer runs at
// the best accuracy the system gives.
//
//   HANDLE tick = CreateEventA(nullptr, false, false, nullptr);
//   uint32_t id = timeSetEvent(10, 0, tick, 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
//   WaitForSingleObject(tick, INFINITE);  ...  timeKillEvent(id);  CloseHandle(tick);

#include <cstdint>

#include "platform/windows/Events.h"

struct TIMECAPS {
  uint32_t wPeriodMin;  // smallest period, in milliseconds
  uint32_t wPeriodMax;  // largest period, in milliseconds
};

inline constexpr uint32_t TIMERR_NOERROR = 0;
inline constexpr uint32_t TIMERR_NOCANDO = 97;
inline constexpr uint32_t MMSYSERR_INVALPARAM = 11;

inline constexpr uint32_t TIME_PERIODIC = 0x0001;
inline constexpr uint32_t TIME_CALLBACK_EVENT_SET = 0x0010;

// TIMERR_NOCANDO (record untouched) unless cbtc is sizeof(TIMECAPS).
uint32_t timeGetDevCaps(TIMECAPS* ptc, uint32_t cbtc);

// Starts a periodic timer that sets hEvent every uDelay milliseconds, the
// first time one period from now. fuEvent must be TIME_PERIODIC |
// TIME_CALLBACK_EVENT_SET. Returns the timer's identifier, or 0 when refused:
// a period outside the capabilities, no event, other flags, no thread.
// The event must stay open until the timer is killed.
uint32_t timeSetEvent(uint32_t uDelay, uint32_t uResolution, HANDLE hEvent, uintptr_t dwUser,
                      uint32_t fuEvent);

// Stops the timer; once it returns the timer no longer touches its event.
// MMSYSERR_INVALPARAM for an identifier that names no running timer.
uint32_t timeKillEvent(uint32_t uTimerID);
