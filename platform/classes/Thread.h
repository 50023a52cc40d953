// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thread object: the body is the virtual Execute, run on a thread of its
// own. The native thread exists from construction on, held at its start until
// Resume, so its priority can be set before the body runs. Handle() becomes
// signalled when the body has ended; a thread marked FreeOnTerminate deletes
// itself at that moment (its owner must then no longer hold it).
//
// Synchronize(m) hands m to the main thread and blocks until it has run
// there; an exception m raises is raised again in the caller. The main thread
// runs handed-over calls in CheckSynchronize, which the GUI calls from its
// event loop whenever WakeMainThread tells it that a call is waiting. WaitFor
// on the main thread keeps running handed-over calls while it waits, so a
// thread that synchronises can always be waited for.
//
// A class whose body uses its own members ends the body in its own
// destructor (Terminate + WaitFor): the base destructor comes too late.
// There is no creation "not suspended": C++ builds the base first, so the body
// could start before the derived constructor has finished; a class that wants
// to run at once calls Resume() as the last step of its constructor.
//
//   class TWorker : public TThread { void Execute() override { while (!Terminated()) ...; } };
//   auto* w = new TWorker;  w->Resume();  ...  w->Terminate();  w->WaitFor();  delete w;
//
// The native thread of Handle() is available for priorities through
// GetHandleThread (platform/windows/Events.h).

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/classes/Method.h"
#include "platform/classes/SysUtils.h"
#include "platform/windows/Events.h"

using TThreadMethod = TMethod<void()>;

// Misuse of the thread class: a thread waiting for itself or waited for
// before it was resumed, CheckSynchronize called off the main thread.
class EThread : public Exception {
public:
  using Exception::Exception;
};

// A thread's priority, idle through time-critical.
enum TThreadPriority : uint8_t {
  tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical
};

class TThread {
public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Lets the body start; no effect once it has started.
  void Resume();
  // Asks the body to end; the body looks at Terminated(), and TerminatedSet
  // wakes it from a wait of its own.
  void Terminate() noexcept {
    FTerminated.store(true);
    TerminatedSet();
  }
  bool Terminated() const noexcept { return FTerminated.load(); }
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate.store(value); }
  bool Suspended() const;
  bool Finished() const noexcept { return FFinished.load(); }
  HANDLE Handle() const noexcept { return FHandle; }
  // The system's priority of the thread (platform/windows/Priority.h);
  // SetPriority raises EThread, leaving the priority as it was, for a value
  // outside TThreadPriority and when the system refuses it.
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority Value);
  // Blocks until the body has ended; on the main thread, runs handed-over
  // calls meanwhile. Raises EThread when a running thread waits for itself.
  void WaitFor();

protected:
  virtual void Execute() = 0;
  // Run by Terminate, on the terminating thread, once Terminated() holds.
  virtual void TerminatedSet() noexcept {}
  void Synchronize(TThreadMethod Method);

private:
  void Run();

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FFinished{false};
  mutable std::mutex FStartLock;
  std::condition_variable FStartChanged;
  bool FStarted = false;
  bool FCancelled = false;
  HANDLE FHandle = nullptr;
  std::thread FThread;
};

// Runs every call handed to the main thread so far, in the order they came;
// true when at least one ran. Raises EThread off the main thread.
bool CheckSynchronize();

// Told, from the handing-over thread, that a call waits for the main thread;
// the GUI makes its event loop call CheckSynchronize. Unset: nothing is told.
using TWakeMainThread = void (*)();
extern std::atomic<TWakeMainThread> WakeMainThread;

// The thread that started the program (the one running static initialisation).
bool IsMainThread() noexcept;
