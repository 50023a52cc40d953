// SPDX-License-Identifier: GPL-3.0-or-later
// The window opens while its timer measures the counter's rate, on the
// machine's own counters.
#include <QCheckBox>
#include <chrono>

#include "tests/timing/HeldCalibration.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/Recording.h"

namespace {

// The calibration is held until the recording has started: nothing on the
// GUI thread waits for it, and the first tick reads the time since the start
// on the calibrated counter, its rhythm kept across the change of clock.
TEST(StartUpCalibration, RecordingStartedBeforeTheRateIsKnownReadsTheRightTimes) {
  TestSurroundings surroundings;
  THeldCalibration held;
  TfmMain fm;
  if (!fm.hrtimer->TSC()) GTEST_SKIP() << "no time-stamp counter";
  fm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fm));
  fm.xlchk->setChecked(true);
  const auto start = std::chrono::steady_clock::now();
  QTest::mouseClick(fm.comstart, Qt::LeftButton);
  ASSERT_TRUE(fm.Timer1->Enabled());
  EXPECT_FALSE(fm.hrtimer->Calibrated());
  held.LetGo();
  ASSERT_TRUE(QTest::qWaitFor([] { return RecordedRows >= 1; }, 30'000));
  const double outer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double t = fm.Recording().Recorded().Time(0);
  EXPECT_GE(t, 0.999) << "a tick never comes before it is due";
  EXPECT_LE(t, outer * 1.01);
  EXPECT_LE(fm.Timer1->Due() - fm.hrtimer->Microseconds(), 1'000'000) << "the next tick is at most an interval away";
  EXPECT_FALSE(held.WatchdogLetGo()) << "the GUI thread waited for the calibration";
  fm.Timer1->SetEnabled(false);
  RecordedRows = 0;
}

}  // namespace
