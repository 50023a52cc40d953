#pragma once
// The window over the scripted capture module, as the export tests drive
// it: "Passer les valeurs à XL" is clicked for real on the "Tableau" tab,
// and whether capture goes on shows in the polls the device keeps getting.

#include <QApplication>
#include <QProgressDialog>
#include <algorithm>
#include <string>

#include "capture/DXClass.h"
#include "tests/capture/ScriptedCapture.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/StringGrid.h"

// What the export shows when no spreadsheet server can be had.
inline const std::string NoSpreadsheetServer =
    "Chaîne de classe non valide\n"
    "LibreOffice Calc est nécessaire pour l'export ; installez-le, par exemple avec : "
    "sudo apt install libreoffice-calc";

inline TCaptureScript& Script() {
  return *reinterpret_cast<TCaptureScriptProc>(GetLibraryProc("DSound.dll", "CaptureScript"))();
}

// A fresh script before the window opens its capture stream.
struct TFreshScript {
  TFreshScript() { Script().Reset(); }
};

class ExportWindowTest : private TFreshScript, public WindowTest {
protected:
  ~ExportWindowTest() override {
    fm.reset();
    FinalizeMain();
  }

  void Export() {
    fm->PageControl1->setCurrentWidget(fm->TabSheet2);
    Click(fm->Button1);
  }
  // Fills data rows 1..rows as recording would: times "01,0", "02,0", ...
  // and frequencies "41,5", "42,5", ...
  void FillTable(int rows) {
    for (int r = 1; r <= rows; ++r) {
      fm->grill->SetCells(0, r, QString::asprintf("%02d,0", r));
      fm->grill->SetCells(1, r, QString::asprintf("%d,5", 40 + r));
    }
  }
  // True when the export's progress dialog is gone and nothing modal holds
  // the window.
  static bool NoProgressLeft() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return QApplication::activeModalWidget() == nullptr &&
           std::none_of(windows.begin(), windows.end(),
                        [](QWidget* w) { return qobject_cast<QProgressDialog*>(w) != nullptr; });
  }
  // True when the device keeps being polled for new sound.
  bool CaptureGoesOn() {
    const int before = Script().PositionCalls;
    return QTest::qWaitFor([&] { return Script().PositionCalls > before + 2; }, 5000);
  }
};
