// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspTone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "tests/dsp/ToneSignal.h"

namespace {

constexpr double Bin = ToneSignal::SampleRate / TdspToneEstimator::FrameSize;  // 10.77 Hz
constexpr double Dash = std::numeric_limits<double>::quiet_NaN();
constexpr double NoNoise = std::numeric_limits<double>::infinity();

struct ToneCase {
  const char* Name;
  std::vector<ToneSignal::Sine> Sines;
  // Hz; NaN when the estimator must find no tone. A first sine that moves
  // is read at the frequency it has at the centre of the frame.
  double Expected;
  double Tolerance;  // Hz
  double Snr = NoNoise;
  double Offset = 0.0;
  double NoiseLevel = -NoNoise;  // dB re full scale, for noise without a tone
  // Of the blocks, those that must read the tone; the others read none.
  double Share = 1.0;
};

std::ostream& operator<<(std::ostream& os, const ToneCase& c) { return os << c.Name; }

class ToneTable : public testing::TestWithParam<ToneCase> {};

// One second of blocks; once a whole frame has arrived, every block's
// estimate is checked: a tone where one is expected (on at least a Share of
// the blocks, none on the others), none where there is none.
TEST_P(ToneTable, EveryBlockReadsTheToneOrNone) {
  const ToneCase& c = GetParam();
  ToneSignal signal(c.Sines, 7);
  if (c.Snr != NoNoise) signal.WithNoise(c.Snr);
  if (c.NoiseLevel != -NoNoise) signal.WithNoiseLevel(c.NoiseLevel);
  signal.WithOffset(c.Offset);
  TdspToneEstimator tone(ToneSignal::SampleRate, ToneSignal::FullScale);
  std::mt19937 sizes(3);
  std::vector<float> block(ToneSignal::MaxBlock);
  int32_t received = 0, checked = 0, read = 0;
  while (received < 44100) {
    const int32_t n = ToneSignal::BlockSize(sizes);
    signal.Fill(block.data(), n);
    tone.Process(block.data(), n);
    received += n;
    if (received < TdspToneEstimator::FrameSize) {
      ASSERT_FALSE(tone.HasTone()) << "after " << received << " samples";
      continue;
    }
    ++checked;
    const double expected =
        c.Sines.empty() || (c.Sines[0].Glide == 0.0 && c.Sines[0].VibratoCents == 0.0)
            ? c.Expected
                                                    : signal.Frequency(0, received - TdspToneEstimator::FrameSize / 2);
    if (std::isnan(expected)) {
      ASSERT_FALSE(tone.HasTone()) << "read " << tone.Frequency() << " Hz after " << received << " samples";
      ASSERT_TRUE(std::isnan(tone.Frequency()));
    } else if (tone.HasTone()) {
      ++read;
      ASSERT_NEAR(tone.Frequency(), expected, c.Tolerance) << "after " << received << " samples";
    } else {
      ASSERT_LT(c.Share, 1.0) << "no tone after " << received << " samples";
      ASSERT_TRUE(std::isnan(tone.Frequency()));
    }
  }
  EXPECT_GT(checked, 40);
  if (!std::isnan(c.Expected)) {
    EXPECT_GE(read, c.Share * checked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Synthetic, ToneTable,
    testing::Values(
        ToneCase{"OnABin", {{93 * Bin, -20}}, 93 * Bin, 0.01},
        ToneCase{"HalfABinOff", {{93.5 * Bin, -20}}, 93.5 * Bin, 0.01},
        ToneCase{"A440", {{440.0, -20}}, 440.0, 0.01},
        ToneCase{"FullScale", {{1000.0, 0}}, 1000.0, 0.01},
        ToneCase{"Weak", {{1000.0, -60}}, 1000.0, 0.01},
        ToneCase{"Near0Hz", {{20.0, -20}}, 20.0, 0.01},
        ToneCase{"Near0HzOnAnOffset", {{30.0, -20}}, 30.0, 0.01, NoNoise, 0.2},
        ToneCase{"Near22kHz", {{22000.0, -20}}, 22000.0, 0.01},
        ToneCase{"Near22kHzHalfABinOff", {{2042.5 * Bin, -20}}, 2042.5 * Bin, 0.01},
        ToneCase{"TwoTones20dBApart", {{1000.0, -20}, {1500.0, -40}}, 1000.0, 0.01},
        ToneCase{"TwoTones100HzApart", {{1000.0, -40}, {1100.0, -20}}, 1100.0, 0.01},
        ToneCase{"HarmonicBelow", {{880.0, -20}, {440.0, -30}}, 880.0, 0.01},
        ToneCase{"InNoiseAt10dB", {{3000.0, -20}}, 3000.0, 0.5, 10.0},
        // The strongest line of a sound rich in partials; the others are no
        // noise.
        ToneCase{"SawtoothE2", ToneSignal::Sawtooth(82.407, -20), 82.407, 0.01},
        ToneCase{"SawtoothA2", ToneSignal::Sawtooth(110.0, -20), 110.0, 0.01},
        ToneCase{"SawtoothA4InNoise", ToneSignal::Sawtooth(440.0, -20), 440.0, 0.5, 20.0},
        // An octave a second: the frame's ends lie 6.7 % apart.
        ToneCase{"GlideUpFrom100Hz", {{100.0, -20, 1.0}}, 100.0, 2.0},
        ToneCase{"GlideUpFrom1600Hz", {{1600.0, -20, 1.0}}, 1600.0, 2.0},
        ToneCase{"GlideUpFrom5kHz", {{5000.0, -20, 1.0}}, 5000.0, 2.0},
        ToneCase{"GlideDownFrom20kHz", {{20000.0, -20, -1.0}}, 20000.0, 2.0},
        ToneCase{"GlideDownFrom440Hz", {{440.0, -40, -1.0}}, 440.0, 2.0},
        // Its frequency curves within the frame: the shorter frames' line
        // is read only where it is straight.
        ToneCase{"Vibrato50CentsAt440Hz", {{.Frequency = 440.0, .Level = -20, .VibratoCents = 50}}, 440.0, 2.0,
                 NoNoise, 0.0, -NoNoise, 0.4},
        ToneCase{"BelowTheLowestBinRead", {{8.0, -20}}, Dash, 0},
        ToneCase{"CloseToNyquist", {{22040.0, -20}}, Dash, 0},
        ToneCase{"AtNyquist", {{22049.0, -20}}, Dash, 0},
        ToneCase{"TooWeak", {{1000.0, -80}}, Dash, 0},
        ToneCase{"TwoEqualTones", {{1000.0, -20}, {1100.0, -20}}, Dash, 0},
        ToneCase{"TwoTonesInOneLobe", {{1000.0, -20}, {1012.0, -26}}, Dash, 0},
        ToneCase{"NoiseOnly", {}, Dash, 0, NoNoise, 0.0, -20.0},
        ToneCase{"QuietNoise", {}, Dash, 0, NoNoise, 0.0, -60.0},
        ToneCase{"Silence", {}, Dash, 0},
        ToneCase{"Offset", {}, Dash, 0, NoNoise, 0.1},
        ToneCase{"OffsetInNoise", {}, Dash, 0, NoNoise, -0.3, -30.0}),
    [](const testing::TestParamInfo<ToneCase>& p) { return p.param.Name; });

void Feed(TdspToneEstimator& tone, ToneSignal& signal, int32_t count) {
  std::vector<float> block(static_cast<std::size_t>(count));
  signal.Fill(block.data(), count);
  tone.Process(block.data(), count);
}

class ToneEstimator : public testing::Test {
protected:
  TdspToneEstimator tone{ToneSignal::SampleRate, ToneSignal::FullScale};
};

TEST_F(ToneEstimator, ReadsOnceAWholeFrameHasArrived) {
  ToneSignal signal({{1000.0, -20}});
  Feed(tone, signal, TdspToneEstimator::FrameSize - 1);
  EXPECT_FALSE(tone.HasTone());
  EXPECT_TRUE(std::isnan(tone.Level()));
  tone.Process(nullptr, 0);
  EXPECT_FALSE(tone.HasTone());
  Feed(tone, signal, 1);
  ASSERT_TRUE(tone.HasTone());
  EXPECT_NEAR(tone.Frequency(), 1000.0, 0.01);
  EXPECT_NEAR(tone.Level(), -20.0, 0.01);
}

TEST_F(ToneEstimator, ResetForgetsTheHistory) {
  ToneSignal signal({{1000.0, -20}});
  Feed(tone, signal, 2 * TdspToneEstimator::FrameSize);
  ASSERT_TRUE(tone.HasTone());
  tone.Reset();
  EXPECT_FALSE(tone.HasTone());
  Feed(tone, signal, 1000);
  EXPECT_FALSE(tone.HasTone());
  Feed(tone, signal, TdspToneEstimator::FrameSize - 1000);
  EXPECT_TRUE(tone.HasTone());
}

// A delivery longer than the frame (the GUI thread was held up): only its
// newest samples count, so a step inside it does not show.
TEST_F(ToneEstimator, ALongBlockCountsByItsNewestFrame) {
  ToneSignal signal({{440.0, -20}});
  std::vector<float> block(3 * TdspToneEstimator::FrameSize);
  signal.Fill(block.data(), TdspToneEstimator::FrameSize);
  signal.SetFrequency(0, 1000.0);
  signal.Fill(block.data() + TdspToneEstimator::FrameSize, 2 * TdspToneEstimator::FrameSize);
  tone.Process(block.data(), static_cast<int32_t>(block.size()));
  ASSERT_TRUE(tone.HasTone());
  EXPECT_NEAR(tone.Frequency(), 1000.0, 0.01);
}

// After a step the old tone has left the frame once FrameSize samples of the
// new one have arrived.
TEST_F(ToneEstimator, FollowsAStepWithinOneFrame) {
  ToneSignal signal({{440.0, -20}});
  Feed(tone, signal, 10000);
  ASSERT_NEAR(tone.Frequency(), 440.0, 0.01);
  signal.SetFrequency(0, 1000.0);
  Feed(tone, signal, TdspToneEstimator::FrameSize);
  ASSERT_TRUE(tone.HasTone());
  EXPECT_NEAR(tone.Frequency(), 1000.0, 0.01);
}

// Where the sound server lost sound it fills the gap with silence: no frame
// that holds the gap is read; the first one past it is.
TEST_F(ToneEstimator, AFrameHoldingLostSoundReadsNone) {
  ToneSignal signal({{1234.56, -6}});
  Feed(tone, signal, 10000);
  ASSERT_TRUE(tone.HasTone());
  std::vector<float> block(900);
  signal.Fill(block.data(), 900);
  std::fill_n(block.begin() + 300, 221, 0.0f);
  tone.Process(block.data(), 900);
  EXPECT_FALSE(tone.HasTone());
  int32_t sinceGap = 900 - 300 - 221;
  for (; sinceGap + 900 < TdspToneEstimator::FrameSize; sinceGap += 900) {
    Feed(tone, signal, 900);
    EXPECT_FALSE(tone.HasTone()) << sinceGap + 900 << " samples after the gap";
  }
  Feed(tone, signal, TdspToneEstimator::FrameSize - sinceGap);
  ASSERT_TRUE(tone.HasTone());
  EXPECT_NEAR(tone.Frequency(), 1234.56, 0.01);
}

}  // namespace
