// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/TableOut.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <string_view>

#include "window/FormatFloat.h"
#include "window/Guarded.h"
#include "window/Recording.h"
#include "window/StringGrid.h"
#include "window/WholeFile.h"

// Turns the recorded ticks into delimited text and hands it to the clipboard or to a file. Text
// builds it for both: Copy passes a tab, SaveTo the separator that fits the locale. Save leads
// from the chooser through Replace to SaveTo. The buttons and the shortcut enter through Guarded,
// while a direct caller of SaveTo gets its exception.
QChar CsvSeparator(const QLocale& Locale) { return Locale.decimalPoint() == QStringLiteral(",") ? u';' : u','; }

TTableOut::TTableOut(QWidget& Window, TStringGrid& Table, const TRecordedTicks& Recorded,
                     QAbstractButton& CopyButton, QAbstractButton& SaveButton)
    : FWindow(Window), FTable(Table), FRecorded(Recorded), FFolder(QDir::homePath()) {
  QObject::connect(&CopyButton, &QAbstractButton::clicked, &CopyButton, [this] { Guarded([this] { Copy(); }); });
  QObject::connect(&SaveButton, &QAbstractButton::clicked, &SaveButton, [this] { Guarded([this] { Save(); }); });
  auto* copy = new QAction(&Table);
  copy->setShortcut(QKeySequence::Copy);
  // Fires only while the table or a child of it has the focus, so Ctrl+C elsewhere in the window
  // is left alone.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  Table.addAction(copy);
  QObject::connect(copy, &QAction::triggered, &Table, [this] { Guarded([this] { Copy(); }); });
}

QString TTableOut::Text(QChar Separator) const {
  QString text;
  text.reserve((FRecorded.Count() + 1) * 16);
  auto field = [&](QStringView value) {
    // The separator in use decides: 440,1 stays bare between tabs or semicolons but would be
    // quoted between commas. A quote inside is doubled, so a"b is written "a""b".
    if (!value.contains(Separator) && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r')) {
      text += value;
      return;
    }
    text += u'"';
    text += value.toString().replace(u'"', QStringLiteral("\"\""));
    text += u'"';
  };
  auto line = [&](QStringView time, QStringView frequency) {
    field(time);
    text += Separator;
    field(frequency);
    text += u'\n';
  };
  line(FTable.Cells(0, 0), FTable.Cells(1, 0));
  for (qsizetype tick = 0; tick < FRecorded.Count(); ++tick)
    line(FormatFloat("#00.0", FRecorded.Time(tick)), FRecorded.Frequency(tick));
  return text;
}

void TTableOut::Copy() const {
  const QString text = Text(u'\t');
  auto* data = new QMimeData;
  data->setText(text);
  // The same text as LibreOffice Calc's own: it pastes that into columns at
  // once, where plain text of several lines has it ask how to split it.
  data->setData("application/x-libreoffice-tsvc", text.toUtf8());
  // The clipboard takes ownership of data, so nothing deletes it here.
  QGuiApplication::clipboard()->setMimeData(data);
}

void TTableOut::Save() {
  QFileDialog chooser(&FWindow, "Enregistrer le tableau", FFolder, "Tableau CSV (*.csv);;Tous les fichiers (*)");
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  // Completes a name typed without a suffix, so the existence test in the loop sees the name that
  // is written.
  chooser.setDefaultSuffix("csv");
  chooser.setLabelText(QFileDialog::LookIn, "Dossier :");
  chooser.setLabelText(QFileDialog::FileName, "Nom du fichier :");
  chooser.setLabelText(QFileDialog::FileType, "Type :");
  chooser.setLabelText(QFileDialog::Accept, "Enregistrer");
  chooser.setLabelText(QFileDialog::Reject, "Annuler");
  // Asked below, in French.
  chooser.setOption(QFileDialog::DontConfirmOverwrite);
  chooser.selectFile(QDateTime::currentDateTime().toString("'pelorin-'yyyy-MM-dd-HH'h'mm'.csv'"));
  QString path;
  // Refusing the replacement brings the same chooser back; cancelling the chooser itself writes
  // nothing and leaves FFolder as it was.
  do {
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    path = chooser.selectedFiles().front();
  } while (QFileInfo::exists(path) && !Replace(path));
  // Set before the write, so the next chooser opens here even when SaveTo throws.
  FFolder = QFileInfo(path).absolutePath();
  SaveTo(path);
}

bool TTableOut::Replace(const QString& Path) const {
  QMessageBox question(QMessageBox::Question, "Enregistrer le tableau",
                       QString("« %1 » existe déjà. Le remplacer ?").arg(QFileInfo(Path).fileName()),
                       QMessageBox::NoButton, &FWindow);
  QPushButton* replace = question.addButton("Remplacer", QMessageBox::AcceptRole);
  // Enter falls on the refusal, and closing the box counts as one too.
  question.setDefaultButton(question.addButton("Annuler", QMessageBox::RejectRole));
  question.exec();
  return question.clickedButton() == replace;
}

void TTableOut::SaveTo(const QString& Path) const {
  // Held in a local because the string_view below only points into it.
  const QByteArray bytes = Text(CsvSeparator()).toUtf8();
  SaveWholeFile(QFile::encodeName(Path).toStdString(),
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
