// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/OfficeWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <utility>

#include "platform/automation/OleCaller.h"
#include "window/Guarded.h"

namespace {

TOfficeWait* InForce = nullptr;  // the export's wait, on the GUI thread

// Serves events for `milliseconds`, or until `progress` is cancelled; true
// when the application quits meanwhile: that ends every event loop, and
// starts none while it quits.
bool QuitWhileServing(int milliseconds, QProgressDialog* progress) {
  constexpr int Served = 1;
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, [&loop] { loop.exit(Served); });
  if (progress) QObject::connect(progress, &QProgressDialog::canceled, &loop, [&loop] { loop.exit(Served); });
  return loop.exec() != Served;
}

bool RunLater(int milliseconds, void (*call)(void* context), void* context) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  // Asked from any thread: the timer starts on the GUI thread.
  return QMetaObject::invokeMethod(
      application,
      [=] { QTimer::singleShot(milliseconds, application, [=] { Guarded([&] { call(context); }); }); },
      Qt::QueuedConnection);
}

}  // namespace

bool TOfficeWait::Wait(int milliseconds) {
  if (InForce) return InForce->Served(milliseconds);
  return !QuitWhileServing(milliseconds, nullptr);
}

TOfficeWait::TOfficeWait(QProgressDialog& progress)
    : FProgress(progress), FPrevious(std::exchange(InForce, this)), FLastServed(std::chrono::steady_clock::now()) {
  SetOleCaller({.Wait = &TOfficeWait::Wait, .Later = &RunLater});
}

TOfficeWait::~TOfficeWait() { InForce = FPrevious; }

bool TOfficeWait::Served(int milliseconds) {
  if (FGivenUp) return false;
  const bool quitting = !FProgress.wasCanceled() && QuitWhileServing(milliseconds, &FProgress);
  FLastServed = std::chrono::steady_clock::now();
  FLeaving = quitting || !FProgress.parentWidget()->isVisible();
  FGivenUp = FLeaving || FProgress.wasCanceled();
  return !FGivenUp;
}

bool TOfficeWait::Serve() {
  if (FGivenUp || FProgress.wasCanceled() ||
      std::chrono::steady_clock::now() - FLastServed >= std::chrono::milliseconds(10))
    return Served(0);
  return true;
}
