// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// THighResTimer measures elapsed time in microseconds. It reads a free-running
// 64-bit count, the processor's time-stamp counter when there is one and the
// system performance counter otherwise, and divides differences of counts by
// the rate CountSpeed (counts per microsecond) that it measures itself when it
// is created (about 110 ms with the time-stamp counter, during which the
// process runs at real-time priority). A mark is one counter read and one
// store. Without a usable rate (no performance counter) every interval reads 0.
// Created with TCalibration::InBackground, the timer measures its rate on a
// thread of its own while its owner goes on: the marks and Microseconds are
// there at once, CountSpeed and ElapsedMicroseconds wait for the rate.
//
// Switching Enabled on runs a TMMTimerThread: a periodic multimedia timer wakes
// it every Resolution milliseconds, and each time it stores a fresh count as
// its latest sample and signals its tick event.
//
//   THighResTimer timer(&form);  timer.MarkStart();  ...  timer.MarkStop();
//   double seconds = timer.ElapsedMicroseconds() * 1e-6;

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/classes/Component.h"
#include "platform/classes/Method.h"
#include "platform/classes/MultiReadSync.h"
#include "platform/classes/Thread.h"
#include "platform/windows/Events.h"
#include "platform/windows/Version.h"

// The priority class named for the timing thread.
enum TThreadClass : uint8_t { tcIdle, tcNormal, tcHigh, tcRealTime };

// A counter-reading routine bound to the component it reads for; it keeps no
// state, so two threads may call it at once.
using TCounterReader = TMethod<int64_t()>;

// The timing thread. The owner creates it suspended, configures it, resumes
// it, and to stop it calls Terminate, waits for Handle() and frees it. The
// thread takes up period, accuracy and class changes at its next pass.
// Terminate wakes it at once, whatever the period: it stores one more sample
// and ends.
class TMMTimerThread : public TThread {
public:
  explicit TMMTimerThread(bool CreateSuspended);
  ~TMMTimerThread() override;

  void SetTimerAccuracy(uint32_t Value);
  void SetTimerPeriod(uint32_t Value);
  // Gives the timing thread alone the priority class (IDLE_PRIORITY_CLASS ...
  // REALTIME_PRIORITY_CLASS of platform/windows/Priority.h).
  void SetTimerClass(uint32_t PriorityClass);
  void StoreCount(int64_t Value);

  // Copied in by the owner before the thread is resumed.
  TCounterReader ReadCounter() const { return FReadCounter; }
  void SetReadCounter(TCounterReader Value) { FReadCounter = Value; }

  // The latest sample, read under the read side of its lock.
  int64_t LastCount() const;
  // Set after each stored sample; automatic reset.
  HANDLE TickEvent() const noexcept { return FTickEvent; }
  // The running periodic timer; 0 while the system refuses one.
  uint32_t TimerId() const noexcept { return FTimerId.load(); }
  uint32_t TimerPeriod() const noexcept { return FTimerPeriod.load(); }
  uint32_t TimerAccuracy() const noexcept { return FTimerAccuracy.load(); }

protected:
  void Execute() override;
  void TerminatedSet() noexcept override;

private:
  uint32_t StartTimer();

  TCounterReader FReadCounter;
  std::atomic<uint32_t> FTimerAccuracy{0};
  std::atomic<uint32_t> FTimerId{0};
  HANDLE FTimerEvent = INVALID_HANDLE_VALUE;
  std::mutex FTimerEventLock;  // the body opens and closes it while Terminate sets it
  HANDLE FTickEvent;
  std::atomic<bool> FRestartTimer{true};
  int64_t FLastCount = 0;
  std::atomic<uint32_t> FTimerPeriod{1};
  mutable TMultiReadExclusiveWriteSynchronizer FCountLock;
  std::atomic<uint32_t> FTimerClass{0};  // a class still to take up, or 0
};

// Where a timer takes the processor's and the system's answers from: the
// machine's own unless a test installs others. A timer keeps the source it
// was created with.
struct THighResTimerSource {
  uintptr_t (*ReadFlags)();
  void (*WriteFlags)(uintptr_t);
  void (*CpuIdentify)(uint32_t, uint32_t&, uint32_t&, uint32_t&, uint32_t&);
  int64_t (*ReadTimeStamp)();
  bool (*QueryPerformanceFrequency)(int64_t*);
  bool (*QueryPerformanceCounter)(int64_t*);
  bool (*GetVersionEx)(OSVERSIONINFO*);
};

extern const THighResTimerSource MachineTimerSource;

// For tests only: the source that timers created from now on use; returns the
// one it replaces.
THighResTimerSource SetHighResTimerSource(const THighResTimerSource& Source);

// When a timer with the time-stamp counter measures its rate: before its
// constructor returns, or on a thread of its own that the constructor starts.
// Either way the calibration is the same: the same reads in the same order,
// with the process and the calibrating thread raised to real time.
enum class TCalibration { BeforeReturning, InBackground };

class THighResTimer : public TComponent {
public:
  explicit THighResTimer(TComponent* AOwner, TCalibration When = TCalibration::BeforeReturning);
  ~THighResTimer() override;

  void MarkStart() { FStartCount = FReadCounter(); }
  void MarkStop() { FStopCount = FReadCounter(); }
  // Waits for a calibration still running.
  double ElapsedMicroseconds() const;

  // The rate is measured; never waits.
  bool Calibrated() const noexcept { return FCalibrated.load(std::memory_order_acquire); }
  // Microseconds on a clock that never goes back and never waits: the
  // machine's monotonic clock until the calibration has measured a rate, then
  // the counter the marks read, continuing from where the monotonic clock
  // stood, so that a rhythm started before the calibration ended keeps its
  // beat on the counter. For a timer whose source stays as it is.
  int64_t Microseconds();

  uint32_t Accuracy() const noexcept { return FAccuracy; }
  void SetAccuracy(uint32_t Value);
  // Waits for a calibration still running.
  double CountSpeed() const noexcept {
    AwaitCalibration();
    return FCountSpeed;
  }
  void SetCountSpeed(double) noexcept {}
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t MinAccuracy() const noexcept { return FMinAccuracy; }
  void SetMinAccuracy(uint32_t) noexcept {}
  uint32_t MinResolution() const noexcept { return FMinResolution; }
  void SetMinResolution(uint32_t) noexcept {}
  uint32_t Resolution() const noexcept { return FResolution; }
  void SetResolution(uint32_t Value);
  // A value outside its enumeration is ignored.
  TThreadClass ThreadClass() const noexcept { return FThreadClass; }
  void SetThreadClass(TThreadClass Value);
  TThreadPriority ThreadPriority() const noexcept { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority Value);
  bool TSC() const noexcept { return FTSC; }
  bool UseTSC() const noexcept { return FUseTSC; }
  void SetUseTSC(bool Value);

  int64_t StartCount() const noexcept { return FStartCount; }
  int64_t StopCount() const noexcept { return FStopCount; }
  TMMTimerThread* TimerThread() const noexcept { return FTimerThread; }
  TCounterReader ReadCounter() const noexcept { return FReadCounter; }

private:
  int64_t ReadTimeStampCounter();
  int64_t ReadPerformanceCounter();
  void SelectCounter();
  void Calibrate(uint32_t Milliseconds);
  // Owner thread only.
  void AwaitCalibration() const noexcept;
  int64_t CounterMicroseconds();
  bool HasCpuId();
  bool HasTimeStampCounter();
  uint32_t CpuId(uint32_t Leaf, uint32_t& Eax, uint32_t& Ebx, uint32_t& Ecx, uint32_t& Edx);

  int64_t FStartCount = 0;
  int64_t FStopCount = 0;
  uint32_t FMinAccuracy = 0;
  uint32_t FMinResolution = 0;
  uint32_t FAccuracy = 0;
  uint32_t FResolution = 0;
  TThreadClass FThreadClass = tcNormal;
  TThreadPriority FThreadPriority = tpNormal;
  TMMTimerThread* FTimerThread = nullptr;
  bool FTSC = false;
  bool FUseTSC = false;
  bool FEnabled = false;
  TCounterReader FReadCounter;
  double FCountSpeed = 0;
  const THighResTimerSource FSource;
  // Written by the calibrating thread until FCalibrated is set; joined by
  // the owner.
  mutable std::thread FCalibration;
  std::atomic<bool> FCalibrated{false};
  // Microseconds(): on the counter yet, and what it adds to the counter's
  // microseconds to continue the monotonic clock's reading.
  bool FClockOnCounter = false;
  bool FClockReadBefore = false;
  int64_t FClockOffset = 0;
};
