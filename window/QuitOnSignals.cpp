// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/QuitOnSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

#include "platform/classes/SysUtils.h"

namespace {

std::optional<int> EndStatus;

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

void EndMeter(int Status) {
  if (!EndStatus) EndStatus = Status;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::closeAllWindows();
  // Not exit(): without a running main loop it would end every loop made later.
  QCoreApplication::quit();
}

std::optional<int> EndAsked() { return EndStatus; }

TQuitOnSignals::TQuitOnSignals() {
  if (pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw Exception("The signal pipe cannot be made");
  FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this, fd = FPipe[0]] {
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    EndMeter(0);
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
