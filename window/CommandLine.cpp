#include "window/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "capture/DXClass.h"
#include "capture/SoundInputs.h"
#include "platform/windows/Library.h"

namespace {

const QString HelpOption = "help";
const QString VersionOption = "version";
const QString ListOption = "list-inputs";
const QString InputOption = "input";
const QString PrintOption = "print-frequency";

void Print(FILE* to, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), to);
  std::fflush(to);
}

// Why the inputs cannot be listed: for a capture module that is missing or
// does not load, where it was looked for and what the loader said.
QString CannotList(const std::exception& e) {
  const auto* module = dynamic_cast<const EDirectXError*>(&e);
  if (!module) return QString("pelorin: the sound inputs cannot be listed (%1).\n").arg(QString::fromUtf8(e.what()));
  const QString file = QString::fromStdString(LibraryFilePath(DirectSoundLibrary));
  if (!std::filesystem::exists(file.toStdString()))
    return QString("pelorin: the capture module %1 is missing beside the program: reinstall Pelorin.\n").arg(file);
  return QString("pelorin: the capture module %1 cannot be loaded (%2): reinstall Pelorin.\n")
      .arg(file, QString::fromStdString(module->Reason()));
}

}  // namespace

TCommandLine::TCommandLine(int argc, char** argv) {
  // -platform and the like are Qt's: read as long options they are only
  // unknown names here, never a cluster of one-letter options.
  FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  FParser.setApplicationDescription(
      "Pelorin, a real-time audio frequency meter: the spectrum of a sound input and its\n"
      "strongest frequency, recorded against time into a chart and a table.\n"
      "With no option it measures the default sound input.");
  FParser.addOptions({
      {{"h", HelpOption}, "Show this help and exit."},
      {{"v", VersionOption}, "Show the version and exit."},
      {ListOption, "List the sound inputs, the default one marked, and exit."},
      {InputOption, "Measure the sound input NAME, as --list-inputs names it.", "NAME"},
      {PrintOption, "Also write the main frequency to standard output, in Hz, one line each time it changes."},
  });
  Answer(argc, argv);
}

void TCommandLine::Answer(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Errors wait for the second reading: they may be Qt's options.
  FParser.parse(arguments);
  if (FParser.isSet(HelpOption) || FParser.isSet(VersionOption)) {
    // The help names the program through the application object.
    QCoreApplication core(argc, argv);
    Print(stdout, FParser.isSet(HelpOption)
                      ? FParser.helpText()
                      : QString("pelorin %1\n").arg(QCoreApplication::applicationVersion()));
    FStatus = 0;
  } else if (FParser.isSet(ListOption)) {
    FStatus = ListInputs();
  } else if (FParser.isSet(InputOption)) {
    if (const int status = ChooseInput(FParser.value(InputOption)); status != 0) FStatus = status;
  }
}

int TCommandLine::ListInputs() {
  try {
    const std::vector<TSoundInput> inputs = SoundInputs();
    if (inputs.empty()) {
      Print(stderr, "pelorin: no sound input was found: is a microphone connected, is the sound server running?\n");
      return 1;
    }
    for (const TSoundInput& input : inputs)
      Print(stdout, QString::fromStdString(input.Name) + (input.Default ? "  (default)\n" : "\n"));
    return 0;
  } catch (const std::exception& e) {
    Print(stderr, CannotList(e));
    return 1;
  }
}

int TCommandLine::ChooseInput(const QString& Name) {
  try {
    for (const TSoundInput& input : SoundInputs()) {
      if (QString::fromStdString(input.Name) != Name) continue;
      FInput = input.Guid;
      return 0;
    }
  } catch (const std::exception& e) {
    Print(stderr, CannotList(e));
    return 1;
  }
  return Refuse(QString("there is no sound input named '%1' (pelorin --list-inputs lists them).").arg(Name));
}

bool TCommandLine::Check(const QStringList& Arguments) {
  if (!FParser.parse(Arguments)) {
    FStatus = Refuse(FParser.errorText());
  } else if (!FParser.positionalArguments().isEmpty()) {
    FStatus = Refuse(QString("unexpected argument '%1'.").arg(FParser.positionalArguments().first()));
  }
  return !FStatus;
}

bool TCommandLine::PrintFrequency() const { return FParser.isSet(PrintOption); }

int TCommandLine::Refuse(const QString& Error) {
  Print(stderr, QString("pelorin: %1\nTry 'pelorin --help'.\n").arg(Error));
  return UsageError;
}
