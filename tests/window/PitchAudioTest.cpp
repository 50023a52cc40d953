// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch readout on a real instrument: the real capture module beside this
// program and a private sound server looping a steel guitar's A2 (110 Hz,
// La1 in French octaves), 3 s of it in every 4.5 s, rendered from a General
// MIDI sound font (scripts/render-note 25 45).
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/window/WindowFixture.h"

namespace {

constexpr double A2 = 110.0;

TEST(PitchAudio, ReadoutReadsTheGuitarsNote) {
  TestSurroundings surroundings;
  TfmMain fm;  // not shown: see the threaded run's note in ScriptedCaptureTest
  ASSERT_NE(fm.Capture(), nullptr);
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors().front();
  const auto reads = [&] { return fm.Label4->text().contains(QStringLiteral(" Hz — La1 ")); };
  ASSERT_TRUE(QTest::qWaitFor(reads, 10000)) << fm.Label4->text().toStdString();

  // One whole loop, about one reading a block: while the string sounds, the
  // readout reads La1, never another octave; between the notes, a dash. The
  // frames that hold the note's start or its fade with silence may read a
  // little off the note (up to 52 cents under it, seen at the start).
  std::vector<double> cents;
  int polls = 0;
  for (; polls < 225; ++polls) {
    QTest::qWait(20);
    if (const double f = fm.Pitch(); !std::isnan(f)) cents.push_back(1200.0 * std::log2(f / A2));
  }
  ASSERT_GE(cents.size(), static_cast<std::size_t>(polls) / 3) << "readings that were numbers";
  std::sort(cents.begin(), cents.end());
  EXPECT_GT(cents.front(), -600.0) << "lowest reading, cents from A2";
  EXPECT_LT(cents.back(), 600.0) << "highest reading, cents from A2";
  const auto off = std::count_if(cents.begin(), cents.end(), [](double c) { return std::abs(c) >= 50.0; });
  EXPECT_LE(off, static_cast<long>(cents.size() / 20)) << "readings of another note";
  EXPECT_LT(std::abs(cents[cents.size() / 2]), 5.0) << "median, cents from A2";
  EXPECT_TRUE(ShownErrors().empty());
}

}  // namespace
