// The precise readout on a live tone: the real capture module beside this
// program and a private sound server playing 1234.56 Hz on the left and
// 5000 Hz on the right (scripts/pulse-test-server --tone 1234.56,5000).
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/window/WindowFixture.h"

namespace {

constexpr double Left = 1234.56;

TEST(PreciseAudio, ReadoutShowsTheLiveTone) {
  TestSurroundings surroundings;
  TfmMain fm;  // not shown: see the threaded run's note in ScriptedCaptureTest
  ASSERT_NE(fm.Capture(), nullptr);
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors().front();
  const QString expected = "Fréquence précise: 1234,56 Hz";
  ASSERT_TRUE(QTest::qWaitFor([&] { return fm.Label3->text() == expected; }, 10000))
      << fm.Label3->text().toStdString();

  // Two seconds of readings, about one per block. When the player falls
  // behind, the server fills the gap with silence; the frames that hold it
  // read a dash or stray, so only the median is held to a hundredth.
  std::vector<double> errors;
  for (int i = 0; i < 100; ++i) {
    QTest::qWait(20);
    const double f = fm.PreciseFrequency();
    errors.push_back(std::isnan(f) ? INFINITY : std::abs(f - Left));
  }
  std::nth_element(errors.begin(), errors.begin() + 50, errors.end());
  EXPECT_LT(errors[50], 0.01) << "median error";
  EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
