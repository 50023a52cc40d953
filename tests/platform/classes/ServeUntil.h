// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For tests that play the main thread: serves handed-over calls until done()
// holds (false after the time limit), or for a given time.
//
//   ASSERT_TRUE(ServeUntil([&] { return t.Returned.load(); }));
//   ServeFor(2000ms);   // what arrives meanwhile is served

#include <chrono>

#include "platform/classes/Thread.h"
#include "platform/windows/Events.h"

template <class Done>
bool ServeUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize();
    Sleep(1);
  }
  return true;
}

inline void ServeFor(std::chrono::milliseconds time) {
  ServeUntil([] { return false; }, time);
}
