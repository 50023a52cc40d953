#include "window/OfficeWait.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <utility>

namespace {

QProgressDialog* Progress = nullptr;

enum TWaitEnd { weServed = 1, weCancelled };

bool ServeEvents(int milliseconds) {
  QProgressDialog* progress = Progress;
  if (progress == nullptr || progress->wasCanceled()) return false;
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, [&loop] { loop.exit(weServed); });
  QObject::connect(progress, &QProgressDialog::canceled, &loop, [&loop] { loop.exit(weCancelled); });
  // Any other end of the loop is the application quitting: it ends every
  // event loop, and starts none while it quits.
  const bool served = loop.exec() == weServed;
  return served && !progress->wasCanceled() && progress->parentWidget()->isVisible();
}

}  // namespace

TOfficeWait::TOfficeWait(QProgressDialog& progress)
    : FPreviousProgress(std::exchange(Progress, &progress)), FPreviousCaller(SetOleCaller({.Wait = &ServeEvents})) {}

TOfficeWait::~TOfficeWait() {
  SetOleCaller(FPreviousCaller);
  Progress = FPreviousProgress;
}
