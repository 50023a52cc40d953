#include "window/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/classes/SysUtils.h"

namespace {

// Not Qt's application display name: the desktop platforms append that to
// the title of every window.
QString& ApplicationTitle() {
  static QString title;
  return title;
}

void ShowBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, TApplication::Title(), text, QMessageBox::Ok);
  box.exec();
}

// The other thread only writes to an event counter that the GUI loop
// watches: it touches no Qt object, allocates nothing and never waits.
std::atomic<int> WakeCounter{-1};

void WakeGuiThread() {
  const uint64_t one = 1;
  if (const int fd = WakeCounter.load(); fd >= 0) (void)!write(fd, &one, sizeof one);
}

}  // namespace

void ShowErrorBox(const std::exception& e) {
  const QString text = QString::fromUtf8(e.what());
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (QThread::currentThread() == app->thread())
    ShowBox(text);
  else
    QMetaObject::invokeMethod(app, [text] { ShowBox(text); }, Qt::QueuedConnection);
}

void HandleException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
      ShowException(Exception("Unknown exception"));
    }
  } catch (...) {
    // A reporter that fails has nowhere left to report to.
  }
}

TApplication::TApplication()
    : FPreviousReporter(SetExceptionReporter(&ShowErrorBox)),
      FWakeCounter(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (FWakeCounter < 0) {
    SetExceptionReporter(FPreviousReporter);
    throw Exception("The main thread's wake-up counter cannot be made");
  }
  FWakeNotifier = std::make_unique<QSocketNotifier>(FWakeCounter, QSocketNotifier::Read);
  QObject::connect(FWakeNotifier.get(), &QSocketNotifier::activated, [fd = FWakeCounter] {
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
    Guarded([] { CheckSynchronize(); });
  });
  WakeCounter.store(FWakeCounter);
  FPreviousWake = WakeMainThread.exchange(&WakeGuiThread);
}

TApplication::~TApplication() {
  WakeMainThread.store(FPreviousWake);
  WakeCounter.store(-1);
  FWakeNotifier.reset();
  close(FWakeCounter);
  SetExceptionReporter(FPreviousReporter);
}

QString TApplication::Title() { return ApplicationTitle(); }

void TApplication::SetTitle(const QString& Value) { ApplicationTitle() = Value; }
