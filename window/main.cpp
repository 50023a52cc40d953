// The program: its command line, the application titled "Pelorin", its one
// measuring window, the message loop, and at the end the release of what the
// window's unit still holds.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "window/Application.h"
#include "window/CommandLine.h"
#include "window/Display.h"
#include "window/Main.h"
#include "window/QuitOnSignals.h"

namespace {

// --print-frequency: the main frequency each time a spectrum changes it.
void PrintMainFrequency(QTimer& timer) {
  QObject::connect(&timer, &QTimer::timeout, [last = 0.0f]() mutable {
    if (MainFrequency == last) return;
    last = MainFrequency;
    std::printf("%.2f\n", static_cast<double>(MainFrequency));
    std::fflush(stdout);
  });
  timer.start(100);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName("pelorin");
  QCoreApplication::setApplicationVersion(PELORIN_VERSION);
  QGuiApplication::setDesktopFileName("org.pelorin.Pelorin");
  TCommandLine line(argc, argv);
  if (line.Answered()) return line.Status();
  // Frames reach an X server through its socket, not shared memory: with
  // shared memory Qt waits for the server (a round trip) before it paints
  // again where it last flushed, which the spectrum does at every frame; a
  // frame is a strip of a few kilobytes.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  const std::unique_ptr<QApplication> qt = OpenDisplay(argc, argv);
  if (!line.Check(QCoreApplication::arguments())) return line.Status();
  QGuiApplication::setWindowIcon(QIcon(":/pelorin/org.pelorin.Pelorin.svg"));
  TQuitOnSignals quitOnSignals;
  int result = 0;
  {
    TApplication Application;
    Application.SetTitle("Pelorin");
    TfmMain fmMain(nullptr, line.Input());
    QTimer printer;
    if (line.PrintFrequency()) PrintMainFrequency(printer);
    if (!quitOnSignals.Quitting()) {
      fmMain.show();
      result = QApplication::exec();
    }
  }
  FinalizeMain();
  return result;
}
