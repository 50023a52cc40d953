// SPDX-License-Identifier: GPL-3.0-or-later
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
  // behind, the server fills the gap with silence, and the frames that hold
  // it read a dash; the numbers must stay true.
  std::vector<double> errors;
  for (int i = 0; i < 100; ++i) {
    QTest::qWait(20);
    if (const double f = fm.PreciseFrequency(); !std::isnan(f)) errors.push_back(std::abs(f - Left));
  }
  ASSERT_GE(errors.size(), 10u) << "readings that were numbers";
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 0.01) << "median error";
  EXPECT_LT(errors[errors.size() * 9 / 10], 0.05) << "ninth decile of the error";
  EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
