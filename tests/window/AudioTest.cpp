// SPDX-License-Identifier: GPL-3.0-or-later
// The whole path with the real capture module beside this program and a
// private sound server playing a stereo tone (scripts/pulse-test-server):
// 2756.25 Hz (bin 64) on the left, 5000 Hz on the right. After start-up the
// label shows the left tone's bin. The server is then killed, stopped and
// started again under the running window, which must keep answering.
// LateServer: no server when the window opens (scripts/pulse-test-server
// --late); the test starts it.
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

#include "tests/platform/ProcessEntries.h"
#include "tests/platform/ProcessTimes.h"
#include "tests/platform/dsound/PulseTestServer.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"

namespace {

const QString ToneLabel = "Fréquence principale: 2756,3 Hz";

bool Shown(const QWidget* w) { return !w->isHidden(); }

// The bound of the main thread's lateness: what a held main thread does,
// not a quiet machine's 20 ms. A busy machine stretches its waits beyond its
// waits for a processor (by the machine's steal, 6 % of it here: 116 ms once
// beside stress-ng), while a main thread held for the capture thread's end
// (400 ms) or for a stalled device's second is late by that much.
constexpr qint64 HeldLatenessMs = 200;

// The main thread's lateness: the worst delay of a 10 ms timer, less the
// time the main thread waited for a processor meanwhile (on a busy machine).
class TLateness {
public:
  TLateness() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      const std::chrono::nanoseconds ready = TProcessTimes::ThreadWaitedForProcessor();
      const qint64 readyMs = std::chrono::duration_cast<std::chrono::milliseconds>(ready - FReady).count();
      FWorst = std::max(FWorst, FClock.restart() - 10 - readyMs);
      FReady = ready;
    });
    FClock.start();
    FTimer.start();
  }
  qint64 WorstMs() const { return FWorst; }

private:
  QTimer FTimer;
  QElapsedTimer FClock;
  std::chrono::nanoseconds FReady = TProcessTimes::ThreadWaitedForProcessor();
  qint64 FWorst = 0;
};

// Restarts the server on a thread of its own: the window's loop goes on.
bool RestartServing(qint64* tookMs) {
  QElapsedTimer clock;
  clock.start();
  auto restarted = std::async(std::launch::async, RestartPulseServer);
  (void)QTest::qWaitFor([&] { return restarted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                  30000);
  *tookMs = clock.elapsed();
  return restarted.get();
}

class Audio : public testing::Test {
protected:
  void SetUp() override { ASSERT_NE(PulseServerPid(), 0) << "run through scripts/pulse-test-server"; }
  // Each test leaves a server playing for the next.
  void TearDown() override {
    if (FStopped) kill(PulseServerPid(), SIGCONT);
    if (FKilled) {
      EXPECT_TRUE(RestartPulseServer());
    }
  }
  void Kill() {
    ASSERT_EQ(kill(PulseServerPid(), SIGKILL), 0);
    FKilled = true;
  }
  bool Restart(qint64* tookMs) {
    FKilled = false;
    return RestartServing(tookMs);
  }
  void Stop() {
    ASSERT_EQ(kill(PulseServerPid(), SIGSTOP), 0);
    FStopped = true;
  }
  void Continue() {
    ASSERT_EQ(kill(PulseServerPid(), SIGCONT), 0);
    FStopped = false;
  }

  TestSurroundings surroundings;

private:
  bool FKilled = false;
  bool FStopped = false;
};

TEST_F(Audio, LabelShowsTheTonesBin) {
  TfmMain fm;  // not shown: see the threaded run's note in ScriptedCaptureTest
  ASSERT_NE(fm.Capture(), nullptr);
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors().front();
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == ToneLabel; }, 10000))
      << fm.Label1->text().toStdString();
  EXPECT_EQ(MainFrequency, 64 * 43.06640625f);
  const QList<QPointF> points = fm.Series1->points();
  ASSERT_EQ(points.size(), 512);
  EXPECT_GT(points[64].y(), -20.0);    // the tone, at half of full scale: about -12 dB
  EXPECT_EQ(points[116].y(), -40.0);   // 5000 Hz is the right channel's
  EXPECT_FALSE(Shown(fm.NoSignal));
  EXPECT_TRUE(ShownErrors().empty());
}

TEST_F(Audio, SaysWhenTheSoundIsLostAndTakesItBackByItself) {
  TfmMain fm;
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == ToneLabel; }, 10000));
  EXPECT_FALSE(Shown(fm.NoSignal));
  const auto precise = [&] { return !fm.Label3->text().endsWith(QStringLiteral("—")); };
  EXPECT_TRUE(QTest::qWaitFor(precise, 2000)) << fm.Label3->text().toStdString();
  TLateness lateness;
  QElapsedTimer clock;
  clock.start();
  Kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm.NoSignal); }, 3000)) << "no word of the lost sound";
  const qint64 saidMs = clock.elapsed();
  const QList<QPointF> last = fm.Series1->points();
  QTest::qWait(1500);  // lost for a while: the window goes on answering
  EXPECT_EQ(fm.Series1->points(), last) << "the spectrum moves without sound";
  EXPECT_TRUE(Shown(fm.NoSignal));
  EXPECT_FALSE(precise()) << "a precise reading without sound: " << fm.Label3->text().toStdString();
  const qint64 lostLateness = lateness.WorstMs();

  qint64 restartMs = 0;
  ASSERT_TRUE(Restart(&restartMs));
  clock.restart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(fm.NoSignal); }, 3000)) << "no sound 3 s after the server's return";
  const qint64 backMs = clock.elapsed();
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.Series1->points() != last; }, 1000));
  EXPECT_EQ(fm.Label1->text(), ToneLabel);
  EXPECT_TRUE(QTest::qWaitFor(precise, 2000)) << "no precise reading once the sound is back";
  EXPECT_TRUE(ShownErrors().empty());
  std::printf("server killed: said so after %lld ms; main thread at most %lld ms late (beside its waits for a "
              "processor); "
              "first delivery %lld ms after the restart ended (%lld ms after it began)\n",
              static_cast<long long>(saidMs), static_cast<long long>(lostLateness),
              static_cast<long long>(backMs), static_cast<long long>(restartMs + backMs));
  RecordProperty("KilledLatenessMs", std::to_string(lostLateness));
  EXPECT_LT(saidMs, 1300);  // a second after the last delivery, which came before the kill
  EXPECT_LT(lostLateness, HeldLatenessMs);
}

// A server stopped with SIGSTOP answers nothing; "Figer", "Redémarrer" and
// closing the window go on at once, and the window keeps answering: each
// waits that little, whatever the busy machine adds.
TEST_F(Audio, AStoppedServerHoldsNeitherTheButtonsNorClosing) {
  auto fm = std::make_unique<TfmMain>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm->Label1->text() == ToneLabel; }, 10000));
  TLateness lateness;
  Stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 3000));
  QTest::qWait(600);  // the module has given the device up and waits on closing it
  // Each call's time, less what the process worked or waited for a
  // processor meanwhile (on a busy machine).
  const auto waitedMs = [](auto call) {
    const TProcessTimes before;
    QElapsedTimer clock;
    clock.start();
    call();
    return clock.elapsed() - std::chrono::duration_cast<std::chrono::milliseconds>(before.BusySince()).count();
  };
  const qint64 freezeMs = waitedMs([&] { fm->comfig->click(); });
  EXPECT_TRUE(fm->comfig->Down());
  EXPECT_FALSE(Shown(fm->NoSignal)) << "frozen on purpose is no lost sound";
  QTest::qWait(300);
  const qint64 restartMs = waitedMs([&] { fm->comfig->click(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 3000));
  const qint64 worstMs = lateness.WorstMs();
  const qint64 closeMs = waitedMs([&] { fm.reset(); });
  std::printf("server stopped, beside what the busy machine added: Figer %lld ms, Redémarrer %lld ms, closing "
              "%lld ms; main thread at most %lld ms late\n",
              static_cast<long long>(freezeMs), static_cast<long long>(restartMs),
              static_cast<long long>(closeMs), static_cast<long long>(worstMs));
  RecordProperty("StoppedLatenessMs", std::to_string(worstMs));
  EXPECT_LT(freezeMs, 100);
  EXPECT_LT(restartMs, 100);
  EXPECT_LT(closeMs, 1000);
  EXPECT_LT(worstMs, HeldLatenessMs);
}

// "Figer" and "Redémarrer" again and again on a stopped server: one capture
// thread waits on it, and those of the later starts end when told.
TEST_F(Audio, RestartingOnAStoppedServerLeavesOneThreadBehind) {
  TfmMain fm;
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == ToneLabel; }, 10000));
  Stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm.NoSignal); }, 3000));
  QTest::qWait(600);  // the module has given the device up and waits on closing it
  const size_t threads = ProcessEntries("task"), descriptors = ProcessEntries("fd");
  for (int click = 0; click < 10; ++click) {
    fm.comfig->click();
    QTest::qWait(100);
    fm.comfig->click();
    QTest::qWait(200);
  }
  const size_t moreThreads = ProcessEntries("task") - threads, moreDescriptors = ProcessEntries("fd") - descriptors;
  std::printf("10 restarts on a stopped server: %zu more threads, %zu more descriptors\n", moreThreads,
              moreDescriptors);
  EXPECT_LE(moreThreads, 2u);  // the last start's capture and notification threads
  EXPECT_LE(moreDescriptors, 7u);
  Continue();  // the waiting thread ends, and the last start's takes its turn
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Shown(fm.NoSignal); }, 3000)) << "no sound 3 s after the server went on";
}

TEST_F(Audio, WithoutInputAtStartSaysWhatToCheckAndStartsWhenOneAppears) {
  Kill();
  QTest::qWait(300);
  TfmMain fm;
  EXPECT_EQ(fm.Capture(), nullptr);
  ASSERT_EQ(ShownErrors().size(), 1u);
  EXPECT_EQ(ShownErrors()[0], "DirectSoundCapture cannot be initialized"
                              "\nAucune entrée son n'a été trouvée : un micro est-il branché, "
                                  "le serveur de son est-il lancé ?");
  EXPECT_TRUE(Shown(fm.NoSignal));
  EXPECT_EQ(fm.Label1->text(), NoMainFrequency);

  qint64 restartMs = 0;
  ASSERT_TRUE(Restart(&restartMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == ToneLabel; }, 4000))
      << "no capture 4 s after an input appeared";
  EXPECT_NE(fm.Capture(), nullptr);
  EXPECT_FALSE(Shown(fm.NoSignal));
  EXPECT_EQ(ShownErrors().size(), 1u);
}

// The first look for an input, with no server at all, must not decide what
// the retries find once a server has started.
TEST(LateServer, TheWindowMeasuresTheServerThatStartsAfterIt) {
  TestSurroundings surroundings;
  ASSERT_EQ(PulseServerPid(), 0) << "a sound server runs already";
  TfmMain fm;
  ASSERT_EQ(fm.Capture(), nullptr);
  EXPECT_EQ(ShownErrors().size(), 1u);
  QTest::qWait(3000);
  EXPECT_EQ(fm.Capture(), nullptr);
  EXPECT_TRUE(Shown(fm.NoSignal));

  qint64 startMs = 0;
  ASSERT_TRUE(RestartServing(&startMs));  // returns once the tone plays
  QElapsedTimer clock;
  clock.start();
  const bool read = QTest::qWaitFor([&] { return fm.Label1->text() == ToneLabel; }, 10000);
  const qint64 readMs = clock.elapsed();
  std::printf("the server started and played in %lld ms; the window read its tone %lld ms later\n",
              static_cast<long long>(startMs), static_cast<long long>(readMs));
  ASSERT_TRUE(read) << "no tone 10 s after the server played it: " << fm.Label1->text().toStdString();
  EXPECT_LT(readMs, 2000);  // one retry a second, then the device opens
  EXPECT_FALSE(Shown(fm.NoSignal));
  EXPECT_EQ(ShownErrors().size(), 1u);
}

}  // namespace
