// SPDX-License-Identifier: GPL-3.0-or-later
// Export against a recording stand-in registered as "Excel.Application":
// the exact calls, in order, and what the window does around them.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/OleApartment.h"
#include "platform/automation/OleCaller.h"
#include "platform/automation/OleErrors.h"
#include "platform/automation/OleServers.h"
#include "platform/windows/Library.h"
#include "tests/window/ExportFixture.h"

namespace {

// What the stand-in saw and what it is told to do.
struct TServerScript {
  // CreateStandIn adds "create" and "given up" to the same list, so the index used by FailAt and
  // OnCall counts "create" as 0. It starts over when a test clears the list.
  std::vector<std::string> Calls;
  std::vector<std::string> Released;  // kinds of the objects gone, in order
  int Alive = 0;
  HRESULT CreateResult = S_OK;
  int StartWaits = 0;                    // rounds of waiting for its application
  // A value of -1 turns failing off. Calls after this index fail as well, so an export that went
  // on past the failure would leave extra entries in Calls.
  int FailAt = -1;                       // index of the first call that fails
  HRESULT FailWith = DISP_E_EXCEPTION;   // and how: the server's own error, or a status
  std::function<void(std::size_t)> OnCall;  // runs before each call is answered
};
TServerScript Server;

// One class plays the application, the workbook collection and the workbook. They share one member
// table, and FKind tells them apart in the recorded calls and in Server.Released.
class TStandIn final : public TDispatchObject {
public:
  explicit TStandIn(std::string kind) : TDispatchObject(Members), FKind(std::move(kind)) { ++Server.Alive; }
  ~TStandIn() override {
    --Server.Alive;
    Server.Released.push_back(FKind);
  }

  // Answers in a fixed order: record the call, run the hook, fail if the script says so, and only
  // then hand out an object. A failing call is therefore recorded too, but creates nothing.
  HRESULT Invoke(DISPID id, TInvokeKind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo& excep) noexcept override {
    std::string call = FKind + "." + std::string(Members[id].Name);
    // Three arguments to cells are row, column and value, written as "app.cells(4,2)=43,5". Any
    // other call with arguments shows just its first one, as in "app.visible=true".
    if (id == idCells && args.size() == 3)
      call += "(" + Text(args[0]) + "," + Text(args[1]) + ")=" + Text(args[2]);
    else if (!args.empty())
      call += "=" + Text(args[0]);
    // Taken before the call is appended, so it is this call's own position in Calls; the hook then
    // already finds the call in the list.
    const std::size_t index = Server.Calls.size();
    Server.Calls.push_back(call);
    if (Server.OnCall) Server.OnCall(index);
    if (Server.FailAt >= 0 && index >= static_cast<std::size_t>(Server.FailAt)) {
      // A plain status goes back without any text. The details below are filled in only for
      // DISP_E_EXCEPTION, and their description is the message that
      // FailedCallEndsTheCopyAtThatCell expects to be shown.
      if (Server.FailWith != DISP_E_EXCEPTION) return Server.FailWith;
      excep.Source = "Stand-in";
      excep.Description = "Le classeur a été fermé";
      return DISP_E_EXCEPTION;
    }
    // Workbooks and Add are the two members that return an object; the others succeed and leave
    // the result as it was.
    if (id == idWorkbooks) *result = Adopt(new TStandIn("books"));
    if (id == idAdd) *result = Adopt(new TStandIn("book"));
    return S_OK;
  }

private:
  // Renders an argument for the call list: integers in decimal, booleans as words, anything else
  // through AsString. A cell value therefore appears with the decimal comma it was sent with.
  static std::string Text(const OleVariant& a) {
    if (a.VarType() == varInteger) return std::to_string(a.AsInteger());
    if (a.VarType() == varBoolean) return a.AsBoolean() ? "true" : "false";
    return a.AsString();
  }

  // The values double as indexes into Members, which Invoke uses to look up the name, so both
  // lists must keep the same order.
  enum : DISPID { idVisible, idWorkbooks, idAdd, idCells };
  static constexpr TMember Members[] = {
      {"visible", idVisible}, {"Workbooks", idWorkbooks}, {"Add", idAdd}, {"cells", idCells}};
  std::string FKind;
};

// The factory the export reaches under "Excel.Application". It logs "create" before anything can
// go wrong, so a start that fails or is given up still leaves a trace, and it sets app on success
// alone.
HRESULT CreateStandIn(IDispatch*& app, std::string& detail) {
  Server.Calls.push_back("create");
  for (int i = 0; i < Server.StartWaits; ++i) {
    // A false return means the wait was given up. The factory then answers E_ABORT, which the
    // tests expect to end the export without an error message.
    if (!OleWait(20)) {
      Server.Calls.push_back("given up");
      return E_ABORT;
    }
  }
  if (!Succeeded(Server.CreateResult)) {
    // Ends up in parentheses after the system's text: "Échec de l'exécution du serveur (pas de
    // tableur)".
    detail = "pas de tableur";
    return Server.CreateResult;
  }
  app = new TStandIn("app");
  return S_OK;
}

// Eight calls, indexes 0 to 7, come before the first data row; the header cells are each written
// twice. Table row r then takes indexes 8 + 2(r - 1) for column 2 and the next one for column 1,
// so row 3 starts at 12.
const std::vector<std::string> Opening = {
    "create", "app.visible=true", "app.Workbooks", "books.Add", "app.cells(1,1)=t(s)",
    "app.cells(1,2)=Fréquence (Hz)", "app.cells(1,2)=Freq. max (Hz)", "app.cells(1,1)=t (s)"};

class ExportTest : public ExportWindowTest {
protected:
  ExportTest() {
    // The script is a global, so calls, failures and hooks of the previous test would otherwise
    // carry over into this one.
    Server = TServerScript();
    FPrevious = RegisterOleServer("Excel.Application", &CreateStandIn);
  }
  ~ExportTest() override {
    // The window goes first, then FinalizeMain drops the references held in ExcelApp and
    // ExcelWorkbook. Only after both can the count of living objects be expected to be zero.
    fm.reset();
    FinalizeMain();
    EXPECT_EQ(Server.Alive, 0) << "the unit's finalisation releases every reference";
    RegisterOleServer("Excel.Application", FPrevious);
  }

  // The calls expected for table rows 1..rows filled by FillTable.
  static std::vector<std::string> ExpectedCalls(int rows) {
    std::vector<std::string> calls = Opening;
    for (int r = 1; r <= rows; ++r) {
      // Column 2 is written before column 1, and table row r lands on sheet row r + 1 below the
      // header. Row 1 gives "app.cells(2,2)=41,5" and then "app.cells(2,1)=01,0".
      calls.push_back("app.cells(" + std::to_string(r + 1) + ",2)=" + std::to_string(40 + r) + ",5");
      // The format pads to at least two digits and cuts nothing: row 3 gives "03,0" and row 3999
      // gives "3999,0".
      calls.push_back("app.cells(" + std::to_string(r + 1) + ",1)=" + QString::asprintf("%02d,0", r).toStdString());
    }
    return calls;
  }

  TOleServerFactory FPrevious = nullptr;
};

TEST_F(ExportTest, EmptyTableWritesTheSheetHeaderThenTheTableHeaderOverIt) {
  Export();
  EXPECT_EQ(Server.Calls, Opening);
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_EQ(ExcelApp.VarType(), varDispatch);
  EXPECT_EQ(ExcelWorkbook.VarType(), varDispatch);
  EXPECT_EQ(Server.Alive, 2) << "the application and the workbook; the collection is gone";
}

// Each tick right after a block (of no channel): the input is heard, so
// that the tick records MainFrequency and not the dash of an input silent
// for a second, which a busy machine may let pass before the recording
// starts.
TEST_F(ExportTest, RecordedRowsFollowTheHeader) {
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  // Five ticks of one second give the times 01,0 to 05,0. The expected text below puts a literal
  // "0" before the row number, which holds for rows under 10.
  for (int i = 0; i < 5; ++i) {
    fm->CaptureData(0, 0, nullptr);
    Tick(1.0);
  }
  Export();
  std::vector<std::string> expected = Opening;
  for (int r = 1; r <= 5; ++r) {
    expected.push_back("app.cells(" + std::to_string(r + 1) + ",2)=00,0");
    expected.push_back("app.cells(" + std::to_string(r + 1) + ",1)=0" + std::to_string(r) + ",0");
  }
  EXPECT_EQ(Server.Calls, expected);
}

// The copy stops at the first row whose first column is empty, whatever follows it: with rows 1 to
// 6 filled and row 4 emptied, three rows are copied.
TEST_F(ExportTest, TableShapes) {
  struct Case {
    const char* Name;
    int Filled;      // data rows filled from row 1
    int Gap;         // a row emptied in their midst, 0 for none
    int Copied;      // data rows expected in the sheet
  };
  const Case cases[] = {
      {"full table", TfmMain::TableRows - 1, 0, TfmMain::TableRows - 1},
      {"gap after row 3", 6, 4, 3},
      {"gap at row 1", 6, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Server.Calls.clear();
    fm->videtab();
    FillTable(c.Filled);
    // Empties the time cell alone, since that is the cell that marks the end of the data.
    if (c.Gap) fm->grill->SetCells(0, c.Gap, QString());
    Export();
    EXPECT_EQ(Server.Calls, ExpectedCalls(c.Copied));
  }
  // The last case copies no data row, so the second header write is the final call.
  EXPECT_EQ(Server.Calls.back(), "app.cells(1,1)=t (s)");
  EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(ExportTest, FullTableEndsOnSheetRow4000) {
  FillTable(TfmMain::TableRows - 1);
  Export();
  // Four calls create the server, show it and add the workbook. The other 8002 are four header
  // writes and two writes for each of the 3999 data rows.
  ASSERT_EQ(Server.Calls.size(), 4u + 8002u);
  EXPECT_EQ(Server.Calls[Server.Calls.size() - 2], "app.cells(4000,2)=4039,5");
  EXPECT_EQ(Server.Calls.back(), "app.cells(4000,1)=3999,0");
}

TEST_F(ExportTest, FailedCreationEndsAfterStoppingTheRecordingAndKeepsTheOldApplication) {
  Export();
  // Kept for comparison: ExcelApp must still hold this same object after the second export fails
  // to create a server.
  IDispatch* first = ExcelApp.AsDispatch();
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  ASSERT_TRUE(fm->Timer1->Enabled());
  Server.Calls.clear();
  Server.CreateResult = CO_E_SERVER_EXEC_FAILURE;
  Export();
  EXPECT_EQ(Server.Calls, std::vector<std::string>{"create"});
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"Échec de l'exécution du serveur (pas de tableur)"});
  // The recording is stopped even though no server could be created, so the export stops it
  // whether or not a copy follows.
  EXPECT_FALSE(fm->Timer1->Enabled());
  EXPECT_FALSE(fm->comstart->Down());
  EXPECT_EQ(ExcelApp.AsDispatch(), first);
  EXPECT_TRUE(NoProgressLeft());
}

TEST_F(ExportTest, WithoutASpreadsheetServerTheExportSaysWhatToInstallAndTheMeterGoesOn) {
  // No server module beside this program: nothing registers in its place.
  ASSERT_FALSE(std::filesystem::exists(LibraryFilePath("CalcServer.dll")));
  RegisterOleServer("Excel.Application", nullptr);
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  Export();
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{NoSpreadsheetServer});
  EXPECT_TRUE(ExcelApp.IsEmpty());
  EXPECT_FALSE(fm->comstart->Down());
  EXPECT_TRUE(NoProgressLeft());
  EXPECT_TRUE(CaptureGoesOn());
}

TEST_F(ExportTest, WhileTheServerStartsTheMeterGoesOnUntilItIsGivenUp) {
  struct Case {
    const char* Name;
    std::function<void(TfmMain&, QProgressDialog&)> GiveUp;
  };
  const Case cases[] = {
      {"Annuler", [](TfmMain&, QProgressDialog& dialog) {
         QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
       }},
      {"the window closed", [](TfmMain& window, QProgressDialog&) { window.close(); }},
      {"the application quits", [](TfmMain&, QProgressDialog&) { QCoreApplication::quit(); }},
      {"the event loops are told to end", [](TfmMain&, QProgressDialog&) { QCoreApplication::exit(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A first export without waiting leaves an application in ExcelApp; giving up the second start
    // must not replace it.
    Server.StartWaits = 0;
    Export();
    IDispatch* earlier = ExcelApp.AsDispatch();
    // Shown again for each case, as an earlier one may have closed the window.
    fm->show();
    Server.Calls.clear();
    Server.StartWaits = 1000;  // 20 s
    int ticks = 0;             // of a 10 ms timer while the server waits
    QTimer ticking;
    // Counts a tick only while Starting() holds, so ticks before or after the server's start prove
    // nothing by mistake.
    QObject::connect(&ticking, &QTimer::timeout, [&] { ticks += Starting(); });
    // The ticks and the giving up come from the meter's own event loop, not
    // from a wait of the test's; a loop held while the server starts ticks
    // not at all (a busy machine may serve it only now and then).
    ExportWhileStarting([&](QProgressDialog& dialog) {
      ticking.start(10);
      // The dialog is the timer's context object, so the shot is dropped if the dialog is
      // destroyed before the 200 ms are over.
      QTimer::singleShot(200, &dialog, [&, shown = &dialog] {
        EXPECT_GT(ticks, 0) << "the event loop goes on while the server starts";
        EXPECT_TRUE(shown->isVisible());
        c.GiveUp(*fm, *shown);
      });
    });
    // No call follows "given up": the export neither tries again nor touches the earlier
    // application.
    EXPECT_EQ(Server.Calls, (std::vector<std::string>{"create", "given up"}));
    EXPECT_TRUE(ShownErrors().empty());
    EXPECT_TRUE(Told.empty());
    EXPECT_EQ(ExcelApp.AsDispatch(), earlier) << "the earlier export's application stays";
    EXPECT_TRUE(NoProgressLeft());
    EXPECT_TRUE(CaptureGoesOn());
  }
}

TEST_F(ExportTest, FailedCallEndsTheCopyAtThatCell) {
  FillTable(5);
  // The opening takes indexes 0 to 7 and table rows 1 and 2 take 8 to 11, so 12 is the first write
  // of table row 3.
  Server.FailAt = 12;  // the write of sheet row 4, column 2
  Export();
  std::vector<std::string> expected = ExpectedCalls(5);
  // Keeps indexes 0 to 12, as the failing call is itself recorded.
  expected.resize(13);
  EXPECT_EQ(Server.Calls, expected);
  EXPECT_EQ(Server.Calls.back(), "app.cells(4,2)=43,5");
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"Le classeur a été fermé"});
  EXPECT_EQ(ExcelWorkbook.VarType(), varDispatch) << "the workbook of this export is kept";
}

// A row counts as passed once both its cells are written. Index 12 fails on the first cell of
// table row 3 and index 13 on its second, and both report 2 rows. The French wording is singular
// for 0 and 1 and plural from 2.
TEST_F(ExportTest, AnOfficeThatClosesOrStopsAnsweringSaysSoWithTheRowsItHadBeenGiven) {
  const std::string closed = "L'objet invoqué s'est déconnecté de ses clients.\nLe tableur s'est fermé pendant le passage : ";
  const std::string silent =
      "Cette opération a été retournée parce que le délai d'attente a expiré.\n"
      "Le tableur ne répond plus : passage arrêté, ";
  struct Case {
    HRESULT Status;
    int FailAt;  // 1 "visible", 3 "Add", 10 sheet row 3 column 2, 12 sheet row 4 column 2
    std::string Error;
  };
  const Case cases[] = {
      {RPC_E_DISCONNECTED, 1, closed + "0 ligne de valeurs sur 5 lui avait été passée."},
      {RPC_E_DISCONNECTED, 10, closed + "1 ligne de valeurs sur 5 lui avait été passée."},
      {RPC_E_DISCONNECTED, 12, closed + "2 lignes de valeurs sur 5 lui avaient été passées."},
      {RPC_E_TIMEOUT, 3, silent + "0 ligne de valeurs sur 5 lui a été passée."},
      {RPC_E_TIMEOUT, 13, silent + "2 lignes de valeurs sur 5 lui ont été passées."},
  };
  FillTable(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    // Restarts the indexes, so that FailAt counts from this export's own "create".
    Server.Calls.clear();
    ShownErrors().clear();
    Server.FailAt = c.FailAt;
    Server.FailWith = c.Status;
    Export();
    EXPECT_EQ(Server.Calls.size(), static_cast<std::size_t>(c.FailAt) + 1) << "the copy ends at that call";
    EXPECT_EQ(ShownErrors(), std::vector<std::string>{c.Error});
    EXPECT_TRUE(NoProgressLeft());
  }
}

TEST_F(ExportTest, CancelEndsTheCopyAtTheRowItCameIn) {
  FillTable(TfmMain::TableRows - 1);
  bool dialogShown = false;
  // The hook runs inside the server's call, so the click on the button arrives while a cell is
  // being written. A failed ASSERT in here leaves the hook only; the export itself runs on.
  Server.OnCall = [&](std::size_t index) {
    if (index != 20) return;
    QProgressDialog* dialog = Progress();
    ASSERT_NE(dialog, nullptr);
    dialogShown = dialog->isVisible();
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Annuler");
    QTest::mouseClick(cancel, Qt::LeftButton);
  };
  Export();
  EXPECT_TRUE(dialogShown);
  // Call 20 writes sheet row 8 (table row 7), column 2; that row is
  // finished, then the copy ends and says how far it came.
  EXPECT_EQ(Server.Calls, ExpectedCalls(7));
  EXPECT_EQ(Told, std::vector<std::string>{
                      "Passage interrompu : 7 lignes de valeurs sur 3999 sont passées au tableur et y restent."});
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_TRUE(NoProgressLeft());
}

TEST_F(ExportTest, FinalisationReleasesTheWorkbookThenTheApplication) {
  Export();
  // The collection was already released during the export; clearing the list leaves just what the
  // finalisation releases.
  Server.Released.clear();
  FinalizeMain();
  EXPECT_EQ(Server.Released, (std::vector<std::string>{"book", "app"}));
  EXPECT_TRUE(ExcelWorkbook.IsEmpty());
  EXPECT_TRUE(ExcelApp.IsEmpty());
}

TEST_F(ExportTest, TwoExportsKeepOnlyTheLastReferences) {
  Export();
  IDispatch* firstBook = ExcelWorkbook.AsDispatch();
  Export();
  EXPECT_EQ(std::count(Server.Calls.begin(), Server.Calls.end(), "books.Add"), 2);
  EXPECT_NE(ExcelWorkbook.AsDispatch(), firstBook);
  // Four objects would be alive if the second export kept the first one's application and
  // workbook.
  EXPECT_EQ(Server.Alive, 2) << "the first application and workbook are released";
}

TEST_F(ExportTest, ExportDuringRecordingStopsItAndCaptureGoesOn) {
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  Tick(1.0);
  ASSERT_TRUE(fm->comstart->Down());
  Export();
  EXPECT_FALSE(fm->Timer1->Enabled());
  EXPECT_FALSE(fm->comstart->Down());
  EXPECT_EQ(RecordedRows, 1);
  EXPECT_EQ(fm->grill->Cells(0, 1), "01,0") << "the table keeps the recording";
  // The export ends the recording, not the sound capture: the input is never told to stop.
  EXPECT_EQ(Script().StopCalls, 0);
  EXPECT_TRUE(CaptureGoesOn());
  EXPECT_TRUE(ShownErrors().empty());
}

// A stand-in that answers from a thread of its own, as the office does, and
// stops answering at a chosen call until it is let go: an office stopped in
// the middle of an export.
struct TStuckScript {
  // Guards the call list, the flags and the count, which the server's thread changes while the
  // test's thread reads them.
  std::mutex Lock;
  // Notified when a call arrives, when an object goes and when the stuck call is let go, so each
  // waiter tests its own condition again.
  std::condition_variable Changed;
  std::vector<std::string> Calls;
  // Creation is not recorded here, so indexes are one lower than in TServerScript: sheet row 4,
  // column 2 is 11 here and 12 there.
  int StopAt = -1;  // 0 "visible", 1 "Workbooks", 2 "Add", 3 and 4 the header, 11 sheet row 4 column 2
  bool LetGo = false;
  int Alive = 0;
  int AnswerMs = 60000;  // the server's bound
};
TStuckScript Stuck;

// Records calls by name only, without their arguments; the tests need just how many arrived and
// whether the chosen one is stuck.
class TStuckStandIn final : public TDispatchObject {
public:
  explicit TStuckStandIn(std::string kind) : TDispatchObject(Members), FKind(std::move(kind)) {
    std::lock_guard lock(Stuck.Lock);
    ++Stuck.Alive;
  }
  ~TStuckStandIn() override {
    std::lock_guard lock(Stuck.Lock);
    --Stuck.Alive;
    // Wakes LetGoAndRelease, which waits for the last object to go.
    Stuck.Changed.notify_all();
  }

  HRESULT Invoke(DISPID id, TInvokeKind, std::span<const OleVariant>, OleVariant* result,
                 TExcepInfo&) noexcept override {
    std::unique_lock lock(Stuck.Lock);
    const int index = static_cast<int>(Stuck.Calls.size());
    Stuck.Calls.push_back(FKind + "." + std::string(Members[id].Name));
    Stuck.Changed.notify_all();
    // Waiting gives up the lock, so the test's thread can still call Stopped and CallCount while
    // this call hangs. The call was recorded before the wait, which is how Stopped notices it.
    if (index == Stuck.StopAt) Stuck.Changed.wait(lock, [] { return Stuck.LetGo; });
    // The constructors below take the same lock, which is not recursive; creating an object while
    // still holding it would deadlock.
    lock.unlock();
    if (id == idWorkbooks) *result = Adopt(new TStuckStandIn("books"));
    if (id == idAdd) *result = Adopt(new TStuckStandIn("book"));
    return S_OK;
  }

private:
  enum : DISPID { idVisible, idWorkbooks, idAdd, idCells };
  static constexpr TMember Members[] = {
      {"visible", idVisible}, {"Workbooks", idWorkbooks}, {"Add", idAdd}, {"cells", idCells}};
  std::string FKind;
};

HRESULT CreateStuckStandIn(IDispatch*& app, std::string&) {
  // The answer bound is handed over here, so a test must set AnswerMs before it exports; a later
  // change would not reach this server.
  app = InApartment(new TStuckStandIn("app"), Stuck.AnswerMs);
  return S_OK;
}

// Starts with a full table and a server that sticks at table row 3. The destructor lets the stuck
// call go before it restores the previous factory, so no object outlives its test.
class ExportStuckTest : public ExportWindowTest {
protected:
  ExportStuckTest() {
    Reset();
    FPrevious = RegisterOleServer("Excel.Application", &CreateStuckStandIn);
    FillTable(TfmMain::TableRows - 1);
  }
  ~ExportStuckTest() override {
    LetGoAndRelease();
    RegisterOleServer("Excel.Application", FPrevious);
  }

  // Leaves Alive untouched, as that counts real objects. Call it only when no call is stuck:
  // clearing LetGo would hold a waiting call again.
  static void Reset() {
    std::lock_guard lock(Stuck.Lock);
    Stuck.Calls.clear();
    Stuck.StopAt = 11;  // table row 3: rows 1 and 2 have reached the sheet
    Stuck.LetGo = false;
    Stuck.AnswerMs = 60000;
  }
  static bool Stopped() {
    std::lock_guard lock(Stuck.Lock);
    // With StopAt at 11, the twelfth recorded call is the stuck one, so a size of 12 is the first
    // that counts.
    return static_cast<int>(Stuck.Calls.size()) > Stuck.StopAt;
  }
  static std::size_t CallCount() {
    std::lock_guard lock(Stuck.Lock);
    return Stuck.Calls.size();
  }
  // The stuck call ends and every object goes, on the server's thread.
  void LetGoAndRelease() {
    {
      // The lock is held just for the flag. The objects' destructors take it on the server's
      // thread, so holding it through FinalizeMain would block their release.
      std::lock_guard lock(Stuck.Lock);
      Stuck.LetGo = true;
    }
    Stuck.Changed.notify_all();
    FinalizeMain();
    std::unique_lock lock(Stuck.Lock);
    // The condition is tested before waiting, so objects that went earlier cost no time; the 10 s
    // limit turns a leaked reference into a failure, not a hang.
    EXPECT_TRUE(Stuck.Changed.wait_for(lock, std::chrono::seconds(10), [] { return Stuck.Alive == 0; }))
        << "every object of the server is released";
  }
private:
  TOleServerFactory FPrevious = nullptr;
};

TEST_F(ExportStuckTest, AnOfficeThatStopsAnsweringEndsTheExportAtItsBoundWhileTheWindowAnswers) {
  Stuck.AnswerMs = 1000;
  TLoopLateness lateness;
  const auto clicked = Clock::now();
  Export();
  const double seconds = SecondsSince(clicked);
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{
                               "Cette opération a été retournée parce que le délai d'attente a expiré.\n"
                               "Le tableur ne répond plus : passage arrêté, 2 lignes de valeurs sur 3999 lui ont "
                               "été passées."});
  // Shows that the export really waited for the answer and did not fail early for some other
  // reason.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 5.0) << "the export ends at the server's bound";
  EXPECT_LT(lateness.WorstMs(), 500) << "the window answered all along";
  EXPECT_TRUE(NoProgressLeft());
  EXPECT_TRUE(CaptureGoesOn());
  ExpectLeavingDoesNotWait();
}

TEST_F(ExportStuckTest, GivingUpAnOfficeThatStoppedAnsweringEndsTheExportAtOnce) {
  struct Case {
    const char* Name;
    std::function<void(TfmMain&, QProgressDialog&)> GiveUp;
    std::vector<std::string> Told;
  };
  const Case cases[] = {
      {"Annuler",
       [](TfmMain&, QProgressDialog& dialog) { QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton); },
       {"Passage interrompu : 2 lignes de valeurs sur 3999 sont passées au tableur et y restent."}},
      {"the window closed", [](TfmMain& window, QProgressDialog&) { window.close(); }, {}},
      {"the application quits", [](TfmMain&, QProgressDialog&) { QCoreApplication::quit(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fm->show();
    Told.clear();
    TLoopLateness lateness;
    Clock::time_point givenUp;
    // The action runs once the server's thread has recorded the call it sticks at, so giving up
    // always meets a waiting export with two rows passed.
    EXPECT_TRUE(ExportWhen([](QProgressDialog&) { return Stopped(); },
                           [&](QProgressDialog& dialog) {
                             givenUp = Clock::now();
                             c.GiveUp(*fm, dialog);
                           }));
    EXPECT_LT(SecondsSince(givenUp), 5.0) << "the export ends when given up, not at the 60 s bound";
    EXPECT_LT(lateness.WorstMs(), 500);
    // Only the cancel button is answered with a message; closing the window or quitting ends the
    // export silently.
    EXPECT_EQ(Told, c.Told);
    EXPECT_TRUE(ShownErrors().empty());
    EXPECT_TRUE(NoProgressLeft());
    ExpectLeavingDoesNotWait();
    // The order matters: the stuck call must end and the objects go before Reset clears LetGo and
    // the call list. Without Reset, the next case would never stop at its chosen call.
    LetGoAndRelease();
    Reset();
  }
}

TEST_F(ExportStuckTest, WhileTheExportWaitsTheWindowTakesNoInputButItsClosing) {
  fm->show();
  EXPECT_TRUE(ExportWhen([](QProgressDialog&) { return Stopped(); },
                         [&](QProgressDialog&) {
                           // Taken while the server is stuck, so a higher count after the clicks
                           // could only come from another export.
                           const std::size_t calls = CallCount();
                           Click(fm->Button1);
                           fm->PageControl1->setCurrentWidget(fm->TabSheet1);
                           Click(fm->comstart);
                           QTest::keyClick(fm->comfig, Qt::Key_Space);
                           // Serves events for a while, so that a late effect of the input would
                           // show before the checks.
                           QTest::qWait(100);
                           EXPECT_EQ(CallCount(), calls) << "no second export";
                           EXPECT_FALSE(fm->comstart->Down());
                           EXPECT_FALSE(fm->Timer1->Enabled()) << "no recording";
                           EXPECT_FALSE(fm->comfig->Down()) << "capture not frozen";
                           // The one input that gets through; it also ends the export, which would
                           // otherwise wait for the 60 s bound.
                           fm->close();
                         }));
  EXPECT_FALSE(fm->isVisible());
  EXPECT_TRUE(Told.empty());
  EXPECT_TRUE(NoProgressLeft());
}

}  // namespace
