// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The export: the results table into a new workbook of the spreadsheet
// application, by late-bound automation. It creates "Excel.Application"
// (kept in ExcelApp), makes it visible, adds a workbook (kept in
// ExcelWorkbook), writes the sheet's header, then copies the table from its
// row 0 down to its first row without a time, each cell as text.
//
// A progress dialog stands over the window meanwhile, and the window takes
// no input but its closing: capture and the spectrum go on behind it, no
// second export starts, and nothing waits on the office (window/OfficeWait.h;
// the server answers from a thread of its own within its bound). "Annuler"
// gives the office's start up (with nothing to report) or ends the copy at
// that row, saying how many rows of values reached the sheet and stay
// there; closing the window or quitting ends the export at once, without a
// word. A failed automation call ends the copy with its exception, for the
// error box; when the office has closed or no longer answers, the error
// says so too, with how many rows of values it had been given.
//
//   TExport exporter(fmMain, *fmMain.grill);
//   exporter.CopyTable();          // in Button1Click, once recording has stopped

#include <cstdint>

class QWidget;
class TStringGrid;

class TExport {
public:
  // The dialogs stand over Window; both must outlive the export.
  TExport(QWidget& Window, const TStringGrid& Table);

  void CopyTable();

private:
  // Tells how far the copy came when "Annuler" ended it.
  void TellInterrupted(int32_t copied, int32_t rows) const;

  QWidget& FWindow;
  const TStringGrid& FTable;
};
