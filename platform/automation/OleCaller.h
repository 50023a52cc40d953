#pragma once
// What a server may ask of the thread that calls it: while the server waits
// for its application (an office that takes seconds to start), the caller
// goes on serving its own events and may give the wait up. The GUI installs
// its way of serving; without one a wait just sleeps and is never given up.
//
//   SetOleCaller({.Wait = &ServeEvents});              // the GUI
//   while (!started) if (!OleWait(20)) return E_ABORT;  // a server

struct TOleCaller {
  // Serves the caller's events for about `milliseconds`; false when the
  // caller gives the wait up.
  bool (*Wait)(int milliseconds) = nullptr;
};

// Installs `caller` and returns the one installed before.
TOleCaller SetOleCaller(TOleCaller caller) noexcept;

// Waits about `milliseconds` through the installed caller; false when the
// caller gives the wait up.
bool OleWait(int milliseconds);
