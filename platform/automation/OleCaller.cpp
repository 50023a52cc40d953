#include "platform/automation/OleCaller.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {
TOleCaller Caller;
}

TOleCaller SetOleCaller(TOleCaller caller) noexcept { return std::exchange(Caller, caller); }

bool OleWait(int milliseconds) {
  if (Caller.Wait) return Caller.Wait(milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return true;
}

bool OleLater(int milliseconds, void (*call)(void* context), void* context) {
  return Caller.Later && Caller.Later(milliseconds, call, context);
}
