#include "window/OfficeWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <utility>

#include "platform/automation/OleCaller.h"
#include "window/Guarded.h"

namespace {

QProgressDialog* Progress = nullptr;  // of the wait in force

enum TWaitEnd { weServed = 1, weCancelled };

bool ServeEvents(int milliseconds) {
  QProgressDialog* progress = Progress;
  if (progress && progress->wasCanceled()) return false;
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, [&loop] { loop.exit(weServed); });
  if (progress) QObject::connect(progress, &QProgressDialog::canceled, &loop, [&loop] { loop.exit(weCancelled); });
  // Any other end of the loop is the application quitting: it ends every
  // event loop, and starts none while it quits.
  const bool served = loop.exec() == weServed;
  return served && (!progress || (!progress->wasCanceled() && progress->parentWidget()->isVisible()));
}

bool RunLater(int milliseconds, void (*call)(void* context), void* context) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  QTimer::singleShot(milliseconds, application, [call, context] { Guarded([&] { call(context); }); });
  return true;
}

}  // namespace

TOfficeWait::TOfficeWait(QProgressDialog& progress) : FPreviousProgress(std::exchange(Progress, &progress)) {
  SetOleCaller({.Wait = &ServeEvents, .Later = &RunLater});
}

TOfficeWait::~TOfficeWait() { Progress = FPreviousProgress; }
