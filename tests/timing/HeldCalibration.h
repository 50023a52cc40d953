// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds a calibration that runs in the background at its first counter read:
// while held, a time-stamp read on any thread but the one that made the hold
// waits, so that a test sees for certain what its thread can do before the
// rate is known. Wraps a timer source (the machine's own, or a fake one) for
// the timers created meanwhile, and puts the previous source back at the end.
// Should the test's thread itself wait for the calibration, nothing would let
// go: a watchdog does after Patience and says so, and the test fails.
//
//   THeldCalibration held;
//   THighResTimer timer(nullptr, TCalibration::InBackground);   // returns at once
//   timer.MarkStart();  held.LetGo();  ...  EXPECT_FALSE(held.WatchdogLetGo());

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "timing/HighResTimer.h"

class THeldCalibration {
public:
  static constexpr std::chrono::seconds Patience{20};

  explicit THeldCalibration(const THighResTimerSource& Base = MachineTimerSource)
      : FHolder(std::this_thread::get_id()), FWatchdog([this] {
          std::unique_lock lock(FLock);
          if (!FChanged.wait_for(lock, Patience, [this] { return !FHeld; })) {
            FHeld = false;
            FByWatchdog = true;
            FChanged.notify_all();
          }
        }) {
    FBase = Base;
    Active = this;
    THighResTimerSource held = Base;
    held.ReadTimeStamp = [] {
      Active->WaitIfHeld();
      return FBase.ReadTimeStamp();
    };
    FPrevious = SetHighResTimerSource(held);
  }

  ~THeldCalibration() {
    LetGo();
    FWatchdog.join();
    SetHighResTimerSource(FPrevious);
    Active = nullptr;
  }

  void LetGo() {
    std::lock_guard lock(FLock);
    FHeld = false;
    FChanged.notify_all();
  }

  bool WatchdogLetGo() {
    std::lock_guard lock(FLock);
    return FByWatchdog;
  }

private:
  void WaitIfHeld() {
    if (std::this_thread::get_id() == FHolder) return;
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return !FHeld; });
  }

  static inline THeldCalibration* Active = nullptr;
  static inline THighResTimerSource FBase{};

  const std::thread::id FHolder;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FHeld = true;
  bool FByWatchdog = false;
  THighResTimerSource FPrevious{};
  std::thread FWatchdog;
};
