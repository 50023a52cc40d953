// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in the window's dialogs (the standard buttons of a message
// box, the file chooser of "Enregistrer le tableau…") follow the regional
// settings the meter starts under: French under French ones, English under
// C. Run once under each (tests/window/CMakeLists.txt).
#include <QAbstractItemModel>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <string>

#include "window/Application.h"

namespace {

struct TQtTexts {
  const char* Cancel;    // a message box's standard button
  const char* Name;      // the file chooser's first column
  const char* Back;      // its button back to the folder before
};

TEST(QtTexts, FollowTheRegionalSettings) {
  const QLocale::Language language = QLocale::system().language();
  const char* const settings = std::getenv("LC_ALL");
  ASSERT_TRUE(language == QLocale::French || language == QLocale::C || language == QLocale::English)
      << (settings ? settings : "LC_ALL unset");
  const TQtTexts expected = language == QLocale::French ? TQtTexts{"Annuler", "Nom", "Précédent"}
                                                        : TQtTexts{"Cancel", "Name", "Back"};
  TApplication application;

  QMessageBox box(QMessageBox::Question, "Enregistrer le tableau", "?", QMessageBox::Save | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), expected.Cancel);

  QFileDialog chooser(nullptr, "Enregistrer le tableau");
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  const auto* files = chooser.findChild<QTreeView*>("treeView");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->model()->headerData(0, Qt::Horizontal).toString().toStdString(), expected.Name);
  const auto* back = chooser.findChild<QToolButton*>("backButton");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toolTip().toStdString(), expected.Back);
}

}  // namespace
