// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For tests of code that could dead-lock: a step that hangs ends the program
// with a message at once instead of holding the suite.
//
//   { TWatchdog watchdog(10s);  stream.EndCapture(); }

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class TWatchdog {
public:
  explicit TWatchdog(std::chrono::seconds limit)
      : FThread([this, limit] {
          std::unique_lock lock(FLock);
          if (!FDone.wait_for(lock, limit, [this] { return FReleased; })) {
            std::fprintf(stderr, "dead-lock: step did not return within the limit\n");
            std::abort();
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(FLock);
      FReleased = true;
    }
    FDone.notify_all();
    FThread.join();
  }

private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FReleased = false;
  std::thread FThread;
};
