// SPDX-License-Identifier: GPL-3.0-or-later
// A long recording in a short time: the window records with the table
// ticked on a clock that advances one interval per tick, its charts painted
// after every tick as the running meter paints them, and the process's
// resident memory is printed as the ticks go by.
//
//   recording_soak [TICKS [EVERY [PICTURE.png]]]
//
// 28800 ticks (8 hours at 1 s) by default, a line every 3600; the picture
// is the window at the end.
//
// The window timer itself stays off: Timer1Timer is called directly, so the
// figures hold what recording keeps and not how fast the ticks come.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/windows/Version.h"
#include "timing/HighResTimer.h"
#include "window/Controls.h"
#include "window/Main.h"

namespace {

// A performance counter at 1 MHz that moves on by a second at every read:
// every tick of the recording is one second after the one before.
int64_t Seconds = 0;
THighResTimerSource OneSecondPerRead() {
  return {
      [] { return uintptr_t{0}; },  // no identification instruction
      [](uintptr_t) {},
      [](uint32_t, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) { a = b = c = d = 0; },
      [] { return int64_t{0}; },
      [](int64_t* frequency) {
        *frequency = 1'000'000;
        return true;
      },
      [](int64_t* count) {
        *count = Seconds++ * 1'000'000;
        return true;
      },
      [](OSVERSIONINFO* version) {
        version->dwPlatformId = VER_PLATFORM_WIN32_NT;
        return true;
      },
  };
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long ticks = argc > 1 ? std::atol(argv[1]) : 28800;
  const long every = argc > 2 ? std::atol(argv[2]) : 3600;

  SetHighResTimerSource(OneSecondPerRead());
  TfmMain fm;
  fm.show();
  QCoreApplication::processEvents();
  fm.xlchk->setChecked(true);
  fm.comstart->SetDown(true);
  fm.comstartClick(fm.comstart);
  fm.Timer1->SetEnabled(false);
  QCoreApplication::processEvents();

  const long start = ResidentKilobytes();
  std::printf("ticks  resident kB  growth kB  per tick B\n");
  for (long tick = 1; tick <= ticks; ++tick) {
    // A frequency that wanders as a voice or an instrument would.
    MainFrequency = static_cast<float>(1000 + 600 * std::sin(tick * 0.01) + 300 * std::sin(tick * 0.37));
    fm.CaptureData(0, 0, nullptr);  // a block of no channel: the input is heard, the tick records
    fm.Timer1Timer(fm.Timer1);
    QCoreApplication::processEvents();
    if (tick % every == 0 || tick == ticks) {
      const long now = ResidentKilobytes();
      std::printf("%5ld  %11ld  %9ld  %10.0f\n", tick, now, now - start,
                  static_cast<double>(now - start) * 1024 / static_cast<double>(tick));
      std::fflush(stdout);
    }
  }
  if (argc > 3) fm.grab().save(argv[3]);
  return 0;
}
