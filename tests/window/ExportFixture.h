// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window over the scripted capture module, as the export tests drive
// it: "Passer les valeurs à XL" is clicked for real on the "Tableau" tab,
// and whether capture goes on shows in the polls the device keeps getting.

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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
  // Message boxes (not the error box, which the test collects) are read and
  // closed as soon as they show.
  ExportWindowTest() {
    QObject::connect(&FBoxCloser, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Told.push_back(box->text().toStdString());
        box->accept();
      }
    });
    FBoxCloser.start(10);
  }
  ~ExportWindowTest() override {
    fm.reset();
    FinalizeMain();
  }

  void Export() {
    fm->PageControl1->setCurrentWidget(fm->TabSheet2);
    Click(fm->Button1);
  }
  // Exports from inside the application's event loop, as the meter does,
  // and runs `act` once, as soon as the progress dialog says that the
  // spreadsheet is starting.
  void ExportWhileStarting(const std::function<void(QProgressDialog&)>& act) {
    EXPECT_TRUE(ExportWhen([](QProgressDialog&) { return Starting(); }, act))
        << "no dialog said that the spreadsheet was starting";
  }
  // The same, running `act` once, as soon as `when` holds of the progress
  // dialog; false when it never did.
  bool ExportWhen(const std::function<bool(QProgressDialog&)>& when,
                  const std::function<void(QProgressDialog&)>& act) {
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QProgressDialog* dialog = Progress();
      // What the test does here must not throw through the event loop.
      try {
        if (acted || !dialog || !when(*dialog)) return;
        acted = true;
        act(*dialog);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "while exporting: " << e.what();
      }
    });
    watch.start(10);
    QTimer::singleShot(0, [&] {
      Export();
      QCoreApplication::exit();
    });
    QApplication::exec();
    return acted;
  }
  // Fills data rows 1..rows as recording would: times "01,0", "02,0", ...
  // and frequencies "41,5", "42,5", ...
  void FillTable(int rows) {
    for (int r = 1; r <= rows; ++r) {
      fm->grill->SetCells(0, r, QString::asprintf("%02d,0", r));
      fm->grill->SetCells(1, r, QString::asprintf("%d,5", 40 + r));
    }
  }
  // The export's progress dialog while it shows.
  static QProgressDialog* Progress() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
  }
  // True while the progress dialog says that the spreadsheet is starting.
  static bool Starting() { return Progress() && Progress()->labelText() == "Démarrage du tableur…"; }
  // True when the export's progress dialog is gone and nothing modal holds
  // the window.
  static bool NoProgressLeft() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return QApplication::activeModalWidget() == nullptr &&
           std::none_of(windows.begin(), windows.end(),
                        [](QWidget* w) { return qobject_cast<QProgressDialog*>(w) != nullptr; });
  }
  using Clock = std::chrono::steady_clock;
  static double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }
  // The meter's end, the unit's finalisation, does not wait on the office.
  static void ExpectLeavingDoesNotWait() {
    const auto leaving = Clock::now();
    FinalizeMain();
    EXPECT_LT(SecondsSince(leaving), 0.5) << "leaving the meter does not wait on the office";
  }
  // Texts of the message boxes shown.
  std::vector<std::string> Told;
  // True when the device keeps being polled for new sound.
  bool CaptureGoesOn() {
    const int before = Script().PositionCalls;
    return QTest::qWaitFor([&] { return Script().PositionCalls > before + 2; }, 5000);
  }

private:
  QTimer FBoxCloser;
};

// How late the event loop serves a 10 ms timer while this lives: the
// window's answer time. A loop that has not come back yet counts from its
// last tick.
class TLoopLateness {
public:
  TLoopLateness() {
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      FWorst = std::max(FWorst, SinceLastTick());
      FLast = Clock::now();
    });
    FTimer.start(Period);
  }
  double WorstMs() const { return std::max(FWorst, SinceLastTick()); }

private:
  using Clock = std::chrono::steady_clock;
  static constexpr int Period = 10;
  double SinceLastTick() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - FLast).count() - Period;
  }

  QTimer FTimer;
  Clock::time_point FLast = Clock::now();
  double FWorst = 0;
};
