// SPDX-License-Identifier: GPL-3.0-or-later
// Export to the real spreadsheet server: a headless Calc on a private
// profile with French regional settings, started by the export and stopped
// by the sandbox; and the same server starting offices that hang or fail.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <memory>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/automation/OleErrors.h"
#include "tests/platform/automation/OfficeSandbox.h"
#include "tests/window/ExportFixture.h"
#include "window/QuitOnSignals.h"

namespace {

class ExportOfficeTest : public ExportWindowTest {
protected:
  TOfficeSandbox office;
};

TEST_F(ExportOfficeTest, FiveRowsArriveAsNumbers) {
  FillTable(5);
  TLoopLateness lateness;
  Export();
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
  // A first workbook takes the office about a second to add.
  EXPECT_LT(lateness.WorstMs(), 500) << "the window answered all along";
  RecordProperty("worst_lateness_ms", std::to_string(lateness.WorstMs()));
  FinalizeMain();  // the meter's end: the workbook stays open
  ASSERT_EQ(office.WorkbookCount(), 1);
  const auto cells = office.ReadFirstSheet(0, 7, 2);
  EXPECT_EQ(cells[0].Text, "t (s)");
  EXPECT_EQ(cells[1].Text, "Freq. max (Hz)");
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(cells[r * 2].IsNumber);
    EXPECT_DOUBLE_EQ(cells[r * 2].Value, r);
    EXPECT_TRUE(cells[r * 2 + 1].IsNumber);
    EXPECT_DOUBLE_EQ(cells[r * 2 + 1].Value, 40 + r + 0.5);
  }
  EXPECT_EQ(cells[12].Text, "");
  EXPECT_EQ(cells[13].Text, "");
}

TEST_F(ExportOfficeTest, OfficeKilledDuringTheCopyShowsOneErrorAndTheMeterGoesOn) {
  FillTable(TfmMain::TableRows - 1);
  // Runs while the progress dialog serves events, in the middle of the copy.
  QTimer killer;
  QObject::connect(&killer, &QTimer::timeout, [&] {
    QProgressDialog* dialog = Progress();
    if (dialog && dialog->value() >= 100) {
      office.KillOffice();
      killer.stop();
    }
  });
  killer.start(10);
  Export();
  EXPECT_FALSE(killer.isActive()) << "the copy was under way when the office was killed";
  // The rows still queued when the copy ended go from the event loop.
  EXPECT_TRUE(QTest::qWaitFor([] { return !ShownErrors().empty(); }, 5000));
  QTest::qWait(300);
  ASSERT_EQ(ShownErrors().size(), 1u);
  std::smatch said;
  ASSERT_TRUE(std::regex_match(ShownErrors()[0], said,
                               std::regex("L'objet invoqué s'est déconnecté de ses clients.\n"
                                          "Le tableur s'est fermé pendant le passage : ([0-9]+) lignes de valeurs "
                                          "sur 3999 lui avaient été passées.")))
      << ShownErrors()[0];
  EXPECT_GE(std::stoi(said[1]), 99) << "the rows before the kill";
  EXPECT_TRUE(NoProgressLeft());
  EXPECT_TRUE(CaptureGoesOn());
  Click(fm->comstart);
  EXPECT_TRUE(fm->Timer1->Enabled()) << "the window still takes a new recording";
}

// An office that stops answering once it has answered: stopped (SIGSTOP)
// at a chosen moment of the export, each time in an office of its own.
class ExportStoppedOfficeTest : public ExportWindowTest {
protected:
  static bool During(const QProgressDialog& dialog) { return dialog.value() >= 100; }
  static bool BeforeTheWorkbook(const QProgressDialog& dialog) {
    return dialog.labelText() == "Passage des valeurs à XL…" && dialog.value() == 0;
  }
  // The count of rows that a message says the sheet has; -1 when it says
  // nothing of the kind.
  static int RowsTold(const std::string& text, const std::string& pattern) {
    std::smatch said;
    return std::regex_match(text, said, std::regex(pattern)) ? std::stoi(said[1]) : -1;
  }
};

TEST_F(ExportStoppedOfficeTest, TheExportEndsWithinTheOfficesBoundWhileTheWindowAnswers) {
  struct Case {
    const char* Name;
    bool (*When)(const QProgressDialog&);
    bool Copying;
  };
  const Case cases[] = {
      {"while its workbook is added", &BeforeTheWorkbook, false},
      {"during the copy", &During, true},
  };
  FillTable(TfmMain::TableRows - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ShownErrors().clear();
    TOfficeSandbox office;
    std::unique_ptr<TStoppedOffice> stopped;
    std::vector<pid_t> running;
    Clock::time_point stoppedAt;
    TLoopLateness lateness;
    ASSERT_TRUE(ExportWhen([&](QProgressDialog& dialog) { return c.When(dialog); },
                           [&](QProgressDialog&) {
                             running = office.OfficeProcesses();
                             stopped = std::make_unique<TStoppedOffice>(office);
                             stoppedAt = Clock::now();
                           }));
    const double seconds = SecondsSince(stoppedAt);
    EXPECT_LT(lateness.WorstMs(), 500) << "the window answered all along";
    EXPECT_LT(seconds, 5.0 + 3.0) << "the message comes within the office's 5 s bound";
    ASSERT_EQ(ShownErrors().size(), 1u);
    const int told = RowsTold(ShownErrors()[0],
                              "Cette opération a été retournée parce que le délai d'attente a expiré.\n"
                              "Le tableur ne répond plus : passage arrêté, ([0-9]+) lignes? de valeurs sur 3999 "
                              "lui (ont|a) été passées?.");
    ASSERT_GE(told, 0) << ShownErrors()[0];
    if (c.Copying)
      EXPECT_GE(told, 99);
    else
      EXPECT_EQ(told, 0);
    EXPECT_TRUE(NoProgressLeft());
    EXPECT_TRUE(CaptureGoesOn());
    ExpectLeavingDoesNotWait();
    EXPECT_EQ(office.OfficeProcesses(), running) << "the meter leaves the office as it is and starts no other";

    // Once it answers again, the rows it was told of are in the sheet.
    stopped->Continue();
    if (!c.Copying) continue;
    const int rows = told + 1;
    std::vector<TCellRead> cells;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          cells = office.ReadFirstSheet(0, rows, 2);
          return cells.back().IsNumber;
        },
        10000));
    for (int r = 1; r < rows; ++r) {
      SCOPED_TRACE(r);
      EXPECT_DOUBLE_EQ(cells[r * 2].Value, r);
      EXPECT_DOUBLE_EQ(cells[r * 2 + 1].Value, 40 + r + 0.5);
    }
  }
}

TEST_F(ExportStoppedOfficeTest, TheNextExportToAnOfficeThatStoppedEndsWithinItsBound) {
  TOfficeSandbox office;
  FillTable(5);
  Export();
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
  const std::vector<pid_t> running = office.OfficeProcesses();
  TStoppedOffice stopped(office);
  TLoopLateness lateness;
  const auto clicked = Clock::now();
  Export();
  EXPECT_LT(SecondsSince(clicked), 5.0 + 3.0) << "the office in use is tried within its 5 s bound";
  EXPECT_LT(lateness.WorstMs(), 500);
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"Échec de l'exécution du serveur (soffice ne répond plus après 5 s)"});
  EXPECT_EQ(office.OfficeProcesses(), running) << "the meter leaves the office as it is and starts no other";
  EXPECT_TRUE(NoProgressLeft());
  ExpectLeavingDoesNotWait();
}

TEST_F(ExportStoppedOfficeTest, GivingUpAnOfficeThatDoesNotAnswerEndsTheExportAtOnce) {
  struct Case {
    const char* Name;
    std::function<void(QProgressDialog&)> GiveUp;
    bool Told;
  };
  const Case cases[] = {
      {"Annuler", [](QProgressDialog& dialog) { QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton); },
       true},
      {"SIGTERM", [](QProgressDialog&) { raise(SIGTERM); }, false},
  };
  FillTable(TfmMain::TableRows - 1);
  TOfficeSandbox office;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQuitOnSignals quitOnSignals;
    fm->show();
    Told.clear();
    std::unique_ptr<TStoppedOffice> stopped;
    Clock::time_point givenUp;
    TLoopLateness lateness;
    ASSERT_TRUE(ExportWhen(&During, [&](QProgressDialog& dialog) {
      stopped = std::make_unique<TStoppedOffice>(office);
      // Once the copy waits for the office.
      QTimer::singleShot(300, &dialog, [&] {
        givenUp = Clock::now();
        c.GiveUp(dialog);
      });
    }));
    EXPECT_LT(SecondsSince(givenUp), 3.0) << "the export ends when given up, not at the office's 5 s bound";
    EXPECT_LT(lateness.WorstMs(), 500);
    EXPECT_TRUE(ShownErrors().empty());
    if (c.Told) {
      ASSERT_EQ(Told.size(), 1u);
      EXPECT_GE(RowsTold(Told[0], "Passage interrompu : ([0-9]+) lignes de valeurs sur 3999 sont passées au tableur "
                                  "et y restent."),
                99)
          << Told[0];
    } else {
      EXPECT_TRUE(Told.empty());
      EXPECT_FALSE(fm->isVisible()) << "the meter closes";
    }
    EXPECT_TRUE(NoProgressLeft());
    ExpectLeavingDoesNotWait();
  }
}

// The office the export starts, started and stopped as the meter does it
// but never answering, or failing at once.
class ExportStartTest : public ExportWindowTest {
protected:
  // Another process on the same profile that the meter did not start.
  static pid_t StartNeighbour(const TOfficeSandbox& office) {
    const std::string program = TOfficeSandbox::FakeOffice("hanging-office");
    const std::string profile = "-env:UserInstallation=file://" + office.Profile();
    const char* argv[] = {program.c_str(), profile.c_str(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, &attr, const_cast<char* const*>(argv), environ), 0);
    posix_spawnattr_destroy(&attr);
    return pid;
  }
  static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
};

TEST_F(ExportStartTest, GivingTheStartUpStopsTheOfficeTheMeterStartedAndNoOther) {
  struct Case {
    const char* Name;
    std::function<void(QProgressDialog&)> GiveUp;
  };
  const Case cases[] = {
      {"Annuler", [](QProgressDialog& dialog) { QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton); }},
      // What the meter does on SIGTERM.
      {"the meter quits", [](QProgressDialog&) {
         QApplication::closeAllWindows();
         QCoreApplication::quit();
       }},
      {"SIGTERM", [](QProgressDialog&) { raise(SIGTERM); }},
  };
  TQuitOnSignals quitOnSignals;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fm->show();
    TOfficeSandbox office(60000, TOfficeSandbox::FakeOffice("hanging-office"));
    const pid_t neighbour = StartNeighbour(office);
    pid_t started = 0;
    Clock::time_point givenUp;
    ExportWhileStarting([&](QProgressDialog& dialog) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return office.OfficeProcesses().size() == 2; }, 10000));
      for (pid_t p : office.OfficeProcesses())
        if (p != neighbour) started = p;
      givenUp = Clock::now();
      c.GiveUp(dialog);
    });
    EXPECT_LT(SecondsSince(givenUp), 5.0) << "the wait ends when it is given up, not at its bound";
    EXPECT_NE(started, 0);
    EXPECT_EQ(office.OfficeProcesses(), std::vector<pid_t>{neighbour}) << "the office the meter started is gone";
    EXPECT_TRUE(Running(neighbour));
    EXPECT_TRUE(ShownErrors().empty());
    EXPECT_TRUE(ExcelApp.IsEmpty());
    EXPECT_TRUE(NoProgressLeft());
    kill(neighbour, SIGKILL);
    waitpid(neighbour, nullptr, 0);
  }
}

TEST_F(ExportStartTest, AnOfficeThatEndsAtOnceIsReportedAtOnce) {
  struct Case {
    const char* Program;
    const char* Error;
  };
  const Case cases[] = {
      {"exiting-office", "Échec de l'exécution du serveur (soffice s'est arrêté au démarrage (code 3))"},
      {"handing-over-office", "Échec de l'exécution du serveur (soffice s'est arrêté au démarrage (code 0))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Program);
    ShownErrors().clear();
    TOfficeSandbox office(60000, TOfficeSandbox::FakeOffice(c.Program));
    const auto clicked = Clock::now();
    Export();
    const double seconds = SecondsSince(clicked);
    EXPECT_EQ(ShownErrors(), std::vector<std::string>{c.Error});
    EXPECT_LT(seconds, 5.0) << "well before the 60 s bound";
    RecordProperty(std::string("seconds_to_the_error_") + c.Program, std::to_string(seconds));
    EXPECT_TRUE(NoProgressLeft());
  }
}

TEST_F(ExportStartTest, AnOfficeThatNeverAnswersIsStoppedAtTheBound) {
  TOfficeSandbox office(1000, TOfficeSandbox::FakeOffice("hanging-office"));
  ExportWhileStarting([&](QProgressDialog& dialog) { EXPECT_EQ(dialog.labelText(), "Démarrage du tableur…"); });
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{"Échec de l'exécution du serveur (soffice ne répond pas après 1 s)"});
  EXPECT_TRUE(office.OfficeProcesses().empty());
  EXPECT_TRUE(NoProgressLeft());
  EXPECT_TRUE(CaptureGoesOn());
}

TEST_F(ExportOfficeTest, TheRealOfficeStartsWhileTheMeterGoesOnAndCanBeGivenUp) {
  FillTable(5);
  int ticks = 0;
  QTimer ticking;
  QObject::connect(&ticking, &QTimer::timeout, [&] { ticks += Starting(); });
  bool started = false;
  // The ticks, the look for the office and the giving up 100 ms after it
  // runs all come from the meter's own event loop, not from a wait of the
  // test's; a loop held while the office starts ticks not at all (a busy
  // machine may serve it only now and then).
  ExportWhileStarting([&](QProgressDialog& dialog) {
    ticking.start(10);
    auto* look = new QTimer(&dialog);
    QObject::connect(look, &QTimer::timeout, [&, look, shown = &dialog] {
      if (office.OfficeProcesses().empty()) return;
      look->stop();
      started = true;
      QTimer::singleShot(100, shown, [shown] { QTest::mouseClick(shown->findChild<QPushButton*>(), Qt::LeftButton); });
    });
    look->start(10);
  });
  EXPECT_TRUE(started) << "the office ran before the export ended";
  EXPECT_GT(ticks, 0) << "the event loop went on while the office started";
  EXPECT_TRUE(QTest::qWaitFor([&] { return office.OfficeProcesses().empty(); }, 1000)) << "the office is stopped";
  EXPECT_TRUE(ShownErrors().empty());

  // Started again, it is waited for and takes the rows; the last ones
  // arrive from the event loop once the writes have stopped.
  ExportWhileStarting([](QProgressDialog&) {});
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
  EXPECT_EQ(office.WorkbookCount(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return office.ReadFirstSheet(0, 6, 2)[11].Text == "45,5"; }, 5000));
}

}  // namespace
