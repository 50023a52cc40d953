#pragma once
// What a server may ask of the thread that calls it. While the server waits
// for its application (an office that takes seconds to start), the caller
// goes on serving its own events and may give the wait up. And the server
// may have something run on that thread a moment later, from the caller's
// event loop (writing what it has queued once the calls have stopped). The
// GUI installs both; without them a wait just sleeps and is never given up,
// and nothing runs later.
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

// Installs `caller` and returns the one installed before.
TOleCaller SetOleCaller(TOleCaller caller) noexcept;

// Waits about `milliseconds` through the installed caller; false when the
// caller gives the wait up.
bool OleWait(int milliseconds);

// Through the installed caller; false when there is none.
bool OleLater(int milliseconds, void (*call)(void* context), void* context);
