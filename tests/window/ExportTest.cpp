// Export against a recording stand-in registered as "Excel.Application":
// the exact calls, in order, and what the window does around them.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/OleCaller.h"
#include "platform/automation/OleErrors.h"
#include "platform/automation/OleServers.h"
#include "platform/windows/Library.h"
#include "tests/window/ExportFixture.h"

namespace {

// What the stand-in saw and what it is told to do.
struct TServerScript {
  std::vector<std::string> Calls;
  std::vector<std::string> Released;  // kinds of the objects gone, in order
  int Alive = 0;
  HRESULT CreateResult = S_OK;
  int StartWaits = 0;                    // rounds of waiting for its application
  int FailAt = -1;                       // index of the first call that fails
  std::function<void(std::size_t)> OnCall;  // runs before each call is answered
};
TServerScript Server;

class TStandIn final : public TDispatchObject {
public:
  explicit TStandIn(std::string kind) : TDispatchObject(Members), FKind(std::move(kind)) { ++Server.Alive; }
  ~TStandIn() override {
    --Server.Alive;
    Server.Released.push_back(FKind);
  }

  HRESULT Invoke(DISPID id, TInvokeKind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo& excep) noexcept override {
    std::string call = FKind + "." + std::string(Members[id].Name);
    if (id == idCells && args.size() == 3)
      call += "(" + Text(args[0]) + "," + Text(args[1]) + ")=" + Text(args[2]);
    else if (!args.empty())
      call += "=" + Text(args[0]);
    const std::size_t index = Server.Calls.size();
    Server.Calls.push_back(call);
    if (Server.OnCall) Server.OnCall(index);
    if (Server.FailAt >= 0 && index >= static_cast<std::size_t>(Server.FailAt)) {
      excep.Source = "Stand-in";
      excep.Description = "Le classeur a été fermé";
      return DISP_E_EXCEPTION;
    }
    if (id == idWorkbooks) *result = Adopt(new TStandIn("books"));
    if (id == idAdd) *result = Adopt(new TStandIn("book"));
    return S_OK;
  }

private:
  static std::string Text(const OleVariant& a) {
    if (a.VarType() == varInteger) return std::to_string(a.AsInteger());
    if (a.VarType() == varBoolean) return a.AsBoolean() ? "true" : "false";
    return a.AsString();
  }

  enum : DISPID { idVisible, idWorkbooks, idAdd, idCells };
  static constexpr TMember Members[] = {
      {"visible", idVisible}, {"Workbooks", idWorkbooks}, {"Add", idAdd}, {"cells", idCells}};
  std::string FKind;
};

HRESULT CreateStandIn(IDispatch*& app, std::string& detail) {
  Server.Calls.push_back("create");
  for (int i = 0; i < Server.StartWaits; ++i) {
    if (!OleWait(20)) {
      Server.Calls.push_back("given up");
      return E_ABORT;
    }
  }
  if (!Succeeded(Server.CreateResult)) {
    detail = "pas de tableur";
    return Server.CreateResult;
  }
  app = new TStandIn("app");
  return S_OK;
}

const std::vector<std::string> Opening = {
    "create", "app.visible=true", "app.Workbooks", "books.Add", "app.cells(1,1)=t(s)",
    "app.cells(1,2)=Fréquence (Hz)", "app.cells(1,2)=Freq. max (Hz)", "app.cells(1,1)=t (s)"};

class ExportTest : public ExportWindowTest {
protected:
  ExportTest() {
    Server = TServerScript();
    FPrevious = RegisterOleServer("Excel.Application", &CreateStandIn);
  }
  ~ExportTest() override {
    fm.reset();
    FinalizeMain();
    EXPECT_EQ(Server.Alive, 0) << "the unit's finalisation releases every reference";
    RegisterOleServer("Excel.Application", FPrevious);
  }

  // The calls expected for table rows 1..rows filled by FillTable.
  static std::vector<std::string> ExpectedCalls(int rows) {
    std::vector<std::string> calls = Opening;
    for (int r = 1; r <= rows; ++r) {
      calls.push_back("app.cells(" + std::to_string(r + 1) + ",2)=" + std::to_string(40 + r) + ",5");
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

TEST_F(ExportTest, RecordedRowsFollowTheHeader) {
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  for (int i = 0; i < 5; ++i) Tick(1.0);
  Export();
  std::vector<std::string> expected = Opening;
  for (int r = 1; r <= 5; ++r) {
    expected.push_back("app.cells(" + std::to_string(r + 1) + ",2)=00,0");
    expected.push_back("app.cells(" + std::to_string(r + 1) + ",1)=0" + std::to_string(r) + ",0");
  }
  EXPECT_EQ(Server.Calls, expected);
}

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
    if (c.Gap) fm->grill->SetCells(0, c.Gap, QString());
    Export();
    EXPECT_EQ(Server.Calls, ExpectedCalls(c.Copied));
  }
  EXPECT_EQ(Server.Calls.back(), "app.cells(1,1)=t (s)");
  EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(ExportTest, FullTableEndsOnSheetRow4000) {
  FillTable(TfmMain::TableRows - 1);
  Export();
  ASSERT_EQ(Server.Calls.size(), 4u + 8002u);
  EXPECT_EQ(Server.Calls[Server.Calls.size() - 2], "app.cells(4000,2)=4039,5");
  EXPECT_EQ(Server.Calls.back(), "app.cells(4000,1)=3999,0");
}

TEST_F(ExportTest, FailedCreationEndsAfterStoppingTheRecordingAndKeepsTheOldApplication) {
  Export();
  IDispatch* first = ExcelApp.AsDispatch();
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  ASSERT_TRUE(fm->Timer1->Enabled());
  Server.Calls.clear();
  Server.CreateResult = CO_E_SERVER_EXEC_FAILURE;
  Export();
  EXPECT_EQ(Server.Calls, std::vector<std::string>{"create"});
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"Échec de l'exécution du serveur (pas de tableur)"});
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
    Server.StartWaits = 0;
    Export();
    IDispatch* earlier = ExcelApp.AsDispatch();
    fm->show();
    Server.Calls.clear();
    Server.StartWaits = 1000;  // 20 s
    int ticks = 0;             // of a 10 ms timer while the server waits
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ExportWhileStarting([&](QProgressDialog& dialog) {
      ticking.start(10);
      QTest::qWait(200);
      EXPECT_GT(ticks, 5) << "the event loop goes on while the server starts";
      EXPECT_TRUE(dialog.isVisible());
      c.GiveUp(*fm, dialog);
    });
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
  Server.FailAt = 12;  // the write of sheet row 4, column 2
  Export();
  std::vector<std::string> expected = ExpectedCalls(5);
  expected.resize(13);
  EXPECT_EQ(Server.Calls, expected);
  EXPECT_EQ(Server.Calls.back(), "app.cells(4,2)=43,5");
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"Le classeur a été fermé"});
  EXPECT_EQ(ExcelWorkbook.VarType(), varDispatch) << "the workbook of this export is kept";
}

TEST_F(ExportTest, CancelEndsTheCopyAtTheRowItCameIn) {
  FillTable(TfmMain::TableRows - 1);
  bool dialogShown = false;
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
  EXPECT_EQ(Script().StopCalls, 0);
  EXPECT_TRUE(CaptureGoesOn());
  EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
