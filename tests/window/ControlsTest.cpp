#include "window/Controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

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

}  // namespace
