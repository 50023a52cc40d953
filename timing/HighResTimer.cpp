// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing/HighResTimer.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "platform/windows/MMSystem.h"
#include "platform/windows/PerformanceCounter.h"
#include "platform/windows/Priority.h"
#include "platform/windows/Processor.h"

namespace {

constexpr uint32_t CalibrationMs = 100;
constexpr uint32_t TimeStampFlag = 1u << 4;  // leaf 1, EDX

// While the system refuses the periodic timer nothing sets the timer event;
// the thread then looks at its flags this often.
constexpr uint32_t RefusedTimerPollMs = 10;

// The priority class of each TThreadClass, in order.
constexpr uint32_t PriorityClasses[] = {IDLE_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS,
                                        HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS};

// A difference of two counts, wrapping as the 64-bit registers do.
int64_t CountsBetween(int64_t from, int64_t to) {
  return static_cast<int64_t>(static_cast<uint64_t>(to) - static_cast<uint64_t>(from));
}

int64_t MonotonicMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

THighResTimerSource CurrentSource = {ReadFlags,     WriteFlags,
                                     CpuIdentify,   ReadTimeStamp,
                                     QueryPerformanceFrequency, QueryPerformanceCounter,
                                     GetVersionEx};

}  // namespace

const THighResTimerSource MachineTimerSource = CurrentSource;

THighResTimerSource SetHighResTimerSource(const THighResTimerSource& Source) {
  THighResTimerSource previous = CurrentSource;
  CurrentSource = Source;
  return previous;
}

// ---- the timing thread ----

TMMTimerThread::TMMTimerThread(bool CreateSuspended)
    : FTickEvent(CreateEventA(nullptr, false, false, nullptr)) {
  if (!CreateSuspended) Resume();
}

TMMTimerThread::~TMMTimerThread() {
  // Its owner ends the body first; should it not have, the body must not
  // outlive the members it uses.
  if (!Suspended() && !Finished()) {
    Terminate();
    WaitFor();
  }
  CloseHandle(FTickEvent);
}

void TMMTimerThread::SetTimerAccuracy(uint32_t Value) {
  FTimerAccuracy.store(Value);
  FRestartTimer.store(true);
}

void TMMTimerThread::SetTimerPeriod(uint32_t Value) {
  FTimerPeriod.store(Value);
  FRestartTimer.store(true);
}

void TMMTimerThread::SetTimerClass(uint32_t PriorityClass) { FTimerClass.store(PriorityClass); }

void TMMTimerThread::StoreCount(int64_t Value) {
  FCountLock.BeginWrite();
  FLastCount = Value;
  FCountLock.EndWrite();
}

int64_t TMMTimerThread::LastCount() const {
  FCountLock.BeginRead();
  int64_t count = FLastCount;
  FCountLock.EndRead();
  return count;
}

uint32_t TMMTimerThread::StartTimer() {
  return timeSetEvent(FTimerPeriod.load(), FTimerAccuracy.load(), FTimerEvent, 0,
                      TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
}

void TMMTimerThread::TerminatedSet() noexcept {
  std::lock_guard lock(FTimerEventLock);
  if (FTimerEvent != INVALID_HANDLE_VALUE) SetEvent(FTimerEvent);
}

void TMMTimerThread::Execute() {
  {
    std::lock_guard lock(FTimerEventLock);
    FTimerEvent = CreateEventA(nullptr, false, false, nullptr);
  }
  FRestartTimer.store(false);
  FTimerId.store(StartTimer());
  while (!Terminated()) {
    if (FRestartTimer.exchange(false)) {
      timeKillEvent(FTimerId.load());
      FTimerId.store(StartTimer());
    }
    if (uint32_t cls = FTimerClass.exchange(0)) SetThreadPriorityClass(GetCurrentThread(), cls);
    if (FTimerId.load() == 0) {
      if (WaitForSingleObject(FTimerEvent, RefusedTimerPollMs) == WAIT_FAILED) Sleep(RefusedTimerPollMs);
      continue;
    }
    WaitForSingleObject(FTimerEvent, INFINITE);
    StoreCount(FReadCounter());
    SetEvent(FTickEvent);
  }
  timeKillEvent(FTimerId.load());
  std::lock_guard lock(FTimerEventLock);
  CloseHandle(FTimerEvent);
  FTimerEvent = INVALID_HANDLE_VALUE;
}

// ---- the component ----

THighResTimer::THighResTimer(TComponent* AOwner, TCalibration When) : TComponent(AOwner), FSource(CurrentSource) {
  OSVERSIONINFO version{};
  version.dwOSVersionInfoSize = sizeof(version);
  FSource.GetVersionEx(&version);
  FMinAccuracy = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 5;
  // Left as it is when the capabilities cannot be read: 1 ms, the shortest
  // period a timer takes.
  TIMECAPS caps{1, 1};
  timeGetDevCaps(&caps, sizeof(caps));
  FMinResolution = caps.wPeriodMin;
  FResolution = FMinAccuracy;
  FTSC = HasCpuId() && HasTimeStampCounter();
  FUseTSC = FTSC;
  SelectCounter();
  // Only the time-stamp counter takes time to measure.
  if (When == TCalibration::InBackground && FUseTSC) {
    try {
      FCalibration = std::thread([this] {
        Calibrate(CalibrationMs);
        FCalibrated.store(true, std::memory_order_release);
      });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: measured here, then.
    }
  }
  Calibrate(CalibrationMs);
  FCalibrated.store(true, std::memory_order_release);
}

THighResTimer::~THighResTimer() {
  AwaitCalibration();
  SetEnabled(false);
}

void THighResTimer::AwaitCalibration() const noexcept {
  if (FCalibration.joinable()) FCalibration.join();
}

int64_t THighResTimer::CounterMicroseconds() {
  return static_cast<int64_t>(static_cast<double>(FReadCounter()) / FCountSpeed);
}

int64_t THighResTimer::Microseconds() {
  if (!FClockOnCounter && Calibrated() && FCountSpeed > 0) {
    FClockOnCounter = true;
    if (FClockReadBefore) FClockOffset = MonotonicMicroseconds() - CounterMicroseconds();
  }
  if (FClockOnCounter) return CounterMicroseconds() + FClockOffset;
  FClockReadBefore = true;
  return MonotonicMicroseconds();
}

int64_t THighResTimer::ReadTimeStampCounter() { return FSource.ReadTimeStamp(); }

int64_t THighResTimer::ReadPerformanceCounter() {
  int64_t count = 0;
  FSource.QueryPerformanceCounter(&count);
  return count;
}

void THighResTimer::SelectCounter() {
  FReadCounter = FUseTSC ? TCounterReader::Bind(this, &THighResTimer::ReadTimeStampCounter)
                         : TCounterReader::Bind(this, &THighResTimer::ReadPerformanceCounter);
}

void THighResTimer::Calibrate(uint32_t Milliseconds) {
  int64_t frequency = 0;
  FSource.QueryPerformanceFrequency(&frequency);
  // No performance counter: there is no rate, and nothing to measure the
  // time-stamp counter against.
  if (frequency <= 0) {
    FCountSpeed = 0;
    return;
  }
  FCountSpeed = static_cast<double>(static_cast<long double>(frequency) / 1'000'000.0L);
  if (!FUseTSC) return;

  uint32_t savedClass = GetPriorityClass(GetCurrentProcess());
  int savedPriority = GetThreadPriority(GetCurrentThread());
  SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
  ::SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  Sleep(10);
  int64_t t0 = ReadTimeStampCounter();
  int64_t q0 = ReadPerformanceCounter();
  Sleep(Milliseconds);
  int64_t t1 = ReadTimeStampCounter();
  int64_t q1 = ReadPerformanceCounter();
  ::SetThreadPriority(GetCurrentThread(), savedPriority);
  SetPriorityClass(GetCurrentProcess(), savedClass);

  double microseconds =
      static_cast<double>(static_cast<long double>(CountsBetween(q0, q1)) / FCountSpeed);
  // A performance counter that stood still gives no interval to divide by.
  FCountSpeed = microseconds > 0
                    ? static_cast<double>(static_cast<long double>(CountsBetween(t0, t1)) / microseconds)
                    : 0;
}

bool THighResTimer::HasCpuId() {
  uintptr_t first = FSource.ReadFlags();
  FSource.WriteFlags(first ^ FLAGS_ID);
  uintptr_t second = FSource.ReadFlags();
  FSource.WriteFlags(first);
  return second != first;
}

bool THighResTimer::HasTimeStampCounter() {
  uint32_t eax, ebx, ecx, edx;
  if (static_cast<int32_t>(CpuId(0, eax, ebx, ecx, edx)) <= 0) return false;
  CpuId(1, eax, ebx, ecx, edx);
  return (edx & TimeStampFlag) != 0;
}

uint32_t THighResTimer::CpuId(uint32_t Leaf, uint32_t& Eax, uint32_t& Ebx, uint32_t& Ecx,
                              uint32_t& Edx) {
  FSource.CpuIdentify(Leaf, Eax, Ebx, Ecx, Edx);
  return Eax;
}

double THighResTimer::ElapsedMicroseconds() const {
  AwaitCalibration();
  if (!(FCountSpeed > 0)) return 0;  // never divide by a missing rate
  return static_cast<double>(static_cast<long double>(CountsBetween(FStartCount, FStopCount)) /
                             FCountSpeed);
}

void THighResTimer::SetUseTSC(bool Value) {
  if (Value == FUseTSC) return;
  AwaitCalibration();
  if (!FTSC) {
    FUseTSC = false;
  } else if (!FEnabled) {
    FUseTSC = Value;
    SelectCounter();
  }
  // While the timing thread runs it holds a copy of the source: only the
  // rate is measured again.
  Calibrate(CalibrationMs);
}

void THighResTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (Value) {
    if (ComponentState() & csDesigning) return;
    std::unique_ptr<TMMTimerThread> thread;
    try {
      thread = std::make_unique<TMMTimerThread>(true);
    } catch (...) {
      FEnabled = false;  // no thread runs: Enabled must not say otherwise
      throw;
    }
    thread->SetTimerAccuracy(FAccuracy);
    thread->SetTimerPeriod(FResolution);
    thread->SetReadCounter(FReadCounter);
    thread->SetFreeOnTerminate(false);
    FTimerThread = thread.release();
    FTimerThread->Resume();
  } else {
    if (FTimerThread == nullptr) return;
    FTimerThread->Terminate();
    WaitForSingleObject(FTimerThread->Handle(), INFINITE);
    delete FTimerThread;
    FTimerThread = nullptr;
  }
}

void THighResTimer::SetAccuracy(uint32_t Value) {
  FAccuracy = Value;
  if (FTimerThread) FTimerThread->SetTimerAccuracy(Value);
}

void THighResTimer::SetResolution(uint32_t Value) {
  FResolution = Value;
  if (FTimerThread) FTimerThread->SetTimerPeriod(Value);
}

void THighResTimer::SetThreadPriority(TThreadPriority Value) {
  if (Value > tpTimeCritical) return;
  FThreadPriority = Value;
  if (FTimerThread) FTimerThread->SetPriority(Value);
}

void THighResTimer::SetThreadClass(TThreadClass Value) {
  if (Value > tcRealTime) return;
  FThreadClass = Value;
  // Given to the timing thread alone: a class of the whole process would
  // change the priority of every other thread of the program as well.
  if (FTimerThread) FTimerThread->SetTimerClass(PriorityClasses[Value]);
}
