#pragma once
// THighResTimer measures elapsed time in microseconds. It reads a free-running
// 64-bit count, the processor's time-stamp counter when there is one and the
// system performance counter otherwise, and divides differences of counts by
// the rate CountSpeed (counts per microsecond) that it measures itself when it
// is created (about 110 ms with the time-stamp counter, during which the
// process runs at real-time priority). A mark is one counter read and one
// store. Without a usable rate (no performance counter) every interval reads 0.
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

class THighResTimer : public TComponent {
public:
  explicit THighResTimer(TComponent* AOwner);
  ~THighResTimer() override;

  void MarkStart() { FStartCount = FReadCounter(); }
  void MarkStop() { FStopCount = FReadCounter(); }
  double ElapsedMicroseconds() const;

  uint32_t Accuracy() const noexcept { return FAccuracy; }
  void SetAccuracy(uint32_t Value);
  double CountSpeed() const noexcept { return FCountSpeed; }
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
};
