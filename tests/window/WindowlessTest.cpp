// SPDX-License-Identifier: GPL-3.0-or-later
// The meter without its window (--no-window) over the scripted capture
// module beside this program: the same blocks give, block by block, the very
// readings the window hands to its feed.
#include <QTest>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "capture/DXClass.h"
#include "tests/capture/ScriptedCapture.h"
#include "tests/window/WindowFixture.h"
#include "window/Windowless.h"

namespace {

TCaptureScript& Script() {
  return *reinterpret_cast<TCaptureScriptProc>(GetLibraryProc("DSound.dll", "CaptureScript"))();
}

struct TReading {
  float Bin;
  double Precise, Pitch;
  // NaN, no reading, equals NaN.
  friend bool operator==(const TReading& a, const TReading& b) {
    auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.Bin == b.Bin && same(a.Precise, b.Precise) && same(a.Pitch, b.Pitch);
  }
};

constexpr std::size_t Blocks = 14;
constexpr uint32_t Step = 882 * 4;  // 20 ms of 16-bit stereo
constexpr double Tone = 440.0;

// Hands the stream its block `block` (from 1): the read position at its end
// for the three looks of a delivery (the poll's, the conversion's and the
// read's). The last look stays, so that later polls find nothing more
// until the next block is handed.
void Offer(uint32_t block) {
  for (int look = 0; look < 3; ++look) Script().Positions.push_back(block * Step);
}

// Each block is handed once the readings of the one before have come: the
// readings go on with the left spectrum's message, and one handled after
// the next block's poll (a busy machine) carries that block's readouts.
struct TReadings {
  std::vector<TReading> Seen;
  void Note(float Bin, double Precise, double Pitch) {
    Seen.push_back({Bin, Precise, Pitch});
    if (Seen.size() < Blocks) Offer(static_cast<uint32_t>(Seen.size()) + 1);
  }
  TReadingsEvent Event() { return TReadingsEvent::Bind(this, &TReadings::Note); }
};

class WindowlessTest : public testing::Test {
protected:
  // The ring of the stream just opened: a tone on the left, and its first
  // block of a step handed (the others follow the readings).
  void Play() {
    TCaptureScript& script = Script();
    for (std::size_t frame = 0; frame < script.Ring.size() / 4; ++frame) {
      const auto sample = static_cast<int16_t>(
          std::lround(8000 * std::sin(2 * std::numbers::pi * Tone * static_cast<double>(frame) / 44100)));
      script.Ring[frame * 4] = static_cast<unsigned char>(static_cast<uint16_t>(sample) & 0xff);
      script.Ring[frame * 4 + 1] = static_cast<unsigned char>(static_cast<uint16_t>(sample) >> 8);
    }
    script.Positions.clear();
    Offer(1);
  }

  // Until the last block's readings, and a little beyond them for what
  // comes late.
  static void Hear(const TReadings& readings) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return readings.Seen.size() == Blocks; }, 20000));
    QTest::qWait(200);
  }

  TestSurroundings surroundings;
};

TEST_F(WindowlessTest, TheReadingsAreTheWindowsBlockByBlock) {
  TReadings window, windowless;
  Script().Reset();
  {
    TfmMain fm;
    ASSERT_NE(fm.Capture(), nullptr);
    fm.SetOnReadings(window.Event());
    Play();
    Hear(window);
  }
  Script().Reset();
  {
    TWindowless meter(nullptr, windowless.Event());
    meter.Open();
    Play();
    Hear(windowless);
  }
  EXPECT_TRUE(ShownErrors().empty());
  ASSERT_EQ(window.Seen.size(), Blocks) << "one reading a block";
  ASSERT_EQ(windowless.Seen.size(), Blocks) << "one reading a block";
  for (std::size_t i = 0; i < window.Seen.size(); ++i) {
    const TReading& w = window.Seen[i];
    EXPECT_EQ(windowless.Seen[i], w) << "block " << i << ": " << w.Bin << ", " << w.Precise << ", " << w.Pitch;
  }
  // The tone is read, by both, once the estimators' frames are whole.
  EXPECT_EQ(window.Seen.back().Bin, 10 * 43.06640625f);
  EXPECT_NEAR(window.Seen.back().Precise, Tone, 0.01);
  EXPECT_NEAR(window.Seen.back().Pitch, Tone, 0.01);
}

// Where the device gives no input, opening says so, as the window's input does.
TEST_F(WindowlessTest, NoInputRaises) {
  Script().Reset();
  Script().CreateResult = DSERR_NODRIVER;
  TReadings readings;
  TWindowless meter(nullptr, readings.Event());
  EXPECT_THROW(meter.Open(), ESoundCaptureStreamError);
}

}  // namespace
