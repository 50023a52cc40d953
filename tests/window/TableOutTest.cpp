// SPDX-License-Identifier: GPL-3.0-or-later
// The table's ways out without an office: "Copier" and Ctrl+C on the table
// put the whole recording on the clipboard in columns, "Enregistrer le
// tableau…" writes it as CSV through a file chooser, whole or not at all.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>
#include <sys/stat.h>

#include "tests/window/TableOutFixture.h"
#include "window/TableOut.h"
#include "window/WholeFile.h"

namespace {

QString Clipboard() { return QGuiApplication::clipboard()->text(); }

// The table ticked or not, the copied text follows the regional settings
// and holds every tick either way.
TEST_F(TableOutTest, CopyTakesEveryTickInColumns) {
  struct Case {
    const char* Name;
    QLocale Locale;
    bool ToTable;
    const char* Text;
  };
  const Case cases[] = {
      {"French, into the table", QLocale(QLocale::French, QLocale::France), true,
       "t (s)\tFreq. max (Hz)\n01,0\t401,0\n02,0\t—\n03,0\t403,5\n"},
      {"English, the table unticked", QLocale(QLocale::English, QLocale::UnitedKingdom), false,
       "t (s)\tFreq. max (Hz)\n01.0\t401.0\n02.0\t—\n03.0\t403.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QLocale::setDefault(c.Locale);
    fm->xlchk->setChecked(c.ToTable);
    RecordThreeTicksWithADash(401, 403.5f);

    QGuiApplication::clipboard()->clear();
    fm->PageControl1->setCurrentWidget(fm->TabSheet2);
    Click(fm->comcopy);
    EXPECT_EQ(Clipboard().toStdString(), c.Text);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("application/x-libreoffice-tsvc").toStdString(), c.Text);

    QGuiApplication::clipboard()->clear();
    fm->grill->setFocus();
    QTest::keyClick(fm->grill, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard().toStdString(), c.Text) << "Ctrl+C on the table";
    EXPECT_EQ(fm->grill->Cells(0, 1).isEmpty(), !c.ToTable);
  }
  EXPECT_TRUE(ShownErrors().empty());
}

// The CSV under French and English settings, read back: a header row, the
// separators of the region, every field as the table shows it, quotes
// where a field holds the separator or a quote.
TEST_F(TableOutTest, TheCsvReadsBack) {
  struct Case {
    const char* Name;
    QLocale Locale;
    char Separator;
    std::vector<std::vector<std::string>> Records;
  };
  const Case cases[] = {
      {"French", QLocale(QLocale::French, QLocale::France), ';',
       {{"t (s)", "Fréquence; \"max\""}, {"01,0", "440,0"}, {"02,0", "—"}, {"03,0", "1234,5"}}},
      {"English", QLocale(QLocale::English, QLocale::UnitedStates), ',',
       {{"t (s)", "Fréquence; \"max\""}, {"01.0", "440.0"}, {"02.0", "—"}, {"03.0", "1234.5"}}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QLocale::setDefault(c.Locale);
    EXPECT_EQ(CsvSeparator(), QChar(c.Separator));
    fm->grill->SetCells(1, 0, "Fréquence; \"max\"");
    RecordThreeTicksWithADash(440, 1234.5f);
    const QString path = dir.filePath(QString(c.Name) + ".csv");
    SaveThroughChooser(path);
    const std::string bytes = ReadFile(path.toStdString());
    EXPECT_EQ(ReadCsv(bytes, c.Separator), c.Records);
    EXPECT_NE(bytes.find("\"Fréquence; \"\"max\"\"\""), std::string::npos) << "quoted as CSV quotes";
  }
  EXPECT_TRUE(ShownErrors().empty());
}

// Past the table's 3999 rows the table says it is full, and both ways out
// still take every tick.
TEST_F(TableOutTest, TheWaysOutTakeWhatTheFullTableCannot) {
  constexpr int Ticks = TfmMain::TableRows - 1 + 5;  // 4004
  fm->xlchk->setChecked(true);
  StartRecording();
  for (int tick = 1; tick <= Ticks; ++tick) {
    Hear();
    MainFrequency = static_cast<float>(tick % 1000);
    Tick(1);
  }
  Click(fm->comstart);
  EXPECT_FALSE(fm->TableFull->isHidden());
  EXPECT_EQ(fm->grill->Cells(0, TfmMain::TableRows - 1), "3999,0");

  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  Click(fm->comcopy);
  const QStringList lines = Clipboard().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), Ticks + 1);
  EXPECT_EQ(lines[4000], "4000,0\t00,0");
  EXPECT_EQ(lines[Ticks], "4004,0\t04,0");

  QTemporaryDir dir;
  SaveThroughChooser(dir.filePath("long.csv"));
  const auto records = ReadCsv(ReadFile(dir.filePath("long.csv").toStdString()), ';');
  ASSERT_EQ(records.size(), static_cast<std::size_t>(Ticks + 1));
  EXPECT_EQ(records[3999], (std::vector<std::string>{"3999,0", "999,0"}));
  EXPECT_EQ(records[Ticks], (std::vector<std::string>{"4004,0", "04,0"}));
}

// The chooser: given up, nothing is written; a bare name gets ".csv"; an
// existing file (whose replacement the chooser has the user confirm) is
// replaced whole, keeps its permissions, and nothing else is left beside it.
TEST_F(TableOutTest, TheChooserAndAFileWrittenOver) {
  StartRecording();
  Record({440, 441});
  Click(fm->comstart);
  QTemporaryDir dir;

  SaveThroughChooser(QString());
  EXPECT_TRUE(Names(dir.path().toStdString()).empty());

  SaveThroughChooser(dir.filePath("mesures"));
  EXPECT_EQ(Names(dir.path().toStdString()), std::vector<std::string>{"mesures.csv"});
  const std::string path = dir.filePath("mesures.csv").toStdString();
  EXPECT_EQ(ReadFile(path), "t (s);Freq. max (Hz)\n01,0;440,0\n02,0;441,0\n");

  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  StartRecording();
  Record({500});
  Click(fm->comstart);
  SaveThroughChooser(dir.filePath("mesures.csv"));
  EXPECT_EQ(ReadFile(path), "t (s);Freq. max (Hz)\n01,0;500,0\n");
  struct stat written {};
  ASSERT_EQ(stat(path.c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.path().toStdString()), std::vector<std::string>{"mesures.csv"});
  EXPECT_EQ(Asked, std::vector<std::string>{"« mesures.csv » existe déjà. Le remplacer ?"});
  EXPECT_TRUE(ShownErrors().empty());
}

// What cannot be written is said in French, and nothing is left behind.
TEST(WholeFile, WhatCannotBeWrittenIsSaid) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("dossier"));
  struct Case {
    std::string Path;
    const char* Reason;
  };
  const Case cases[] = {
      {dir.filePath("dossier").toStdString(), "ce nom est celui d'un dossier"},
      {dir.filePath("absent/mesures.csv").toStdString(), "ce dossier n'existe pas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    try {
      SaveWholeFile(c.Path, "t (s);Freq. max (Hz)\n");
      ADD_FAILURE() << "written";
    } catch (const EWholeFileError& e) {
      EXPECT_EQ(e.Message(), "« " + c.Path + " » n'a pas été enregistré : " + c.Reason +
                                 ". Un fichier qui portait déjà ce nom est resté tel quel.");
    }
  }
  EXPECT_EQ(TableOutTest::Names(dir.path().toStdString()), std::vector<std::string>{"dossier"});
  EXPECT_TRUE(TableOutTest::Names(dir.filePath("dossier").toStdString()).empty());
}

// A link keeps its place: the file it points to is the one replaced.
TEST(WholeFile, ALinkGoesOnPointingAtTheNewFile) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("mesures.csv").toStdString();
  const std::string link = dir.filePath("lien.csv").toStdString();
  SaveWholeFile(file, "ancien\n");
  std::filesystem::create_symlink(file, link);
  SaveWholeFile(link, "nouveau\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TableOutTest::ReadFile(file), "nouveau\n");
  EXPECT_EQ(TableOutTest::Names(dir.path().toStdString()), (std::vector<std::string>{"lien.csv", "mesures.csv"}));
}

// The added controls sit where no described one does, and their texts fit.
TEST_F(TableOutTest, TheAddedControlsOverlapNothing) {
  EXPECT_EQ(fm->size(), QSize(800, 567));
  for (QWidget* added : {static_cast<QWidget*>(fm->comcopy), static_cast<QWidget*>(fm->comsave),
                         static_cast<QWidget*>(fm->TableFull)}) {
    for (QObject* other : added->parentWidget()->children()) {
      auto* w = qobject_cast<QWidget*>(other);
      if (!w || w == added || w->isWindow()) continue;
      EXPECT_FALSE(added->geometry().intersects(w->geometry())) << w->metaObject()->className();
    }
    EXPECT_LE(added->sizeHint().width(), added->width());
    EXPECT_LE(added->geometry().bottom(), 566);
  }
  EXPECT_TRUE(fm->TableFull->isHidden());
}

}  // namespace
