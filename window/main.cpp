// SPDX-License-Identifier: GPL-3.0-or-later
// The program: its command line, then either the application titled
// "Pelorin" with its one measuring window, the message loop, and at the end
// the release of what the window's unit still holds; or, with --no-window,
// the measuring alone for the frequency feed.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "window/Application.h"
#include "window/CommandLine.h"
#include "window/Display.h"
#include "window/FrequencyFeed.h"
#include "window/Main.h"
#include "window/MainThreadWake.h"
#include "window/QuitOnSignals.h"
#include "window/Windowless.h"

namespace {

TReadingsEvent Feeding(std::optional<TFrequencyFeed>& Feed) {
  return Feed ? TReadingsEvent::Bind(&*Feed, &TFrequencyFeed::Write) : TReadingsEvent();
}

int MeasureInWindow(int argc, char** argv, const TCommandLine& Line, std::optional<TFrequencyFeed>& Feed) {
  // Frames reach an X server through its socket, not shared memory: with
  // shared memory Qt waits for the server (a round trip) before it paints
  // again where it last flushed, which the spectrum does at every frame; a
  // frame is a strip of a few kilobytes.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  const std::unique_ptr<QApplication> qt = OpenDisplay(argc, argv);
  QGuiApplication::setWindowIcon(QIcon(":/pelorin/org.pelorin.Pelorin.svg"));
  TQuitOnSignals quitOnSignals;
  int result = 0;
  {
    TApplication Application;
    Application.SetTitle("Pelorin");
    TfmMain fmMain(nullptr, Line.Input());
    fmMain.SetOnReadings(Feeding(Feed));
    if (!quitOnSignals.Quitting()) {
      fmMain.show();
      result = QApplication::exec();
    }
  }
  FinalizeMain();
  return EndAsked().value_or(result);
}

// No form, no display: errors on stderr, as the default exception report
// writes them.
int MeasureWithoutWindow(int argc, char** argv, const TCommandLine& Line, std::optional<TFrequencyFeed>& Feed) {
  QCoreApplication core(argc, argv);
  TQuitOnSignals quitOnSignals;
  TMainThreadWake wake;
  TWindowless meter(Line.Input(), Feeding(Feed));
  try {
    meter.Open();
  } catch (const std::exception& e) {
    return TCommandLine::CannotMeasure(e);
  }
  const int result = QCoreApplication::exec();
  return EndAsked().value_or(result);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName("pelorin");
  QCoreApplication::setApplicationVersion(PELORIN_VERSION);
  QGuiApplication::setDesktopFileName("org.pelorin.Pelorin");
  const TCommandLine line(argc, argv);
  if (line.Answered()) return line.Status();
  // Its time starts here, before the display or the input opens.
  std::optional<TFrequencyFeed> feed;
  if (line.PrintFrequency()) {
    if (!TFrequencyFeed::Open()) {
      std::fputs("pelorin: standard output is closed: the frequency feed has nowhere to go\n", stderr);
      return 1;
    }
    feed.emplace(line.PrintInterval());
  }
  return line.NoWindow() ? MeasureWithoutWindow(argc, argv, line, feed) : MeasureInWindow(argc, argv, line, feed);
}
