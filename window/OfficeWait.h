#pragma once
// The window's side of a spreadsheet server that waits for its office to
// start: while the server waits, the GUI thread goes on serving its events
// (the window repaints, capture and the spectrum go on, the progress dialog
// answers), and the wait is given up when "Annuler" is pressed on the
// export's progress dialog, when the window is closed, or when the
// application quits. In force for the life of the object.
//
//   QProgressDialog progress("Démarrage du tableur…", "Annuler", 0, rows, this);
//   { TOfficeWait wait(progress);  ExcelApp = CreateOleObject("Excel.Application"); }

#include "platform/automation/OleCaller.h"

class QProgressDialog;

class TOfficeWait {
public:
  explicit TOfficeWait(QProgressDialog& progress);
  ~TOfficeWait();
  TOfficeWait(const TOfficeWait&) = delete;
  TOfficeWait& operator=(const TOfficeWait&) = delete;

private:
  QProgressDialog* FPreviousProgress;
  TOleCaller FPreviousCaller;
};
