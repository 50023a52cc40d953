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

class QSocketNotifier;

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
