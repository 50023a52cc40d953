// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private headless LibreOffice for one test: a fresh user profile set to
// given regional settings (French unless told otherwise), which the spreadsheet server, linked into the
// test and registered as "Excel.Application" for the sandbox's life, is told
// to use.
// Every process running on that profile is killed and the profile removed
// when the sandbox ends, or, should the test process die first, by a guard
// process that notices its end.
//
//   TOfficeSandbox office;
//   OleVariant app = CreateOleObject("Excel.Application");
//   auto cells = office.ReadFirstSheet(0, 6, 2);

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "platform/automation/OleServers.h"

struct TCellRead {
  bool IsNumber = false;
  double Value = 0;
  std::string Text;  // as the cell shows it
};

class TOfficeSandbox {
public:
  // The server starts `program` (empty: the installed office) and waits for
  // it `startTimeoutMs`; the profile's regional settings are `locale`'s.
  explicit TOfficeSandbox(int startTimeoutMs = 60000, std::string program = {},
                          const std::string& locale = "fr-FR");
  ~TOfficeSandbox();
  TOfficeSandbox(const TOfficeSandbox&) = delete;
  TOfficeSandbox& operator=(const TOfficeSandbox&) = delete;

  // A stand-in office program: "hanging-office" starts and never answers,
  // "exiting-office" ends at once with code 3, "handing-over-office" at once
  // with success.
  static std::string FakeOffice(const char* name);

  const std::string& Profile() const noexcept { return FProfile; }
  // Processes running on this sandbox's profile.
  std::vector<pid_t> OfficeProcesses() const;
  // Kills them at once, as a crash would.
  void KillOffice() const;
  // Stops them (SIGSTOP), as a hang would; returns once they all are.
  void StopOffice() const;

  // Spreadsheet documents open in the office the server talks to.
  int WorkbookCount() const;
  // Rows × columns from A1 of the first sheet of open document `book`
  // (in the office's own order), row by row.
  std::vector<TCellRead> ReadFirstSheet(int book, int rows, int columns) const;
  // Seconds that one range write of `rows` (numbers in French notation as
  // numbers, other texts as texts) from A1 of a new document takes: the
  // floor of any export.
  double TimeOneRangeWrite(const std::vector<std::vector<std::string>>& rows) const;
  // Types texts[r] into row r of `column` of that sheet, one cell at a time,
  // as a user would.
  void TypeInto(int book, int column, const std::vector<std::string>& texts) const;
  // Pastes what another program offers on the clipboard, in each of the
  // offered formats (MIME type, bytes), into row 1 of `column` of that
  // sheet, as the user's paste does. Text ("text/plain…", UTF-8) comes to
  // the office as the desktop's clipboard hands text over.
  void Paste(int book, int column, const std::vector<std::pair<std::string, std::string>>& formats) const;

private:
  std::string FProfile;
  int FGuardInput = -1;
  pid_t FGuard = 0;
  TOleServerFactory FPreviousServer = nullptr;
};

// The sandbox's office stopped (StopOffice) until Continue or the end. Should the program under test freeze waiting for it,
// it is killed after `freezeMs` instead, which hands the frozen call its
// failure, so that the test fails rather than hangs.
class TStoppedOffice {
public:
  explicit TStoppedOffice(const TOfficeSandbox& office, int freezeMs = 30000);
  ~TStoppedOffice();
  TStoppedOffice(const TStoppedOffice&) = delete;
  TStoppedOffice& operator=(const TStoppedOffice&) = delete;

  void Continue();

private:
  const TOfficeSandbox& FOffice;
  std::mutex FLock;
  std::condition_variable FContinued;
  bool FStopped = true;
  std::thread FGuard;
};
