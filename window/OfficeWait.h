#pragma once
// The window as the caller of the spreadsheet server (OleCaller.h). While
// the server waits for its office to start, the GUI thread goes on serving
// its events (the window repaints, capture and the spectrum go on, the
// progress dialog answers), and the wait is given up when "Annuler" is
// pressed on the export's progress dialog, when the window is closed, or
// when the application quits. What the server asks to run later runs from
// the event loop, its failures shown in the error box; that stays so after
// the wait, since the copy's last rows reach the sheet that way.
//
//   QProgressDialog progress("Démarrage du tableur…", "Annuler", 0, rows, this);
//   { TOfficeWait wait(progress);  ExcelApp = CreateOleObject("Excel.Application"); }

class QProgressDialog;

class TOfficeWait {
public:
  explicit TOfficeWait(QProgressDialog& progress);
  ~TOfficeWait();
  TOfficeWait(const TOfficeWait&) = delete;
  TOfficeWait& operator=(const TOfficeWait&) = delete;

private:
  QProgressDialog* FPreviousProgress;
};
