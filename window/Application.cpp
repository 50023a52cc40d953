#include "window/Application.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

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

TApplication::TApplication() : FReporter{SetExceptionReporter(&ShowErrorBox)} {}

QString TApplication::Title() { return ApplicationTitle(); }

void TApplication::SetTitle(const QString& Value) { ApplicationTitle() = Value; }
