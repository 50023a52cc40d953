// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Export.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QString>
#include <algorithm>
#include <string>

#include "platform/automation/OleErrors.h"
#include "platform/automation/OleVariant.h"
#include "window/Application.h"
#include "window/Main.h"
#include "window/OfficeWait.h"
#include "window/StringGrid.h"

namespace {

// While it lives, the window takes no input but its closing: what a modal
// dialog holds back (clicks, keys, the wheel, shortcuts) is dropped, a click
// bringing the dialog forward, while closing the window (from its title bar
// or the desktop), which a modal dialog would refuse, goes through.
class TInputHold final : public QObject {
public:
  TInputHold(QWidget& window, QWidget& dialog) : FWindow(window), FDialog(dialog) {
    QCoreApplication::instance()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    if (widget == nullptr || widget->window() != &FWindow) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      FDialog.raise();
      FDialog.activateWindow();
    }
    // Taken, so that no shortcut acts on the key.
    if (event->type() == QEvent::ShortcutOverride) event->accept();
    return true;
  }

private:
  QWidget& FWindow;
  QWidget& FDialog;
};

// "N lignes de valeurs sur M" with its verb agreeing: `plural` or `singular`
// takes the count as %1 and the total as %2.
QString Rows(int32_t copied, int32_t total, const char* plural, const char* singular) {
  return QString(copied > 1 ? plural : singular).arg(copied).arg(total);
}

// After the system's text: what an office that has closed (RPC_E_DISCONNECTED)
// or stopped answering (RPC_E_TIMEOUT) had been given.
std::string WhatItHad(HRESULT code, int32_t copied, int32_t total) {
  const QString said =
      code == RPC_E_DISCONNECTED
          ? Rows(copied, total,
                 "Le tableur s'est fermé pendant le passage : %1 lignes de valeurs sur %2 lui avaient été passées.",
                 "Le tableur s'est fermé pendant le passage : %1 ligne de valeurs sur %2 lui avait été passée.")
          : Rows(copied, total,
                 "Le tableur ne répond plus : passage arrêté, %1 lignes de valeurs sur %2 lui ont été passées.",
                 "Le tableur ne répond plus : passage arrêté, %1 ligne de valeurs sur %2 lui a été passée.");
  return said.toStdString();
}

}  // namespace

TExport::TExport(QWidget& Window, const TStringGrid& Table) : FWindow(Window), FTable(Table) {}

void TExport::CopyTable() {
  auto filled = [this](int32_t row) { return row < TfmMain::TableRows && !FTable.Cells(0, row).isEmpty(); };
  int32_t rows = 0;
  while (filled(rows)) ++rows;
  QProgressDialog progress("Démarrage du tableur…", "Annuler", 0, rows, &FWindow);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  progress.show();
  TInputHold hold(FWindow, progress);
  TOfficeWait wait(progress);

  try {
    ExcelApp = CreateOleObject("Excel.Application");
  } catch (const EOleSysError& e) {
    if (e.ErrorCode() == E_ABORT) return;  // given up: nothing to report
    throw;
  }
  progress.setLabelText("Passage des valeurs à XL…");
  // Rows 1 to r - 1 of the table have been passed to the sheet once row r
  // is reached.
  int32_t r = 0;
  const auto copied = [&r] { return std::max(r - 1, 0); };
  try {
    ExcelApp.OlePropertySet("visible", true);
    ExcelWorkbook = ExcelApp.OleFunction("Workbooks").OleFunction("Add");
    ExcelApp.OlePropertySet("cells", 1, 1, "t(s)");
    ExcelApp.OlePropertySet("cells", 1, 2, "Fréquence (Hz)");
    for (; filled(r); ++r) {
      progress.setValue(r);
      if (!wait.Serve()) break;
      ExcelApp.OlePropertySet("cells", r + 1, 2, FTable.Cells(1, r).toStdString());
      ExcelApp.OlePropertySet("cells", r + 1, 1, FTable.Cells(0, r).toStdString());
    }
  } catch (const EOleSysError& e) {
    switch (e.ErrorCode()) {
      case RPC_E_CALL_CANCELED:  // the wait was given up
        break;
      case RPC_E_DISCONNECTED:
      case RPC_E_TIMEOUT:
        throw EOleSysError(e.ErrorCode(), e.Message() + "\n" + WhatItHad(e.ErrorCode(), copied(), rows - 1));
      default:
        throw;
    }
  }
  if (filled(r) && !wait.Leaving()) TellInterrupted(copied(), rows - 1);
}

void TExport::TellInterrupted(int32_t copied, int32_t rows) const {
  QMessageBox::information(&FWindow, TApplication::Title(),
                           Rows(copied, rows,
                                "Passage interrompu : %1 lignes de valeurs sur %2 sont passées au tableur et y "
                                "restent.",
                                "Passage interrompu : %1 ligne de valeurs sur %2 est passée au tableur et y reste."));
}
