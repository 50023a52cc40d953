// SPDX-License-Identifier: GPL-3.0-or-later
// The meter without its window (--no-window) over the scripted capture
// module beside this program: the same blocks give, block by block, the very
// readings the window hands to its feed.
#include <QTest>
#include <cmath>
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

struct TReadings {
  std::vector<TReading> Seen;
  void Note(float Bin, double Precise, double Pitch) { Seen.push_back({Bin, Precise, Pitch}); }
  TReadingsEvent Event() { return TReadingsEvent::Bind(this, &TReadings::Note); }
};

constexpr int Positions = 40;
constexpr uint32_t Step = 882 * 4;  // 20 ms of 16-bit stereo
constexpr double Tone = 440.0;

class WindowlessTest : public testing::Test {
protected:
  // The ring of the stream just opened: a tone on the left, and the read
  // position a step further at each look, Positions times (the stream
  // looks more than once a block: the same blocks for the same script).
  void Play() {
    TCaptureScript& script = Script();
    for (std::size_t frame = 0; frame < script.Ring.size() / 4; ++frame) {
      const auto sample = static_cast<int16_t>(
          std::lround(8000 * std::sin(2 * std::numbers::pi * Tone * static_cast<double>(frame) / 44100)));
      script.Ring[frame * 4] = static_cast<unsigned char>(static_cast<uint16_t>(sample) & 0xff);
      script.Ring[frame * 4 + 1] = static_cast<unsigned char>(static_cast<uint16_t>(sample) >> 8);
    }
    script.Positions.clear();
    for (uint32_t look = 1; look <= Positions; ++look) script.Positions.push_back(look * Step);
  }

  // Until the last position, and a little beyond it for what comes late.
  static void Hear() {
    ASSERT_TRUE(QTest::qWaitFor([] { return Script().Positions.size() == 1; }, 20000));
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
    Hear();
  }
  Script().Reset();
  {
    TWindowless meter(nullptr, windowless.Event());
    meter.Open();
    Play();
    Hear();
  }
  EXPECT_TRUE(ShownErrors().empty());
  ASSERT_GE(window.Seen.size(), 10u);
  ASSERT_EQ(windowless.Seen.size(), window.Seen.size()) << "one reading a block";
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
