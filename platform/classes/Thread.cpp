// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Thread.h"

#include "platform/windows/Priority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <system_error>

std::atomic<TWakeMainThread> WakeMainThread{nullptr};

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id MainThreadId = std::this_thread::get_id();

struct TSyncRequest {
  TThreadMethod Method;
  std::exception_ptr Error;
  bool Done = false;
};

// The queue of calls handed to the main thread. Changed wakes a waiting main
// thread (a call was queued, or a thread ended); Done wakes the threads whose
// calls have run.
struct TSyncState {
  std::mutex Lock;
  std::condition_variable Changed;
  std::condition_variable Done;
  std::deque<TSyncRequest*> Queue;
};

// Never destroyed: a thread that frees itself may still be signalling while
// the program ends.
TSyncState& Sync() {
  static TSyncState* state = new TSyncState;
  return *state;
}

}  // namespace

bool IsMainThread() noexcept { return std::this_thread::get_id() == MainThreadId; }

bool CheckSynchronize() {
  if (!IsMainThread()) throw EThread("CheckSynchronize called outside the main thread");
  TSyncState& sync = Sync();
  bool ran = false;
  for (;;) {
    TSyncRequest* request;
    {
      std::lock_guard lock(sync.Lock);
      if (sync.Queue.empty()) break;
      request = sync.Queue.front();
      sync.Queue.pop_front();
    }
    try {
      request->Method();
    } catch (...) {
      request->Error = std::current_exception();
    }
    {
      std::lock_guard lock(sync.Lock);
      request->Done = true;
    }
    sync.Done.notify_all();
    ran = true;
  }
  return ran;
}

TThread::TThread() {
  try {
    FThread = std::thread(&TThread::Run, this);
  } catch (const std::system_error& e) {
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  FHandle = CreateThreadHandle(FThread.native_handle());
  if (FHandle == nullptr) {
    {
      std::lock_guard lock(FStartLock);
      FCancelled = true;
    }
    FStartChanged.notify_all();
    FThread.join();
    throw EOutOfMemory();
  }
}

TThread::~TThread() {
  FFreeOnTerminate.store(false);
  if (FThread.get_id() == std::this_thread::get_id()) {
    // Freeing itself: the body has ended, there is nothing to wait for.
    FThread.detach();
  } else {
    bool started;
    {
      std::lock_guard lock(FStartLock);
      started = FStarted;
      FCancelled = !started;
    }
    FStartChanged.notify_all();
    if (started && !Finished()) {
      Terminate();
      WaitFor();
    }
    FThread.join();
  }
  CloseHandle(FHandle);
}

void TThread::Resume() {
  // Notified under the lock: a body that frees itself may end, and destroy
  // this object, as soon as the lock is released.
  std::lock_guard lock(FStartLock);
  if (FCancelled) return;
  FStarted = true;
  FStartChanged.notify_all();
}

namespace {
// The system's relative priority of each TThreadPriority, in order.
constexpr int Priorities[] = {THREAD_PRIORITY_IDLE,    THREAD_PRIORITY_LOWEST,
                              THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                              THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                              THREAD_PRIORITY_TIME_CRITICAL};
}  // namespace

TThreadPriority TThread::Priority() const {
  const int* p = std::find(std::begin(Priorities), std::end(Priorities), GetThreadPriority(FHandle));
  return p == std::end(Priorities) ? tpNormal : static_cast<TThreadPriority>(p - std::begin(Priorities));
}

void TThread::SetPriority(TThreadPriority Value) {
  if (Value > tpTimeCritical) throw EThread(std::string("Thread error: ") + std::strerror(EINVAL));
  if (!SetThreadPriority(FHandle, Priorities[Value])) {
    throw EThread(std::string("Thread error: ") + std::strerror(errno));
  }
}

bool TThread::Suspended() const {
  std::lock_guard lock(FStartLock);
  return !FStarted;
}

void TThread::WaitFor() {
  if (Finished()) return;
  if (Suspended()) throw EThread("Thread cannot be waited for before it was resumed");
  if (FThread.get_id() == std::this_thread::get_id()) throw EThread("Thread cannot wait for itself");
  if (!IsMainThread()) {
    WaitForSingleObject(FHandle, INFINITE);
    return;
  }
  // The body may be blocked in Synchronize: serve it until the body has ended.
  TSyncState& sync = Sync();
  while (!Finished()) {
    CheckSynchronize();
    std::unique_lock lock(sync.Lock);
    sync.Changed.wait(lock, [this, &sync] { return Finished() || !sync.Queue.empty(); });
  }
}

void TThread::Synchronize(TThreadMethod Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  TSyncState& sync = Sync();
  TSyncRequest request{Method, nullptr, false};
  {
    std::lock_guard lock(sync.Lock);
    sync.Queue.push_back(&request);
  }
  sync.Changed.notify_all();
  if (TWakeMainThread wake = WakeMainThread.load()) wake();
  {
    std::unique_lock lock(sync.Lock);
    sync.Done.wait(lock, [&request] { return request.Done; });
  }
  if (request.Error) std::rethrow_exception(request.Error);
}

void TThread::Run() {
  {
    std::unique_lock lock(FStartLock);
    FStartChanged.wait(lock, [this] { return FStarted || FCancelled; });
    if (!FStarted) return;
  }
  try {
    Execute();
  } catch (...) {
    // A body that lets an exception out simply ends; no one is there to tell.
  }
  // Read before the end is visible: from then on the owner may free us.
  bool freeSelf = FFreeOnTerminate.load();
  FFinished.store(true);
  SetEvent(FHandle);
  TSyncState& sync = Sync();
  {
    std::lock_guard lock(sync.Lock);
  }
  sync.Changed.notify_all();
  if (freeSelf) delete this;
}
