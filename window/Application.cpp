#include "window/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "platform/classes/SysUtils.h"

namespace {

void ShowBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, TApplication::Title(), text, QMessageBox::Ok);
  box.exec();
}

void RunHandedOverCalls() {
  Guarded([] { CheckSynchronize(); });
}

// Runs on the handing-over thread: only queues, never waits.
void WakeGuiThread() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &RunHandedOverCalls, Qt::QueuedConnection);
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
      FPreviousWake(WakeMainThread.exchange(&WakeGuiThread)) {}

TApplication::~TApplication() {
  WakeMainThread.store(FPreviousWake);
  SetExceptionReporter(FPreviousReporter);
}

QString TApplication::Title() { return QGuiApplication::applicationDisplayName(); }

void TApplication::SetTitle(const QString& Value) { QGuiApplication::setApplicationDisplayName(Value); }
