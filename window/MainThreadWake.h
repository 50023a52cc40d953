// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// While it lives, a call another thread hands to the GUI thread
// (TThread::Synchronize) runs as soon as the Qt event loop is free: the
// class library's WakeMainThread hook writes to an event counter that the
// loop watches, and the loop then runs CheckSynchronize. The other thread
// touches no Qt object, allocates nothing and never waits. Needs a
// QApplication that outlives it, and outlives every thread that hands
// calls over.
//
//   TMainThreadWake wake;  ...  qt.exec();   // handed-over calls run in the loop

#include <memory>

#include "platform/classes/Thread.h"

class QSocketNotifier;

class TMainThreadWake {
public:
  TMainThreadWake();
  ~TMainThreadWake();
  TMainThreadWake(const TMainThreadWake&) = delete;
  TMainThreadWake& operator=(const TMainThreadWake&) = delete;

private:
  int FCounter;
  std::unique_ptr<QSocketNotifier> FNotifier;
  TWakeMainThread FPreviousWake = nullptr;
};
