// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window as the caller of the spreadsheet server (OleCaller.h), for the
// whole of an export. Whenever a call waits for the office (its start, or a
// call that the server's own thread has not answered within milliseconds,
// platform/automation/OleApartment.h), the GUI thread goes on serving its
// events: the window repaints, capture and the spectrum go on, the progress
// dialog answers. Between quick calls, Serve does so every 10 ms. The
// export is given up when "Annuler" is pressed on its progress dialog, when
// the window is closed, or when the application quits; a call waiting then
// ends at once. What the server asks to run later on the GUI thread (the
// report of a failure found later) runs from the event loop, its failures
// shown in the error box; that stays so after the export.
//
//   QProgressDialog progress("Démarrage du tableur…", "Annuler", 0, rows, this);
//   TOfficeWait wait(progress);
//   ExcelApp = CreateOleObject("Excel.Application");
//   while (...) { if (!wait.Serve()) break;  ... }

#include <chrono>

class QProgressDialog;

class TOfficeWait {
public:
  explicit TOfficeWait(QProgressDialog& progress);
  ~TOfficeWait();
  TOfficeWait(const TOfficeWait&) = delete;
  TOfficeWait& operator=(const TOfficeWait&) = delete;

  // Serves the window's events when it has not for 10 ms; false once the
  // export is given up.
  bool Serve();
  // The export was given up by leaving (the window closed, the application
  // quitting) rather than by "Annuler": nobody is left to be told.
  bool Leaving() const noexcept { return FLeaving; }

private:
  // The caller's wait: serves events for `milliseconds`; false once given up.
  static bool Wait(int milliseconds);
  bool Served(int milliseconds);

  QProgressDialog& FProgress;
  TOfficeWait* FPrevious;
  bool FGivenUp = false;
  bool FLeaving = false;
  std::chrono::steady_clock::time_point FLastServed;
};
