// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a server may ask of the thread that calls it. While the server waits
// for its application (an office that takes seconds to start), the caller
// goes on serving its own events and may give the wait up. And the server
// may have something run on that thread a moment later (writing what it has
// queued once the calls have stopped). The GUI installs both for the
// process, from its event loop; a thread that calls servers for others
// (OleApartment.h) installs its own for itself. Without them a wait just
// sleeps and is never given up, and nothing runs later.
//
//   SetOleCaller({.Wait = &ServeEvents, .Later = &RunLater});  // the GUI
//   while (!started) if (!OleWait(20)) return E_ABORT;          // a server

struct TOleCaller {
  // Serves the caller's events for about `milliseconds`; false when the
  // caller gives the wait up.
  bool (*Wait)(int milliseconds) = nullptr;
  // Runs call(context) on the caller's thread after about `milliseconds`;
  // an exception it raises goes to the caller's error report. False when
  // that cannot be arranged.
  bool (*Later)(int milliseconds, void (*call)(void* context), void* context) = nullptr;
};

// Installs `caller` for the process and returns the one installed before.
TOleCaller SetOleCaller(TOleCaller caller) noexcept;
// Installs `caller` for the calling thread alone, over the process's; an
// empty one removes it.
void SetThreadOleCaller(TOleCaller caller) noexcept;
// The caller in force on this thread: its own, or else the process's.
TOleCaller CurrentOleCaller() noexcept;

// Waits about `milliseconds` through the caller in force; false when the
// caller gives the wait up.
bool OleWait(int milliseconds);

// Through the caller in force; false when there is none.
bool OleLater(int milliseconds, void (*call)(void* context), void* context);
