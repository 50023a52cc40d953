// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct SpeedButtonFixture : testing::Test {
  QWidget panel;
  TSpeedButton* a = new TSpeedButton(&panel, 1);
  TSpeedButton* b = new TSpeedButton(&panel, 1);
  TSpeedButton* other = new TSpeedButton(&panel, 2);
  std::vector<std::pair<TSpeedButton*, bool>> clicks;  // button, state its handler saw

  SpeedButtonFixture() {
    for (TSpeedButton* button : {a, b, other}) {
      QObject::connect(button, &QToolButton::clicked, [this, button] {
        clicks.emplace_back(button, button->Down());
      });
    }
    a->setGeometry(0, 0, 80, 30);
    b->setGeometry(100, 0, 80, 30);
    other->setGeometry(200, 0, 80, 30);
    panel.show();
  }
  void Click(TSpeedButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST_F(SpeedButtonFixture, PressingOneReleasesTheOtherWithoutItsHandler) {
  Click(a);
  Click(other);
  Click(b);
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(b->Down());
  EXPECT_TRUE(other->Down());  // another group
  using Click = std::pair<TSpeedButton*, bool>;
  EXPECT_EQ(clicks, (std::vector<Click>{{a, true}, {other, true}, {b, true}}));
}

TEST_F(SpeedButtonFixture, ClickOnADownButtonReleasesIt) {
  Click(a);
  Click(a);
  EXPECT_FALSE(a->Down());
  EXPECT_FALSE(b->Down());
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_FALSE(clicks[1].second);
}

TEST_F(SpeedButtonFixture, SetDownRunsNoHandler) {
  a->SetDown(true);
  b->SetDown(true);
  EXPECT_FALSE(a->Down());
  b->SetDown(false);
  EXPECT_FALSE(b->Down());
  EXPECT_TRUE(clicks.empty());
}

// What happens 500 ms into a running 1000 ms timer, and when its first tick
// comes: at about 1000 ms when the rhythm is kept, at about 1500 ms when the
// countdown starts again.
struct TimerCase {
  const char* name;
  void (*act)(TTimer&);
  bool restarts;
};

const TimerCase TimerCases[] = {
    {"switched on again", [](TTimer& t) { t.SetEnabled(true); }, false},
    {"same interval", [](TTimer& t) { t.SetInterval(1000); }, false},
    {"new interval", [](TTimer& t) { t.SetInterval(1001); }, true},
};

TEST(Timer, KeepsOrRestartsItsCountdown) {
  for (const TimerCase& c : TimerCases) {
    TTimer timer(nullptr);
    timer.SetInterval(1000);
    QElapsedTimer clock;
    qint64 firstTick = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (firstTick < 0) firstTick = clock.elapsed();
    });
    clock.start();
    timer.SetEnabled(true);
    while (clock.elapsed() < 500) QTest::qWait(10);
    c.act(timer);
    while (firstTick < 0 && clock.elapsed() < 5000) QTest::qWait(10);
    EXPECT_TRUE(timer.Enabled()) << c.name;
    if (c.restarts)
      EXPECT_GE(firstTick, 1400) << c.name;
    else
      EXPECT_LT(firstTick, 1400) << c.name;
    EXPECT_GE(firstTick, 900) << c.name;
  }
}

TEST(Timer, SwitchesOffAndOn) {
  TTimer timer(nullptr);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 0);
  timer.SetInterval(60000);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 60000);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

// A clock the test moves by hand, and the end of the timer's countdown at a
// given moment on it, as the event loop delivers it.
struct HandClock {
  int64_t now = 0;
  int64_t Read() { return now; }
};

struct TimerRhythm : testing::Test {
  HandClock clock;
  TTimer timer{nullptr};
  std::vector<int64_t> ticks;  // when each tick ran, on the clock

  TimerRhythm() {
    timer.SetClock(TTimer::TClock::Bind(&clock, &HandClock::Read));
    timer.SetInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [this] { ticks.push_back(clock.now); });
  }
  void EndCountdownAt(int64_t microseconds) {
    clock.now = microseconds;
    QTimerEvent expiry(timer.timerId());
    QCoreApplication::sendEvent(&timer, &expiry);
  }
};

// However late each tick runs, the next is due one interval after the last
// was due, and the countdown the timer asks of Qt is shortened to match.
TEST_F(TimerRhythm, LateTicksDoNotPushTheNextOnesBack) {
  clock.now = 500;
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Due(), 1'000'500);
  for (int64_t n = 1; n <= 1000; ++n) {
    const int64_t late = n * 7919 % 45'000;  // up to 45 ms
    EndCountdownAt(timer.Due() + late);
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(ticks.back(), 500 + n * 1'000'000 + late);
    ASSERT_EQ(timer.Due(), 500 + (n + 1) * 1'000'000);
    ASSERT_EQ(timer.interval(), (1'000'000 - late + 999) / 1000) << "the countdown in whole milliseconds, rounded up";
  }
}

TEST_F(TimerRhythm, ATickMoreThanAnIntervalLateIsNotMadeUp) {
  timer.SetEnabled(true);
  EndCountdownAt(3'400'000);  // due at 1 s, the ones at 2 and 3 s missed
  EXPECT_EQ(ticks, std::vector<int64_t>{3'400'000});
  EXPECT_EQ(timer.Due(), 4'000'000);
  EndCountdownAt(4'000'000);
  EXPECT_EQ(timer.Due(), 5'000'000);
}

// What a tick's handler does to the timer stands: switched off it stays off,
// a new interval starts its rhythm from that moment.
TEST_F(TimerRhythm, TheTicksHandlerHasTheLastWord) {
  timer.SetEnabled(true);
  QMetaObject::Connection off = QObject::connect(&timer, &QTimer::timeout, [this] { timer.SetEnabled(false); });
  EndCountdownAt(1'000'000);
  EXPECT_FALSE(timer.Enabled());
  QObject::disconnect(off);

  timer.SetEnabled(true);  // at 1 s: due at 2 s
  QObject::connect(&timer, &QTimer::timeout, [this] { timer.SetInterval(3000); });
  EndCountdownAt(2'100'000);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Due(), 5'100'000);
}

}  // namespace
