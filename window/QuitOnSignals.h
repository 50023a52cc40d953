#pragma once
// While it lives, SIGINT, SIGTERM and SIGHUP end the meter as closing its
// windows does, through the event loop: each window closes (a dialog
// first, which cancels what it waited for), then the loop quits. A second
// signal of the same kind ends the process at once, as without this.
// Needs a QApplication that outlives it.
//
//   TQuitOnSignals quit;  TfmMain fmMain;    // may show an error box
//   if (!quit.Quitting()) { fmMain.show(); qt.exec(); }

#include <memory>

class QSocketNotifier;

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
