// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "capture/DXClass.h"
#include "capture/DXSounds.h"
#include "capture/SoundInputs.h"
#include "platform/windows/Library.h"

namespace {

// Parses the options and settles, before any window exists, whether the program goes on to measure
// or ends at once. The constructor registers the options, decodes the arguments and passes them to
// Answer, which takes the first outcome that applies. ListInputs, ChooseInput and Refuse print
// their own messages and return an exit status for Answer to keep in FStatus; while that stays
// empty, measuring goes on with FInput and FPrintInterval.
const QString HelpOption = "help";
const QString VersionOption = "version";
const QString ListOption = "list-inputs";
const QString InputOption = "input";
const QString PrintOption = "print-frequency";
const QString IntervalOption = "print-interval";
const QString NoWindowOption = "no-window";

constexpr int LongestPrintInterval = 3600000;  // an hour, in ms

// What QApplication takes from the command line (the X11 ones on xcb only).
struct TQtOption {
  const char* Name;
  const char* Value;  // nullptr for a switch
};
constexpr TQtOption QtOptions[] = {
    {"platform", "NAME"},  {"platformpluginpath", "PATH"}, {"platformtheme", "NAME"}, {"plugin", "NAME"},
    {"qwindowgeometry", "GEOMETRY"}, {"qwindowtitle", "TITLE"}, {"qwindowicon", "ICON"}, {"session", "ID"},
    {"qmljsdebugger", "PARAMETERS"}, {"style", "STYLE"}, {"stylesheet", "FILE"}, {"reverse", nullptr},
    {"testability", nullptr}, {"widgetcount", nullptr}, {"qdevel", nullptr}, {"qdebug", nullptr},
    {"display", "DISPLAY"}, {"geometry", "GEOMETRY"}, {"title", "TITLE"}, {"icon", "ICON"},
    {"name", "NAME"}, {"visual", "VISUAL"}, {"nograb", nullptr}, {"dograb", nullptr},
};

// Flushed at each call, so that a reader on a pipe gets the text at once.
void Print(FILE* to, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), to);
  std::fflush(to);
}

const QString NoInputHint = "is a microphone connected, is the sound server running?";

// Why the inputs cannot be listed: for a capture module that is missing or
// does not load, where it was looked for and what the loader said.
QString CannotList(const std::exception& e) {
  // The pointer form of the cast gives nullptr for another kind of error, whose own text is then
  // shown.
  const auto* module = dynamic_cast<const EDirectXError*>(&e);
  if (!module) return QString("pelorin: the sound inputs cannot be listed (%1).\n").arg(QString::fromUtf8(e.what()));
  const QString file = QString::fromStdString(LibraryFilePath(DirectSoundLibrary));
  if (!std::filesystem::exists(file.toStdString()))
    return QString("pelorin: the capture module %1 is missing beside the program: reinstall Pelorin.\n").arg(file);
  // Both values go in with one arg call: a path that itself holds %2 is not filled in a second
  // time.
  return QString("pelorin: the capture module %1 cannot be loaded (%2): reinstall Pelorin.\n")
      .arg(file, QString::fromStdString(module->Reason()));
}

}  // namespace

TCommandLine::TCommandLine(int argc, char** argv) {
  // -platform and the like are Qt's: read as long options, never as a
  // cluster of one-letter options.
  FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  FParser.setApplicationDescription(
      "Pelorin, a real-time audio frequency meter: the spectrum of a sound input and its\n"
      "strongest frequency, recorded against time into a chart and a table.\n"
      "With no option it measures the default sound input in its window.");
  FParser.addOptions({
      {{"h", HelpOption}, "Show this help and exit."},
      {{"v", VersionOption}, "Show the version and exit."},
      {ListOption, "List the sound inputs, one a line, the default one first, and exit."},
      {InputOption, "Measure the sound input NAME, a line of --list-inputs as it is.", "NAME"},
      {PrintOption,
       "Also write the readings of each block to standard output, tab-separated: the seconds "
       "since the start, the strongest, precise and pitch frequencies (Hz), the note and its cents; "
       "a dash where there is none."},
      {IntervalOption, "With --print-frequency, a line every MS milliseconds at most, not every block.", "MS"},
      {NoWindowOption, "With --print-frequency, measure without the window: no display needed."},
  });
  for (const TQtOption& o : QtOptions) {
    // An empty value name makes a switch. With a name, the parser takes the next word as the
    // value: in '-platform offscreen', offscreen would otherwise count as a stray argument and be
    // refused by Answer.
    QCommandLineOption option(o.Name, {}, o.Value ? o.Value : QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    FParser.addOption(option);
  }
  // The parser works on this decoded copy; argv keeps Qt's options for QApplication.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  Answer(arguments, argc, argv);
}

// The order of the tests decides between options given together: a malformed line is refused even
// with --help, help and version come before the checks on the feed, and --list-inputs wins over
// --input, whose name is then not looked up.
void TCommandLine::Answer(const QStringList& Arguments, int argc, char** argv) {
  if (!FParser.parse(Arguments)) {
    FStatus = Refuse(FParser.errorText());
  } else if (!FParser.positionalArguments().isEmpty()) {
    FStatus = Refuse(QString("unexpected argument '%1'.").arg(FParser.positionalArguments().first()));
  } else if (FParser.isSet(HelpOption) || FParser.isSet(VersionOption)) {
    // The help names the program through the application object.
    QCoreApplication core(argc, argv);
    // Help wins when both are asked for. core lives in this branch only, so it is gone before the
    // caller can make a QApplication: Qt allows one application object at a time.
    Print(stdout, FParser.isSet(HelpOption)
                      ? FParser.helpText()
                      : QString("pelorin %1\n").arg(QCoreApplication::applicationVersion()));
    FStatus = 0;
  } else if (const std::optional<QString> wrong = WrongFeed()) {
    FStatus = Refuse(*wrong);
  } else if (FParser.isSet(ListOption)) {
    FStatus = ListInputs();
  } else if (FParser.isSet(InputOption)) {
    // A zero is not stored: FStatus stays empty and the caller goes on to measure.
    if (const int status = ChooseInput(FParser.value(InputOption)); status != 0) FStatus = status;
  }
}

// Returns the message for Refuse to print, and stores the interval in FPrintInterval as it checks
// it.
std::optional<QString> TCommandLine::WrongFeed() {
  if (FParser.isSet(IntervalOption)) {
    const QString value = FParser.value(IntervalOption);
    bool number = false;
    FPrintInterval = value.toInt(&number);
    // toInt clears number for text such as '1.5' or a value beyond int. 0 converts but is refused,
    // since it stands for every block when the option is absent; 250 passes, 3600001 does not.
    if (!number || FPrintInterval < 1 || FPrintInterval > LongestPrintInterval)
      return QString("--print-interval takes milliseconds, a whole number from 1 to %1, not '%2'.")
          .arg(LongestPrintInterval)
          .arg(value);
    if (!PrintFrequency()) return "--print-interval sets the rate of --print-frequency: give both.";
  }
  if (NoWindow() && !PrintFrequency()) return "--no-window measures for --print-frequency only: give both.";
  return std::nullopt;
}

// Names go to stdout and messages to stderr, so a script can read the list alone. An empty list
// counts as a failure, status 1.
int TCommandLine::ListInputs() {
  try {
    const std::vector<TSoundInput> inputs = SoundInputs();
    if (inputs.empty()) {
      Print(stderr, "pelorin: no sound input was found: " + NoInputHint + "\n");
      return 1;
    }
    for (const TSoundInput& input : inputs)
      Print(stdout, QString::fromStdString(input.Name) + "\n");
    return 0;
  } catch (const std::exception& e) {
    Print(stderr, CannotList(e));
    return 1;
  }
}

// The whole name must match, case included, and the first match wins among equal names. An unknown
// name is a usage error, status 2, while inputs that cannot be listed give 1.
int TCommandLine::ChooseInput(const QString& Name) {
  try {
    for (const TSoundInput& input : SoundInputs()) {
      if (QString::fromStdString(input.Name) != Name) continue;
      // Held by value, since Input() hands out a pointer into this object.
      FInput = input.Guid;
      return 0;
    }
  } catch (const std::exception& e) {
    Print(stderr, CannotList(e));
    return 1;
  }
  return Refuse(QString("there is no sound input named '%1' (pelorin --list-inputs lists them).").arg(Name));
}

int TCommandLine::CannotMeasure(const std::exception& Error) {
  if (!dynamic_cast<const ESoundCaptureStreamError*>(&Error)) {
    Print(stderr, CannotList(Error));
    return 1;
  }
  // The window's words follow the capture layer's first line.
  const QString reason = QString::fromUtf8(Error.what()).section('\n', 0, 0);
  Print(stderr, QString("pelorin: no sound input can be opened (%1): %2\n").arg(reason, NoInputHint));
  return 1;
}

bool TCommandLine::PrintFrequency() const { return FParser.isSet(PrintOption); }

bool TCommandLine::NoWindow() const { return FParser.isSet(NoWindowOption); }

// Prints and returns the status only; the caller has to store it in FStatus for Answered() to turn
// true.
int TCommandLine::Refuse(const QString& Error) {
  Print(stderr, QString("pelorin: %1\nTry 'pelorin --help'.\n").arg(Error));
  return UsageError;
}
