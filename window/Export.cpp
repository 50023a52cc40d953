#include "window/Export.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QString>
#include <algorithm>
#include <cstdint>

#include "platform/automation/OleErrors.h"
#include "platform/automation/OleVariant.h"
#include "window/Application.h"
#include "window/Main.h"
#include "window/OfficeWait.h"
#include "window/StringGrid.h"

TExport::TExport(QWidget& Window, const TStringGrid& Table) : FWindow(Window), FTable(Table) {}

void TExport::CopyTable() {
  auto filled = [this](int32_t row) { return row < TfmMain::TableRows && !FTable.Cells(0, row).isEmpty(); };
  int32_t rows = 0;
  while (filled(rows)) ++rows;
  QProgressDialog progress("Démarrage du tableur…", "Annuler", 0, rows, &FWindow);
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  progress.show();

  try {
    TOfficeWait wait(progress);
    ExcelApp = CreateOleObject("Excel.Application");
  } catch (const EOleSysError& e) {
    if (e.ErrorCode() == E_ABORT) return;  // given up: nothing to report
    throw;
  }
  progress.setLabelText("Passage des valeurs à XL…");
  ExcelApp.OlePropertySet("visible", true);
  ExcelWorkbook = ExcelApp.OleFunction("Workbooks").OleFunction("Add");
  ExcelApp.OlePropertySet("cells", 1, 1, "t(s)");
  ExcelApp.OlePropertySet("cells", 1, 2, "Fréquence (Hz)");
  for (int32_t r = 0; filled(r); ++r) {
    progress.setValue(r);
    if (progress.wasCanceled()) {
      // Rows 1 to r - 1 of the table are in the sheet, and stay there.
      const int32_t copied = std::max(r - 1, 0);
      QMessageBox::information(&FWindow, TApplication::Title(),
                               QString(copied > 1 ? "Passage interrompu : %1 lignes de valeurs sur %2 sont passées au "
                                                    "tableur et y restent."
                                                  : "Passage interrompu : %1 ligne de valeurs sur %2 est passée au "
                                                    "tableur et y reste.")
                                   .arg(copied)
                                   .arg(rows - 1));
      return;
    }
    ExcelApp.OlePropertySet("cells", r + 1, 2, FTable.Cells(1, r).toStdString());
    ExcelApp.OlePropertySet("cells", r + 1, 1, FTable.Cells(0, r).toStdString());
  }
}
