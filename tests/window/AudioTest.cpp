// The whole path with the real capture module beside this program and a
// private sound server playing a stereo tone (scripts/pulse-test-server):
// 2756.25 Hz (bin 64) on the left, 5000 Hz on the right. After start-up the
// label shows the left tone's bin.
#include <QLabel>
#include <QtCharts/QLineSeries>

#include "tests/window/WindowFixture.h"

namespace {

TEST(Audio, LabelShowsTheTonesBin) {
  TestSurroundings surroundings;
  TfmMain fm;  // not shown: see the threaded run's note in ScriptedCaptureTest
  ASSERT_NE(fm.Capture(), nullptr);
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors().front();
  const QString expected = "Fréquence principale: 2756,3 Hz";
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.Label1->text() == expected; }, 10000))
      << fm.Label1->text().toStdString();
  EXPECT_EQ(MainFrequency, 64 * 43.06640625f);
  const QList<QPointF> points = fm.Series1->points();
  ASSERT_EQ(points.size(), 512);
  EXPECT_GT(points[64].y(), -20.0);    // the tone, at half of full scale: about -12 dB
  EXPECT_EQ(points[116].y(), -40.0);   // 5000 Hz is the right channel's
  EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
