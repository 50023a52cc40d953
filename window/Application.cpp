#include "window/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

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

// Qt's messages while the application starts, held back until it is known
// whether the start failed: then one line of our own replaces them.
struct TStartMessage {
  QtMsgType Type;
  QByteArray Category;
  QString Text;
};
std::vector<TStartMessage>* StartMessages = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    StartMessages->push_back({type, context.category, text});
    return;
  }
  QString reason = "DISPLAY is not set";
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    reason = text;
    for (const TStartMessage& m : *StartMessages) {
      if (m.Category.startsWith("qt.qpa")) {
        reason = m.Text;
        break;
      }
    }
  }
  std::fprintf(stderr, "pelorin: no display to open the window on (%s)\n", reason.toLocal8Bit().constData());
  std::_Exit(1);
}

// Written by the signal handler, read by the event loop.
std::atomic<int> SignalPipe{-1};
constexpr int QuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(QuitSignals)];

void NoteSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  if (const int fd = SignalPipe.load(); fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv) {
  std::vector<TStartMessage> held;
  StartMessages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(&HoldStartMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  StartMessages = nullptr;
  for (const TStartMessage& m : held)
    qt_message_output(m.Type, QMessageLogContext(nullptr, 0, nullptr, m.Category.constData()), m.Text);
  return application;
}

TQuitOnSignals::TQuitOnSignals() {
  if (pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw Exception("The signal pipe cannot be made");
  FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this, fd = FPipe[0]] {
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    FQuitting = true;
    QApplication::closeAllWindows();
    QCoreApplication::quit();
  });
  SignalPipe.store(FPipe[1]);
  struct sigaction action {};
  action.sa_handler = &NoteSignal;
  sigemptyset(&action.sa_mask);
  // Once handled, the next signal of that kind takes its default course.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(QuitSignals); ++i) sigaction(QuitSignals[i], &action, &PreviousActions[i]);
}

TQuitOnSignals::~TQuitOnSignals() {
  for (size_t i = 0; i < std::size(QuitSignals); ++i) sigaction(QuitSignals[i], &PreviousActions[i], nullptr);
  SignalPipe.store(-1);
  FNotifier.reset();
  close(FPipe[0]);
  close(FPipe[1]);
}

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
