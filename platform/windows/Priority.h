// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Priority classes and thread priorities.
//
// A priority class is a process-wide setting: it gives every thread of the
// process the nice value of the class, counted from the nice value the thread
// had in the normal class (idle +19, normal 0, high -10, real-time -20,
// clamped to the system's range). Going back to the normal class puts every
// thread back exactly where it was. A thread created while the class
// changes ends in the new class, at the changing thread's normal nice value.
// A thread given a class of its own (SetThreadPriorityClass) keeps it when
// the process changes class.
//
// A thread priority is the scheduling policy of one thread: idle runs only
// when nothing else wants the processor, lowest and below normal are batch
// work, normal to highest are ordinary time sharing, and time-critical is
// real-time (first in, first out, at the lowest real-time level).
//
// Raising a priority needs the right to do so; without it the call changes
// nothing and returns false (errno says why). Lowering one is always allowed,
// so a saved class or priority can always be restored after a raise.
// GetCurrentProcess and GetCurrentThread give pseudo-handles that only the
// calls of this unit understand.
//
//   uint32_t saved = GetPriorityClass(GetCurrentProcess());
//   SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS); ...
//   SetPriorityClass(GetCurrentProcess(), saved);

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/windows/Events.h"

inline constexpr uint32_t IDLE_PRIORITY_CLASS = 0x40;
inline constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr uint32_t HIGH_PRIORITY_CLASS = 0x80;
inline constexpr uint32_t REALTIME_PRIORITY_CLASS = 0x100;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The ids of this process's threads, as /proc lists them now.
std::vector<pid_t> ProcessThreads();

HANDLE GetCurrentProcess() noexcept;
HANDLE GetCurrentThread() noexcept;

// The process's class; 0 for any handle but the current process.
uint32_t GetPriorityClass(HANDLE hProcess);
// False for any handle but the current process (a thread is not a process),
// for an unknown class, and when the system refuses.
bool SetPriorityClass(HANDLE hProcess, uint32_t dwPriorityClass);

// hThread: GetCurrentThread() or a thread handle (platform/classes/Thread.h).
// THREAD_PRIORITY_ERROR_RETURN when the handle is not a thread's.
int GetThreadPriority(HANDLE hThread);
// False for an unknown priority, a handle that is not a thread's, and when
// the system refuses.
bool SetThreadPriority(HANDLE hThread, int nPriority);

// Gives the calling thread alone a class of its own, leaving the process's
// class and the other threads as they are. hThread must stand for the calling
// thread; false otherwise, for an unknown class, and when refused.
bool SetThreadPriorityClass(HANDLE hThread, uint32_t dwPriorityClass);
