// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// Implements waitable handles as heap objects that pair a flag with a mutex and a condition
// variable. Setting, resetting and waiting all go through that mutex, and a successful wait on an
// auto-reset object clears the flag before unlocking, so one signal lets one wait through. The
// object is reference-counted, and whoever drops the last reference deletes it. A thread handle is
// the same object in manual-reset form, carrying a pthread_t.
struct TKernelObject {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Signalled = false;
  bool ManualReset = false;
  bool IsThread = false;
  pthread_t Thread{};
  // One reference for the handle, one more for each wait in progress.
  std::atomic<int> References{1};
};

namespace {

bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

void Unreference(HANDLE h) {
  // fetch_sub returns the count before the drop, so 1 means this was the last reference;
  // acquire-release ordering puts the other holders' accesses before the delete.
  if (h->References.fetch_sub(1, std::memory_order_acq_rel) == 1) delete h;
}

}  // namespace

HANDLE CreateEventA(void*, bool bManualReset, bool bInitialState, const char* lpName) {
  if (lpName != nullptr && *lpName != '\0') return nullptr;
  auto* h = new (std::nothrow) TKernelObject;
  if (h == nullptr) return nullptr;
  h->ManualReset = bManualReset;
  h->Signalled = bInitialState;
  return h;
}

bool SetEvent(HANDLE hEvent) {
  if (!Valid(hEvent)) return false;
  // Notified under the lock: a released waiter may close the handle as soon
  // as it returns, and the object must not be touched after that.
  std::lock_guard lock(hEvent->Lock);
  hEvent->Signalled = true;
  // An auto-reset event releases one waiter; the others keep waiting.
  if (hEvent->ManualReset) {
    hEvent->Changed.notify_all();
  } else {
    hEvent->Changed.notify_one();
  }
  return true;
}

bool ResetEvent(HANDLE hEvent) {
  if (!Valid(hEvent)) return false;
  std::lock_guard lock(hEvent->Lock);
  hEvent->Signalled = false;
  return true;
}

uint32_t WaitForSingleObject(HANDLE hHandle, uint32_t dwMilliseconds) {
  if (!Valid(hHandle)) return WAIT_FAILED;
  // Taken before blocking: if CloseHandle runs during the wait, the count goes from 2 to 1 and the
  // object survives.
  hHandle->References.fetch_add(1, std::memory_order_relaxed);
  bool signalled;
  {
    std::unique_lock lock(hHandle->Lock);
    auto ready = [hHandle] { return hHandle->Signalled; };
    if (dwMilliseconds == INFINITE) {
      hHandle->Changed.wait(lock, ready);
      signalled = true;
    } else {
      // A fixed deadline keeps spurious wake-ups from extending the wait; 0 tests the flag without
      // sleeping.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
      signalled = hHandle->Changed.wait_until(lock, deadline, ready);
    }
    if (signalled && !hHandle->ManualReset) hHandle->Signalled = false;
  }
  // Must follow the scope above, because it may delete the mutex along with the object.
  Unreference(hHandle);
  return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool CloseHandle(HANDLE hObject) {
  if (!Valid(hObject)) return false;
  Unreference(hObject);
  return true;
}

void Sleep(uint32_t dwMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

HANDLE CreateThreadHandle(pthread_t thread) {
  HANDLE h = CreateEventA(nullptr, true, false, nullptr);
  if (h == nullptr) return nullptr;
  h->IsThread = true;
  h->Thread = thread;
  return h;
}

bool GetHandleThread(HANDLE hThread, pthread_t* thread) {
  if (!Valid(hThread) || !hThread->IsThread) return false;
  *thread = hThread->Thread;
  return true;
}
