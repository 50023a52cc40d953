// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The spreadsheet server behind "Excel.Application", over LibreOffice Calc.
// Creating the application connects to the office this process started
// earlier while it still answers (within the launch's answer bound), or
// starts one (OfficeProcess.h) and connects once it answers on its private
// pipe. Its objects live on a thread of their own (OleApartment.h): a call
// that the office leaves unanswered past the bound fails with RPC_E_TIMEOUT
// and holds its caller no longer. The application object knows
// "visible" := Boolean, "Workbooks" (whose "Add" opens a new Calc document)
// and "cells"(row, column) := text, which writes the first sheet of the
// workbook added last, 1-based, read like typed input in the document's
// locale. Texts that are plain numbers in the document's notation are
// queued and written as ranges (before any other call, every 100 ms or
// 4096 cells, when released, and through OleLater once the writes stop);
// a failed range write fails the call that made it. A write that only
// joins the queue is answered at once, on the caller's thread. Releasing
// the objects never closes a document or quits Calc.
//
//   SetCalcLaunch({.Profile = "/tmp/p"});   // tests: a private profile
//   OleVariant app = CreateOleObject("Excel.Application");

#include <string>
#include <sys/types.h>

#include "platform/automation/Dispatch.h"
#include "platform/automation/OfficeProcess.h"

// Settings for the offices started from now on.
void SetCalcLaunch(TOfficeLaunch launch);

// The server factory registered under "Excel.Application".
HRESULT CreateCalcApplication(IDispatch*& app, std::string& detail);

// The UNO connection string of the office in use (empty before the first
// creation), for tools that read the documents back.
std::string CalcServerConnection();

// The office process this process started last, which leads its own process
// group; 0 when none was started.
pid_t CalcServerProcess() noexcept;
