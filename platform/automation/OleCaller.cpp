// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OleCaller.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace {
// The process's: set on the GUI thread, read on the threads that report to it.
std::mutex CallerLock;
TOleCaller Caller;
// No lock guards this one, since each thread reads and writes only its own copy.
thread_local TOleCaller ThreadCaller;

bool Installed(const TOleCaller& caller) noexcept { return caller.Wait || caller.Later; }
}  // namespace

TOleCaller SetOleCaller(TOleCaller caller) noexcept {
  std::lock_guard lock(CallerLock);
  // Swapped under the lock, so a reader on another thread gets both pointers from the same caller.
  return std::exchange(Caller, caller);
}

void SetThreadOleCaller(TOleCaller caller) noexcept { ThreadCaller = caller; }

TOleCaller CurrentOleCaller() noexcept {
  // A thread's caller replaces the process's as a whole: with only Later set, as on an apartment's
  // thread, OleWait sleeps instead of using the process's Wait.
  if (Installed(ThreadCaller)) return ThreadCaller;
  std::lock_guard lock(CallerLock);
  return Caller;
}

bool OleWait(int milliseconds) {
  // Wait runs on a copy, after CallerLock is released, so it may itself call OleWait or
  // SetOleCaller without deadlock.
  if (const TOleCaller caller = CurrentOleCaller(); caller.Wait) return caller.Wait(milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return true;
}

bool OleLater(int milliseconds, void (*call)(void* context), void* context) {
  const TOleCaller caller = CurrentOleCaller();
  return caller.Later && caller.Later(milliseconds, call, context);
}
