// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/MainThreadWake.h"

#include <QSocketNotifier>
#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/classes/SysUtils.h"
#include "window/Guarded.h"

namespace {

// Carries a wake request from another thread into the event loop: the hook writes to an eventfd,
// and its notifier then runs CheckSynchronize. The descriptor sits in a global because the hook is
// a plain function; at -1 the write is skipped.
std::atomic<int> WakeCounter{-1};

void WakeGuiThread() {
  const uint64_t one = 1;
  if (const int fd = WakeCounter.load(); fd >= 0) (void)!write(fd, &one, sizeof one);
}

}  // namespace

TMainThreadWake::TMainThreadWake() : FCounter(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (FCounter < 0) throw Exception("The main thread's wake-up counter cannot be made");
  FNotifier = std::make_unique<QSocketNotifier>(FCounter, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [fd = FCounter] {
    // Reading sets the counter back to zero, so several wakes merge into one; left unread, it
    // would keep the notifier firing.
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
    Guarded([] { CheckSynchronize(); });
  });
  WakeCounter.store(FCounter);
  FPreviousWake = WakeMainThread.exchange(&WakeGuiThread);
}

TMainThreadWake::~TMainThreadWake() {
  WakeMainThread.store(FPreviousWake);
  WakeCounter.store(-1);
  FNotifier.reset();
  close(FCounter);
}
