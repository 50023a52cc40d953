// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OleVariant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/automation/OleErrors.h"
#include "platform/automation/OleServers.h"

namespace {

// A server object that counts its references, answers to "Visible",
// "Workbooks" (returning itself), "Add" and "Cells", records every call and
// fails with a chosen status from a chosen call on.
class TRecorder final : public TDispatchObject {
public:
  // The ids start at 1 and lead each recorded call, so changing their order breaks the strings
  // that the tests expect.
  enum : DISPID { idVisible = 1, idWorkbooks, idAdd, idCells };

  TRecorder(int& alive) noexcept : TDispatchObject(Members), FAlive(alive) { ++FAlive; }
  ~TRecorder() override { --FAlive; }

  // Records the call before deciding its outcome, so a refused call is listed too. An entry is the
  // id, a colon, the invoke kind, then each argument after a comma: Cells set to "a" at 1, 2 gives
  // "4:2,1,2,'a'".
  HRESULT Invoke(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo& excep) noexcept override {
    std::string call = std::to_string(id) + ":" + std::to_string(kind);
    for (const OleVariant& a : args) call.append(",").append(Text(a));
    Calls.push_back(call);
    // The size already counts the current call. With FailAt at 1, the first call sees 1 > 1 and
    // succeeds, the second sees 2 > 1 and fails, as do those after it. The cast keeps the
    // comparison signed, and a negative FailAt turns failures off.
    if (FailAt >= 0 && static_cast<int>(Calls.size()) > FailAt) {
      // Filled in whatever the status, so a test can tell when the caller uses this text and when
      // it uses the system's own.
      excep.Source = "Recorder";
      excep.Description = "refusé";
      return FailWith;
    }
    // Chained calls come back to this same recorder, so their entries land in one list in call
    // order. No second object is made, and Alive does not rise.
    if (result && (id == idWorkbooks || id == idAdd)) *result = OleVariant(static_cast<IDispatch*>(this));
    return S_OK;
  }

  // Quotes set texts apart from numbers: the string "1" is recorded as '1', the integer as 1.
  static std::string Text(const OleVariant& v) {
    switch (v.VarType()) {
      case varEmpty: return "empty";
      case varBoolean: return v.AsBoolean() ? "true" : "false";
      case varInteger: return std::to_string(v.AsInteger());
      case varString: return "'" + v.AsString() + "'";
      case varDispatch: return "object";
    }
    return "?";
  }

  std::vector<std::string> Calls;
  int FailAt = -1;  // number of calls that succeed before the failures
  HRESULT FailWith = E_FAIL;

private:
  static constexpr TMember Members[] = {
      {"Visible", idVisible}, {"Workbooks", idWorkbooks}, {"Add", idAdd}, {"Cells", idCells}};
  // Refers to the test's counter, which must outlive the recorder because the destructor still
  // writes to it.
  int& FAlive;
};

// Recording objects alive; the variants must bring this back to zero.
int Alive = 0;
// Holds no reference: it may be read only while some variant keeps the recorder alive.
TRecorder* LastCreated = nullptr;
HRESULT NextCreate = S_OK;

// Plays the server's factory. On refusal it leaves `object` untouched and gives a detail, which
// the error message shows in parentheses after the status text.
HRESULT CreateRecorder(IDispatch*& object, std::string& detail) {
  if (!Succeeded(NextCreate)) {
    detail = "refus de démarrer";
    return NextCreate;
  }
  object = LastCreated = new TRecorder(Alive);
  return S_OK;
}

class AutomationTest : public ::testing::Test {
protected:
  void SetUp() override {
    Alive = 0;
    LastCreated = nullptr;
    NextCreate = S_OK;
    FPrevious = RegisterOleServer("Excel.Application", &CreateRecorder);
  }
  void TearDown() override {
    // Puts back what SetUp replaced, even when the test registered something else or nothing
    // meanwhile. The test's own variants are gone by now, so any recorder still counted has
    // leaked.
    RegisterOleServer("Excel.Application", FPrevious);
    EXPECT_EQ(Alive, 0) << "a reference was not released";
  }

private:
  TOleServerFactory FPrevious = nullptr;
};

TEST_F(AutomationTest, ReferencesFollowCopiesClearAndAssignment) {
  OleVariant app = CreateOleObject("Excel.Application");
  ASSERT_EQ(app.VarType(), varDispatch);
  EXPECT_EQ(Alive, 1);
  {
    OleVariant copy = app;
    OleVariant moved = std::move(copy);
    EXPECT_TRUE(copy.IsEmpty());
    app.Clear();
    EXPECT_EQ(Alive, 1) << "the moved-to copy still holds it";
    // Both variants now share the recorder; when the block ends, `app` alone keeps it alive.
    app = moved;
  }
  EXPECT_EQ(Alive, 1);
  // `app` holds the sole reference here, so releasing the old value before taking the new one
  // would destroy the recorder.
  app = app;  // self-assignment keeps the reference
  EXPECT_EQ(Alive, 1);
  OleVariant other = CreateOleObject("Excel.Application");
  EXPECT_EQ(Alive, 2);
  app = other;  // replacing releases the first object
  EXPECT_EQ(Alive, 1);
  // Overwriting with a text must drop the object as well; `other` then holds the last reference.
  app = OleVariant(std::string("texte"));
  other.Clear();
  EXPECT_EQ(Alive, 0);
  EXPECT_EQ(app.AsString(), "texte");
}

TEST_F(AutomationTest, CallsReachTheServerByNameInOrderWithTheirArguments) {
  OleVariant app = CreateOleObject("excel.APPLICATION");
  app.OlePropertySet("visible", true);
  // The variant returned by the first call is a temporary that dies at the end of this statement,
  // while `book` keeps a reference of its own.
  OleVariant book = app.OleFunction("WORKBOOKS").OleFunction("add");
  app.OlePropertySet("cells", 1, 2, "Fréquence (Hz)");
  // The same member with int32_t and std::string arguments must be recorded just as with int and a
  // literal. "07,5" has to arrive as text, its leading zero and comma intact.
  app.OlePropertySet("Cells", int32_t{4000}, int32_t{1}, std::string("07,5"));
  EXPECT_EQ(book.VarType(), varDispatch);
  // After the colon, 2 marks the property sets and 0 the function calls.
  const std::vector<std::string> expected = {
      "1:2,true", "2:0", "3:0", "4:2,1,2,'Fréquence (Hz)'", "4:2,4000,1,'07,5'"};
  EXPECT_EQ(LastCreated->Calls, expected);
}

TEST_F(AutomationTest, FailuresCarryTheSystemOrServerText) {
  struct Case {
    HRESULT Status;
    const char* Text;
    bool ServerError;
  };
  // Only DISP_E_EXCEPTION brings out the recorder's own "refusé". The other statuses give a system
  // text, or the code in hexadecimal where there is none, as for 80041234.
  const Case cases[] = {
      {RPC_E_DISCONNECTED, "L'objet invoqué s'est déconnecté de ses clients.", false},
      {RPC_S_SERVER_UNAVAILABLE, "Le serveur RPC n'est pas disponible.", false},
      {DISP_E_TYPEMISMATCH, "Le type ne correspond pas.", false},
      {static_cast<HRESULT>(0x80041234), "Erreur OLE 80041234", false},
      {DISP_E_EXCEPTION, "refusé", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    OleVariant app = CreateOleObject("Excel.Application");
    LastCreated->FailAt = 1;
    LastCreated->FailWith = c.Status;
    // Uses up the one call that FailAt lets through, so the next one is refused.
    app.OlePropertySet("cells", 1, 1, "a");
    try {
      app.OlePropertySet("cells", 1, 2, "b");
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.Message(), c.Text);
      EXPECT_EQ(e.ErrorCode(), c.Status);
      // The handler catches the base class, and the cast yields null when the error is not the
      // server's own.
      const auto* server = dynamic_cast<const EOleException*>(&e);
      EXPECT_EQ(server != nullptr, c.ServerError);
      if (server) {
        EXPECT_EQ(server->Source(), "Recorder");
      }
    }
    // The refused call reached the server once and was not tried again.
    EXPECT_EQ(LastCreated->Calls.size(), 2u);
  }
}

TEST_F(AutomationTest, UnknownMemberIsRefusedBeforeReachingTheServer) {
  OleVariant app = CreateOleObject("Excel.Application");
  try {
    app.OlePropertySet("ceils", 1, 1, "a");
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(e.Message(), "Nom inconnu.");
  }
  // The name is resolved before Invoke, so a misspelt member leaves no trace in the record.
  EXPECT_TRUE(LastCreated->Calls.empty());
}

TEST_F(AutomationTest, CreationFailures) {
  const std::string install =
      "\nLibreOffice Calc est nécessaire pour l'export ; installez-le, par exemple avec : "
      "sudo apt install libreoffice-calc";
  struct Case {
    const char* ProgId;
    bool Registered;   // the recorder stays registered
    HRESULT Refusal;   // what the recorder answers
    HRESULT Status;
    std::string Text;
  };
  // The installation advice follows a missing program or an unregistered Excel.Application, but
  // neither a server that fails to start nor a different name such as "Excel.Application.99".
  const Case cases[] = {
      {"Excel.Application.99", true, S_OK, CO_E_CLASSSTRING, "Chaîne de classe non valide"},
      {"Excel.Application", true, CO_E_SERVER_EXEC_FAILURE, CO_E_SERVER_EXEC_FAILURE,
       "Échec de l'exécution du serveur (refus de démarrer)"},
      // The server's program is not installed, or no server is there at all
      // (no module beside this test): the user is told what to install.
      {"Excel.Application", true, CO_E_APPNOTFOUND, CO_E_APPNOTFOUND,
       "Application introuvable (refus de démarrer)" + install},
      {"excel.application", false, S_OK, CO_E_CLASSSTRING, "Chaîne de classe non valide" + install},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    NextCreate = c.Refusal;
    // Set anew in each round, since a null factory removes the registration and would otherwise
    // carry over to the next case.
    RegisterOleServer("Excel.Application", c.Registered ? &CreateRecorder : nullptr);
    OleVariant kept = std::string("avant");
    try {
      kept = CreateOleObject(c.ProgId);
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Status);
      EXPECT_EQ(e.Message(), c.Text);
    }
    // The exception leaves before the assignment happens, so the variant keeps its earlier value.
    EXPECT_EQ(kept.AsString(), "avant");
  }
}

TEST_F(AutomationTest, EmptyVariantCannotBeCalled) {
  OleVariant none;
  EXPECT_THROW(none.OlePropertySet("visible", true), EVariantError);
  EXPECT_THROW(none.OleFunction("Workbooks"), EVariantError);
  EXPECT_THROW(OleVariant(int32_t{3}).OleFunction("Add"), EVariantError);
  // Reading an empty variant as text raises an error instead of giving an empty string.
  EXPECT_THROW(none.AsString(), EVariantError);
}

// Runs without the fixture, so it has to put back the original factory itself. Each registration
// returns the factory it displaces, null if there was none, which is what makes restoring
// possible.
TEST(OleServers, RegistrationReplacesAndRemovesByCaseInsensitiveName) {
  TOleServerFactory original = FindOleServer("Excel.Application");
  EXPECT_EQ(RegisterOleServer("EXCEL.application", &CreateRecorder), original);
  EXPECT_EQ(FindOleServer("Excel.Application"), &CreateRecorder);
  EXPECT_EQ(RegisterOleServer("Excel.Application", original), &CreateRecorder);
  EXPECT_EQ(FindOleServer("excel.application"), original);

  EXPECT_EQ(RegisterOleServer("Pelorin.Test", &CreateRecorder), nullptr);
  EXPECT_EQ(RegisterOleServer("pelorin.test", nullptr), &CreateRecorder);
  EXPECT_EQ(FindOleServer("Pelorin.Test"), nullptr);
}

}  // namespace
