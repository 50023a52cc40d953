// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the meter ends from outside its window. EndMeter ends it as closing
// its windows does, through the event loop: each window closes (a dialog
// first, which cancels what it waited for), then every loop quits, and main
// returns the status of the first end asked. While a TQuitOnSignals lives,
// SIGINT, SIGTERM and SIGHUP end the meter so, with status 0. A second
// signal of the same kind ends the process at once, as without this. Needs
// a QCoreApplication (a QApplication where there are windows) that outlives
// it.
//
//   TQuitOnSignals quit;  TfmMain fmMain;    // may show an error box
//   if (!quit.Quitting()) { fmMain.show(); qt.exec(); }
//   return EndAsked().value_or(0);

#include <memory>
#include <optional>

class QSocketNotifier;

void EndMeter(int Status);
// The status of the first end asked, if one was.
std::optional<int> EndAsked();

class TQuitOnSignals {
public:
  TQuitOnSignals();
  ~TQuitOnSignals();
  TQuitOnSignals(const TQuitOnSignals&) = delete;
  TQuitOnSignals& operator=(const TQuitOnSignals&) = delete;

  // An end was asked while no main loop ran (a signal during an error box
  // at start-up): the loop that was to start would not see it.
  bool Quitting() const noexcept { return EndAsked().has_value(); }

private:
  int FPipe[2];
  std::unique_ptr<QSocketNotifier> FNotifier;
};
