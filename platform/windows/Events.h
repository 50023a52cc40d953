// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waitable kernel objects: events (auto-reset or manual-reset) and thread
// handles, with waits bounded by a time-out on the monotonic clock.
// An auto-reset event lets one successful wait through and resets itself; a
// manual-reset event stays signalled until ResetEvent. A thread handle becomes
// signalled once the thread's body has ended (see platform/classes/Thread.h).
// Every handle is closed once with CloseHandle; a wait in progress keeps the
// object alive until it returns.
//
//   HANDLE stop = CreateEventA(nullptr, false, false, nullptr);
//   if (WaitForSingleObject(stop, 20) == WAIT_TIMEOUT) { /* poll */ }
//   SetEvent(stop);  ...  CloseHandle(stop);

#include <pthread.h>

#include <cstdint>

struct TKernelObject;
using HANDLE = TKernelObject*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// Security attributes are not used; only unnamed events exist in this process
// (a non-empty name gives nullptr).
HANDLE CreateEventA(void* lpEventAttributes, bool bManualReset, bool bInitialState,
                    const char* lpName);
bool SetEvent(HANDLE hEvent);
bool ResetEvent(HANDLE hEvent);
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT after dwMilliseconds (INFINITE:
// no limit), WAIT_FAILED for nullptr or INVALID_HANDLE_VALUE.
uint32_t WaitForSingleObject(HANDLE hHandle, uint32_t dwMilliseconds);
bool CloseHandle(HANDLE hObject);
void Sleep(uint32_t dwMilliseconds);

// A manual-reset, non-signalled object standing for the native thread
// `thread`; the thread class signals it (SetEvent) when the body has ended.
HANDLE CreateThreadHandle(pthread_t thread);
// The native thread behind a thread handle, for priority changes:
//   pthread_t t; if (GetHandleThread(th->Handle(), &t)) pthread_setschedparam(t, ...);
// False for events and invalid handles.
bool GetHandleThread(HANDLE hThread, pthread_t* thread);
