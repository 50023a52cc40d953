// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/CalcServer.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/automation/OleErrors.h"
#include "platform/automation/OleVariant.h"
#include "tests/platform/automation/OfficeSandbox.h"

namespace {

// The calls the window makes, on table rows given as (time, frequency).
OleVariant Export(OleVariant& app, const std::vector<std::pair<std::string, std::string>>& rows) {
  app = CreateOleObject("Excel.Application");
  app.OlePropertySet("visible", true);
  OleVariant book = app.OleFunction("Workbooks").OleFunction("Add");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int32_t row = static_cast<int32_t>(r) + 1;
    app.OlePropertySet("cells", row, 2, rows[r].second);
    app.OlePropertySet("cells", row, 1, rows[r].first);
  }
  return book;
}

HRESULT FailureOf(const OleVariant& app, int32_t row, int32_t column, const OleVariant& value) {
  try {
    app.OlePropertySet("cells", row, column, value);
  } catch (const EOleSysError& e) {
    return e.ErrorCode();
  }
  return S_OK;
}

TEST(CalcServer, CellsAreReadLikeTypedInputAndStayAfterTheReferencesGo) {
  TOfficeSandbox office;
  OleVariant app;
  OleVariant book = Export(app, {{"t (s)", "Freq. max (Hz)"}, {"00,0", "440,0"}, {"01,0", "07,5"},
                                 {"02,0", "1033,6"}, {"03,0", "21,5"}, {"04,0", "22050,0"}});
  EXPECT_EQ(book.VarType(), varDispatch);

  EXPECT_EQ(FailureOf(app, 0, 1, "x"), DISP_E_BADINDEX);
  EXPECT_EQ(FailureOf(app, 1, 1, true), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(FailureOf(app, 2000000, 1, "x"), DISP_E_EXCEPTION) << "beyond the sheet's last row";

  book.Clear();
  app.Clear();
  ASSERT_EQ(office.WorkbookCount(), 1) << "releasing the references closes nothing";
  auto cells = office.ReadFirstSheet(0, 7, 3);
  EXPECT_FALSE(cells[0].IsNumber);
  EXPECT_EQ(cells[0].Text, "t (s)");
  EXPECT_EQ(cells[1].Text, "Freq. max (Hz)");
  const double times[] = {0, 1, 2, 3, 4};
  const double frequencies[] = {440, 7.5, 1033.6, 21.5, 22050};
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(cells[r * 3].IsNumber);
    EXPECT_DOUBLE_EQ(cells[r * 3].Value, times[r - 1]);
    EXPECT_TRUE(cells[r * 3 + 1].IsNumber);
    EXPECT_DOUBLE_EQ(cells[r * 3 + 1].Value, frequencies[r - 1]);
    EXPECT_EQ(cells[r * 3 + 2].Text, "");
  }
  EXPECT_EQ(cells[18].Text, "");
}

// Queued writes reach the sheet as range writes, yet every cell must read
// exactly as the same text typed into it: compared cell by cell with texts
// typed one by one beside them, under French and English settings.
TEST(CalcServer, CellsWrittenTogetherReadAsTheSameTextsTypedOneByOne) {
  std::vector<std::string> texts = {
      "07,5", "00,0", "-0,0", "1033,6", "440", "21,5", "22050,0", "3999,0", "-21,25", "1.5", "1,5", "07.5",
      "t (s)", "Freq. max (Hz)", "VRAI", "TRUE", "=1+1", "1e3", "50%", "1 234,5", "1,234.5", "12:30", "01/02",
      "", ",5", "5,", "+5", "123456789012345", "1234567890123456", "0,1", "0.1", "999999999999,999"};
  for (int r = 1; r < 150; ++r) {  // the table's kind of values, and longer decimals
    char time[16], frequency[16], fine[32];
    std::snprintf(time, sizeof time, "%02d,%d", r / 10, r % 10);
    std::snprintf(frequency, sizeof frequency, "%d,%d", 43 * (r % 512), r % 10);
    std::snprintf(fine, sizeof fine, "%d,%06d", r * 7919 % 100000, r * 104729 % 1000000);
    texts.insert(texts.end(), {time, frequency, fine});
  }
  for (const char* locale : {"fr-FR", "en-US"}) {
    SCOPED_TRACE(locale);

    TOfficeSandbox office(60000, {}, locale);
    OleVariant app = CreateOleObject("Excel.Application");
    OleVariant book = app.OleFunction("Workbooks").OleFunction("Add");
    for (std::size_t r = 0; r < texts.size(); ++r)
      app.OlePropertySet("cells", static_cast<int32_t>(r) + 1, 1, texts[r]);
    app.OlePropertySet("visible", true);  // the queue goes before any other call
    office.TypeInto(0, 1, texts);
    const auto cells = office.ReadFirstSheet(0, static_cast<int>(texts.size()), 2);
    for (std::size_t r = 0; r < texts.size(); ++r) {
      SCOPED_TRACE("\"" + texts[r] + "\"");
      const TCellRead& written = cells[2 * r];
      const TCellRead& typed = cells[2 * r + 1];
      EXPECT_EQ(written.IsNumber, typed.IsNumber);
      EXPECT_EQ(written.Text, typed.Text);
      EXPECT_EQ(std::bit_cast<uint64_t>(written.Value), std::bit_cast<uint64_t>(typed.Value));
    }
    EXPECT_EQ(cells[0].IsNumber, std::string(locale) == "fr-FR") << "\"07,5\" is a number under French settings";
  }
}

TEST(CalcServer, LaterWritesToACellWinWhicheverWayTheyGo) {
  TOfficeSandbox office;
  OleVariant app;
  Export(app, {{"1,5", "texte"}, {"2,5", "3,5"}});
  app.OlePropertySet("cells", 1, 1, "remplacé");  // a queued number, then a text
  app.OlePropertySet("cells", 1, 2, "4,5");       // a text, then a queued number
  app.OlePropertySet("cells", 2, 1, "6,5");       // a queued number twice
  app.Clear();                                   // releasing writes the queue too
  const auto cells = office.ReadFirstSheet(0, 2, 2);
  EXPECT_EQ(cells[0].Text, "remplacé");
  EXPECT_DOUBLE_EQ(cells[1].Value, 4.5);
  EXPECT_DOUBLE_EQ(cells[2].Value, 6.5);
  EXPECT_DOUBLE_EQ(cells[3].Value, 3.5);
}

TEST(CalcServer, ASecondExportReusesTheOfficeWithANewWorkbook) {
  TOfficeSandbox office;
  OleVariant app;
  Export(app, {{"a", "b"}});
  const pid_t first = CalcServerProcess();
  Export(app, {{"c", "d"}});
  EXPECT_EQ(CalcServerProcess(), first);
  EXPECT_EQ(office.WorkbookCount(), 2);
}

TEST(CalcServer, AKilledOfficeFailsTheNextCallAndIsStartedAfresh) {
  TOfficeSandbox office;
  OleVariant app;
  Export(app, {{"a", "b"}});
  office.KillOffice();
  // A text is written at once, a number is queued and written with the
  // next call: either call fails.
  for (const char* text : {"c", "5,5"}) {
    SCOPED_TRACE(text);
    try {
      app.OlePropertySet("cells", 2, 1, text);
      app.OlePropertySet("visible", true);
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), RPC_E_DISCONNECTED);
      EXPECT_EQ(e.Message(), "L'objet invoqué s'est déconnecté de ses clients.");
    }
  }
  Export(app, {{"e", "f"}});
  EXPECT_EQ(office.WorkbookCount(), 1);
}

// The program ends while the office it used has stopped answering: the
// call waiting for it is given up at the office's 5 s bound, releasing the
// references does not wait, and this test's process then ends with the
// office still stopped and the call still waiting on the server's thread
// (the sandbox's guard cleans up after it). A process that cannot end
// fails at the test's time limit.
TEST(CalcServer, TheProgramEndsWhileItsOfficeDoesNotAnswer) {
  using Clock = std::chrono::steady_clock;
  static auto* office = new TOfficeSandbox;  // left for the process's end
  OleVariant app;
  OleVariant book = Export(app, {{"a", "b"}});
  office->StopOffice();
  const auto called = Clock::now();
  EXPECT_EQ(FailureOf(app, 2, 1, "c"), RPC_E_TIMEOUT);
  const double seconds = std::chrono::duration<double>(Clock::now() - called).count();
  EXPECT_GE(seconds, 5.0);
  EXPECT_LT(seconds, 8.0);
  const auto released = Clock::now();
  book.Clear();
  app.Clear();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - released).count(), 0.5);
}

TEST(CalcServer, AnOfficeThatDoesNotAnswerInTimeIsStoppedAndReported) {
  TOfficeSandbox office(0);
  try {
    CreateOleObject("Excel.Application");
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(e.Message(), "Échec de l'exécution du serveur (soffice ne répond pas après 0 s)");
  }
  EXPECT_TRUE(office.OfficeProcesses().empty());
  EXPECT_EQ(CalcServerProcess(), 0);
}

TEST(CalcServer, AnOfficeThatIsNotInstalledIsReportedWithWhatToInstall) {
  TOfficeSandbox office(60000, "/nonexistent/soffice");
  try {
    CreateOleObject("Excel.Application");
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), CO_E_APPNOTFOUND);
    EXPECT_EQ(e.Message(),
              "Application introuvable (/nonexistent/soffice : No such file or directory)\n"
              "LibreOffice Calc est nécessaire pour l'export ; installez-le, par exemple avec : "
              "sudo apt install libreoffice-calc");
  }
  EXPECT_EQ(CalcServerProcess(), 0);
}

}  // namespace
