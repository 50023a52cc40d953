// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/MMSystem.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Runs periodic timers, each owning a thread that sets an event once per period. timeSetEvent
// checks its arguments, starts a timer and files it in a map under a new identifier; timeKillEvent
// takes it out and destroys it, which joins the thread. One lock guards the map and the last
// identifier, and each timer has a lock of its own for its stop flag.
constexpr uint32_t PeriodMin = 1;
constexpr uint32_t PeriodMax = 1'000'000;

class TPeriodicTimer {
public:
  TPeriodicTimer(HANDLE event, uint32_t periodMs)
      : FEvent(event), FPeriod(std::chrono::milliseconds(periodMs)), FThread(&TPeriodicTimer::Run, this) {}

  ~TPeriodicTimer() {
    {
      std::lock_guard lock(FLock);
      // Set under the lock, so the thread cannot test the flag, miss the notification and then
      // sleep out a whole period.
      FStopping = true;
    }
    FStop.notify_all();
    FThread.join();
  }

private:
  void Run() {
    Clock::time_point deadline = Clock::now() + FPeriod;
    std::unique_lock lock(FLock);
    // False means the deadline passed without a stop request, which is a tick; true ends the
    // thread.
    while (!FStop.wait_until(lock, deadline, [this] { return FStopping; })) {
      SetEvent(FEvent);
      deadline += FPeriod;
      Clock::time_point now = Clock::now();
      // With a 10 ms period, a deadline of 40 and now at 67, this adds (27 / 10 + 1) * 10 = 30, so
      // the next tick is at 70.
      if (deadline <= now) deadline += ((now - deadline) / FPeriod + 1) * FPeriod;
    }
  }

  HANDLE FEvent;
  Clock::duration FPeriod;
  std::mutex FLock;
  std::condition_variable FStop;
  bool FStopping = false;
  std::thread FThread;  // last: starts once the rest is ready
};

std::mutex TimersLock;
std::map<uint32_t, std::unique_ptr<TPeriodicTimer>> Timers;
uint32_t LastId = 0;

}  // namespace

uint32_t timeGetDevCaps(TIMECAPS* ptc, uint32_t cbtc) {
  if (ptc == nullptr || cbtc != sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  ptc->wPeriodMin = PeriodMin;
  ptc->wPeriodMax = PeriodMax;
  return TIMERR_NOERROR;
}

uint32_t timeSetEvent(uint32_t uDelay, uint32_t, HANDLE hEvent, uintptr_t, uint32_t fuEvent) {
  if (uDelay < PeriodMin || uDelay > PeriodMax) return 0;
  if (hEvent == nullptr || hEvent == INVALID_HANDLE_VALUE) return 0;
  if (fuEvent != (TIME_PERIODIC | TIME_CALLBACK_EVENT_SET)) return 0;
  std::lock_guard lock(TimersLock);
  uint32_t id = LastId;
  do {
    // The counter wraps to 0 after its maximum; 0 is skipped because it reports failure to the
    // caller.
    ++id;
  } while (id == 0 || Timers.count(id) != 0);
  try {
    Timers.emplace(id, std::make_unique<TPeriodicTimer>(hEvent, uDelay));
  } catch (const std::exception&) {  // no thread or no memory for it
    return 0;
  }
  LastId = id;
  return id;
}

uint32_t timeKillEvent(uint32_t uTimerID) {
  std::unique_ptr<TPeriodicTimer> timer;
  {
    std::lock_guard lock(TimersLock);
    auto it = Timers.find(uTimerID);
    if (it == Timers.end()) return MMSYSERR_INVALPARAM;
    timer = std::move(it->second);
    Timers.erase(it);
  }
  timer.reset();  // stops and joins its thread outside the list's lock
  return TIMERR_NOERROR;
}
