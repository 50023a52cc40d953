#pragma once
// The spreadsheet server behind "Excel.Application", over LibreOffice Calc.
// Creating the application starts soffice (visible when a display is there,
// headless otherwise) listening on a pipe private to this process, waits
// for it within a bound and connects; an office this process started
// earlier and that still answers is reused. The application object knows
// "visible" := Boolean, "Workbooks" (whose "Add" opens a new Calc document)
// and "cells"(row, column) := text, which writes the first sheet of the
// workbook added last, 1-based, read like typed input in the document's
// locale. Releasing the objects never closes a document or quits Calc.
//
//   SetCalcLaunch({.Profile = "/tmp/p"});   // tests: a private profile
//   OleVariant app = CreateOleObject("Excel.Application");

#include <string>
#include <sys/types.h>

#include "platform/automation/Dispatch.h"

struct TCalcLaunch {
  // Directory of a private user profile; empty: the user's own profile.
  std::string Profile;
  // How long a starting office has to answer on its pipe.
  int StartTimeoutMs = 30000;
};

// Settings for the offices started from now on.
void SetCalcLaunch(TCalcLaunch launch);

// The server factory registered under "Excel.Application".
HRESULT CreateCalcApplication(IDispatch*& app, std::string& detail);

// The UNO connection string of the office in use (empty before the first
// creation), for tools that read the documents back.
std::string CalcServerConnection();

// The office process this process started last, which leads its own process
// group; 0 when none was started.
pid_t CalcServerProcess() noexcept;
