#pragma once
// The export: the results table into a new workbook of the spreadsheet
// application, by late-bound automation. It creates "Excel.Application"
// (kept in ExcelApp), makes it visible, adds a workbook (kept in
// ExcelWorkbook), writes the sheet's header, then copies the table from its
// row 0 down to its first row without a time, each cell as text. A modal
// progress dialog stands over the window meanwhile: capture and the
// spectrum go on behind it, the window takes no second export, and
// "Annuler" gives the office's start up (with nothing to report) or ends
// the copy at that row, saying how many rows of values reached the sheet
// and stay there. A failed automation call ends the copy with its
// exception, for the error box.
//
//   TExport exporter(fmMain, *fmMain.grill);
//   exporter.CopyTable();          // in Button1Click, once recording has stopped

class QWidget;
class TStringGrid;

class TExport {
public:
  // The dialogs stand over Window; both must outlive the export.
  TExport(QWidget& Window, const TStringGrid& Table);

  void CopyTable();

private:
  QWidget& FWindow;
  const TStringGrid& FTable;
};
