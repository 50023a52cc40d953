#pragma once
// The application object of the window: its title (the program's name as the
// desktop and the error box show it), the standard error box, and the bridge
// that lets other threads hand calls to the GUI thread.
//
// Every exception that ends a handler goes to ShowException (the class
// library's exception report), whose reporter the application sets to the
// error box; tests install their own reporter to collect the texts.
//
//   QApplication qt(argc, argv);  TApplication Application;
//   Application.SetTitle("Pelorin");
//   Guarded([&] { handler(); });        // an exception here shows the error box

#include <QString>
#include <exception>
#include <memory>
#include <utility>

#include "platform/classes/ErrorReport.h"
#include "platform/classes/Thread.h"

// The standard error box: a modal message box with the exception's text.
// Called off the GUI thread, it shows the box on the GUI thread later.
void ShowErrorBox(const std::exception& e);

// Inside a catch block: reports the exception being handled.
void HandleException() noexcept;

// Runs a handler; an exception that leaves it is reported, not propagated.
template <class F>
void Guarded(F&& Handler) noexcept {
  try {
    std::forward<F>(Handler)();
  } catch (...) {
    HandleException();
  }
}

class QApplication;
class QSocketNotifier;

// The QApplication of the running meter. Where Qt finds no display to open
// a window on, it would abort: instead one line says so on stderr and the
// process ends with status 1. Qt's other start-up messages pass on as usual.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv);

// While it lives, SIGINT, SIGTERM and SIGHUP end the meter as closing its
// windows does, through the event loop: each window closes (a dialog
// first, which cancels what it waited for), then the loop quits. A second
// signal of the same kind ends the process at once, as without this.
// Needs a QApplication that outlives it.
//
//   TQuitOnSignals quit;  TfmMain fmMain;    // may show an error box
//   if (!quit.Quitting()) { fmMain.show(); qt.exec(); }
class TQuitOnSignals {
public:
  TQuitOnSignals();
  ~TQuitOnSignals();
  TQuitOnSignals(const TQuitOnSignals&) = delete;
  TQuitOnSignals& operator=(const TQuitOnSignals&) = delete;

  // A signal came while no main loop ran (an error box at start-up): the
  // loop that was to start would not see it.
  bool Quitting() const noexcept { return FQuitting; }

private:
  int FPipe[2];
  bool FQuitting = false;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

// Installs the error box as the exception reporter and makes the Qt event
// loop run handed-over calls (CheckSynchronize) as soon as one waits; both
// are undone on destruction. Needs a QApplication that outlives it, and
// outlives every thread that hands calls over.
class TApplication {
public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  static QString Title();
  static void SetTitle(const QString& Value);

private:
  TExceptionReporter FPreviousReporter;
  int FWakeCounter;
  std::unique_ptr<QSocketNotifier> FWakeNotifier;
  TWakeMainThread FPreviousWake = nullptr;
};
