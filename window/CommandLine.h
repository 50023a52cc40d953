#pragma once
// The meter's command line. The options are read twice: once before any
// window, so that --help, --version, --list-inputs and a wrong input name
// are answered without a display, and once more after QApplication took its
// own options (-platform, -style, ...) away, to refuse what is left unknown.
// With no option the meter measures the default input.
//
//   TCommandLine line(argc, argv);
//   if (line.Answered()) return line.Status();   // help, version, list, error
//   QApplication qt(argc, argv);
//   if (!line.Check(QCoreApplication::arguments())) return line.Status();
//   TfmMain fmMain(nullptr, line.Input());

#include <QCommandLineParser>
#include <QStringList>
#include <optional>

#include "capture/DirectX.h"

class TCommandLine {
public:
  static constexpr int UsageError = 2;

  TCommandLine(int argc, char** argv);

  // True when the first reading answered (help, version, input list) or
  // found an error; Status() is then the exit status.
  bool Answered() const noexcept { return FStatus.has_value(); }
  int Status() const noexcept { return FStatus.value_or(0); }

  // The second reading: false, with the error printed and Status() set,
  // when an argument is neither the meter's nor Qt's.
  bool Check(const QStringList& Arguments);

  // The input --input named; nullptr for the default input.
  const GUID* Input() const noexcept { return FInput ? &*FInput : nullptr; }
  bool PrintFrequency() const;

private:
  void Answer(int argc, char** argv);
  int ListInputs();
  int ChooseInput(const QString& Name);
  int Refuse(const QString& Error);

  QCommandLineParser FParser;
  std::optional<int> FStatus;
  std::optional<GUID> FInput;
};
