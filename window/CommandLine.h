// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The meter's command line, read whole before any display is opened: an
// unknown option, a stray argument or a wrong value is refused (status 2)
// with or without a display, --help, --version and --list-inputs are
// answered without one, and an input --input names is looked up. Qt's own
// options (-platform, -style, ...) are known here too, unlisted, and left to
// QApplication. With no option the meter measures the default input in its
// window.
//
//   TCommandLine line(argc, argv);
//   if (line.Answered()) return line.Status();   // help, version, list, error
//   QApplication qt(argc, argv);
//   TfmMain fmMain(nullptr, line.Input());

#include <QCommandLineParser>
#include <QStringList>
#include <exception>
#include <optional>

#include "capture/DirectX.h"

class TCommandLine {
public:
  static constexpr int UsageError = 2;

  TCommandLine(int argc, char** argv);

  // True when the reading answered (help, version, input list) or found an
  // error; Status() is then the exit status.
  bool Answered() const noexcept { return FStatus.has_value(); }
  int Status() const noexcept { return FStatus.value_or(0); }

  // The input --input named; nullptr for the default input.
  const GUID* Input() const noexcept { return FInput ? &*FInput : nullptr; }
  bool PrintFrequency() const;
  // --print-interval: milliseconds between the lines; 0, every block.
  int PrintInterval() const noexcept { return FPrintInterval; }
  // --no-window: measuring for --print-frequency only.
  bool NoWindow() const;

  // Says on stderr why the input cannot be measured (Error, from opening
  // it) and returns the exit status, 1.
  static int CannotMeasure(const std::exception& Error);

private:
  void Answer(const QStringList& Arguments, int argc, char** argv);
  // What is wrong with the feed's options, if anything; reads the interval.
  std::optional<QString> WrongFeed();
  int ListInputs();
  int ChooseInput(const QString& Name);
  int Refuse(const QString& Error);

  QCommandLineParser FParser;
  std::optional<int> FStatus;
  std::optional<GUID> FInput;
  int FPrintInterval = 0;
};
