// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object of the window: its title (the program's name as the
// desktop and the error box show it), the standard error box, the "À propos"
// box (the program's version, its licence and its address), and, while it
// lives, Qt's own texts (standard buttons, the file chooser) in the language
// of the regional settings, where Qt's translations are installed, and calls
// handed over by other threads run in the Qt event loop
// (window/MainThreadWake.h).
//
// Every exception that ends a handler goes to ShowException (the class
// library's exception report, window/Guarded.h), whose reporter the
// application sets to the error box; tests install their own reporter to
// collect the texts.
//
//   QApplication qt(argc, argv);  TApplication Application;
//   Application.SetTitle("Pelorin");
//   Guarded([&] { handler(); });        // an exception here shows the error box
//   ShowAboutBox(fmMain);               // F1

#include <QString>
#include <QTranslator>
#include <QWidget>
#include <exception>

#include "platform/classes/ErrorReport.h"
#include "window/MainThreadWake.h"

// The standard error box: a modal message box with the exception's text,
// under the application's title. Called off the GUI thread, it shows the box
// on the GUI thread later.
void ShowErrorBox(const std::exception& e);

// What the "À propos" box says: the program's name and version, what it
// is, its licence and its address.
QString AboutText();
// The "À propos" box over Window, which it keeps from input until closed;
// returns at once.
void ShowAboutBox(QWidget& Window);

// Installs the error box as the exception reporter and makes the Qt event
// loop run handed-over calls; both are undone on destruction. Needs a
// QApplication that outlives it, and outlives every thread that hands calls
// over.
class TApplication {
public:
  TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  static QString Title();
  static void SetTitle(const QString& Value);

private:
  // The reporter goes back last, once no handed-over call can report.
  struct TReporter {
    TExceptionReporter Previous;
    ~TReporter() { SetExceptionReporter(Previous); }
  } FReporter;
  TMainThreadWake FWake;
  QTranslator FQtTexts;
};
