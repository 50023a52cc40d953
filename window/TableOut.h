// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table's ways out without an office, beside the export: "Copier" (and
// Ctrl+C on the table) puts the recording on the clipboard as tab-separated
// text, which a spreadsheet pastes into columns (offered as LibreOffice
// Calc's own kind as well); "Enregistrer le tableau…"
// asks for a file and writes the recording there as CSV. Both take the
// whole recording, every tick (past the table's 3999 rows too, a dash where
// a tick had no value), under the table's header, each value as the table
// shows it, with the regional decimal separator. The CSV is UTF-8 with a
// header row, its fields separated by ";" where the decimal separator is a
// comma and by "," elsewhere, quoted where they hold a separator, a quote
// or a line end. The file is written whole or not at all
// (window/WholeFile.h); a failure is said in the error box.
//
//   TTableOut out(fmMain, *grill, recording.Recorded(), *comcopy, *comsave);
//   out.SaveTo("/home/u/mesures.csv");

#include <QChar>
#include <QLocale>
#include <QString>

class QAbstractButton;
class QWidget;
class TRecordedTicks;
class TStringGrid;

// ";" where the decimal separator is a comma, "," elsewhere.
QChar CsvSeparator(const QLocale& Locale = QLocale());

class TTableOut {
public:
  // The buttons and Ctrl+C on Table run Copy and Save; the chooser stands
  // over Window. All must outlive the ways out.
  TTableOut(QWidget& Window, TStringGrid& Table, const TRecordedTicks& Recorded, QAbstractButton& CopyButton,
            QAbstractButton& SaveButton);

  void Copy() const;
  // The file chooser (asking before a file is replaced), then SaveTo.
  void Save();
  // Raises EWholeFileError.
  void SaveTo(const QString& Path) const;

  // The header and one line per tick, "\n" after each, the two fields
  // joined by Separator.
  QString Text(QChar Separator) const;

private:
  bool Replace(const QString& Path) const;

  QWidget& FWindow;
  const TStringGrid& FTable;
  const TRecordedTicks& FRecorded;
  QString FFolder;  // where the last file went
};
