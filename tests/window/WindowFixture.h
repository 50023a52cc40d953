// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A measuring window on the offscreen platform, as a test drives it: no
// capture module beside the test program (so no capture stream), the error
// box replaced by a collector, a clock the test moves by hand (a performance
// counter of 1 MHz and, unless asked for, no time-stamp counter), French
// regional settings.

#include <QLocale>
#include <QString>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "timing/HighResTimer.h"
#include "window/Application.h"
#include "window/Main.h"

// Texts the error box was asked to show.
std::vector<std::string>& ShownErrors();

// Label1 before the first spectrum, and for as long as none comes.
inline const QString NoMainFrequency = QStringLiteral("Fréquence principale: — Hz");

// The processor of the test clock: without a time-stamp counter the timer
// needs no calibration; with one, its stamps run TimeStampsPerMicrosecond
// to the microsecond of the performance counter.
enum class TestProcessor { WithoutTimeStamps, WithTimeStamps };

// Replaces the timer source, the error box and the regional settings for its
// lifetime.
class TestSurroundings {
public:
  explicit TestSurroundings(const QLocale& locale = QLocale(QLocale::French, QLocale::France),
                            TestProcessor processor = TestProcessor::WithoutTimeStamps);
  ~TestSurroundings();

  // Microseconds on the test clock.
  static std::atomic<int64_t> Now;
  static constexpr int64_t TimeStampsPerMicrosecond = 3000;

private:
  TApplication FApplication;
  TExceptionReporter FReporter;
  THighResTimerSource FSource;
  QLocale FLocale;
};

class WindowTest : public testing::Test {
protected:
  WindowTest();
  ~WindowTest() override;

  // A real mouse click in the middle of a control (or at `at`).
  void Click(QWidget* control, QPoint at = {});
  // Moves the clock and lets Timer1 tick, which it must be doing.
  void Tick(double seconds);
  // Moves the clock to `late` microseconds after Timer1's next tick is due
  // and ends its countdown there, as the event loop would.
  void TickWhenDue(int64_t late);
  // Hands the posted spectra to the window.
  void DeliverSpectra();

  TestSurroundings surroundings;
  std::unique_ptr<TfmMain> fm;
};
