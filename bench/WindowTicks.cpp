// SPDX-License-Identifier: GPL-3.0-or-later
// A real recording in the measuring window on the machine's own clocks:
// "Enregistrer" with the table ticked, at INTERVAL seconds for TICKS ticks,
// then how far the recorded times lie from n·INTERVAL: the worst and the
// last, in milliseconds, and how many table rows read otherwise than n·I.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   window_ticks [INTERVAL [TICKS]]        (1 and 60 by default)
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/classes/ErrorReport.h"
#include "window/Controls.h"
#include "window/FormatFloat.h"
#include "window/Main.h"
#include "window/StringGrid.h"

namespace {

// Without a capture module beside this program the window reports one
// error; no box may wait for a click here.
void Print(const std::exception& e) { std::fprintf(stderr, "window_ticks: %s\n", e.what()); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int interval = argc > 1 ? std::atoi(argv[1]) : 1;
  const int ticks = argc > 2 ? std::atoi(argv[2]) : 60;
  if (interval < 1 || interval > 60 || ticks < 1 || ticks > 3999) {
    std::fprintf(stderr, "usage: window_ticks [INTERVAL 1..60 [TICKS 1..3999]]\n");
    return 2;
  }
  SetExceptionReporter(&Print);
  TfmMain fm;
  fm.show();
  fm.trabar->setValue(interval);
  fm.xlchk->setChecked(true);
  fm.comstart->click();

  QEventLoop loop;
  QObject::connect(fm.Timer1, &QTimer::timeout, &loop, [&] {
    if (fm.seriesf->count() >= ticks) loop.quit();
  });
  loop.exec();
  fm.comstart->click();

  double worst = 0;
  int worstRow = 0;
  int offRows = 0;
  for (int n = 1; n <= ticks; ++n) {
    const double error = fm.seriesf->at(n - 1).x() - n * interval;
    if (std::fabs(error) > std::fabs(worst)) {
      worst = error;
      worstRow = n;
    }
    if (fm.grill->Cells(0, n) != FormatFloat("#00.0", n * interval)) ++offRows;
  }
  const double last = fm.seriesf->at(ticks - 1).x() - ticks * interval;
  std::printf("recording at %d s, %d ticks: worst %+.1f ms (row %d), last %+.1f ms; "
              "%d of %d rows read otherwise than n x %d s\n",
              interval, ticks, worst * 1e3, worstRow, last * 1e3, offRows, ticks, interval);
  return 0;
}
