// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspPitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include "tests/dsp/PitchSignal.h"

namespace {

using P = PitchSignal;

struct PitchCase {
  const char* Name;
  std::vector<P::Voice> Voices;
  double Cents;  // tolerance on every block; NaN when no block may read a pitch
  double Noise = -1000.0;  // dB re full scale, white noise added
};

std::ostream& operator<<(std::ostream& os, const PitchCase& c) { return os << c.Name; }

P::Voice Vibrato(double f) {
  P::Voice v{f};
  v.VibratoCents = 20.0;
  return v;
}

double Cents(double f, double truth) { return 1200.0 * std::log2(f / truth); }

class PitchTable : public testing::TestWithParam<PitchCase> {};

// One second of blocks as the capture delivers them; once the frame the
// fundamental is read from has arrived, every block's reading is checked
// against the fundamental at that frame's centre.
TEST_P(PitchTable, EveryBlockReadsTheFundamentalOrNone) {
  const PitchCase& c = GetParam();
  P signal(c.Voices, 11);
  if (c.Noise > -1000.0) signal.WithNoiseLevel(c.Noise);
  const bool dash = std::isnan(c.Cents);
  const int32_t frame = !dash && c.Voices[0].Frequency < TdspPitchEstimator::LongBelow
                            ? TdspPitchEstimator::LongSpan
                            : TdspPitchEstimator::FrameSize;
  TdspPitchEstimator pitch(P::SampleRate, P::FullScale);
  std::mt19937 sizes(3);
  std::vector<float> block(945);
  int32_t received = 0, checked = 0;
  while (received < 44100) {
    const int32_t n = std::uniform_int_distribution<int32_t>(880, 945)(sizes);
    signal.Fill(block.data(), n);
    pitch.Process(block.data(), n);
    received += n;
    if (received < TdspPitchEstimator::FrameSize) {
      ASSERT_FALSE(pitch.HasPitch()) << "after " << received << " samples";
      continue;
    }
    if (dash) {
      ASSERT_FALSE(pitch.HasPitch()) << "read " << pitch.Frequency() << " Hz after " << received << " samples";
      ASSERT_TRUE(std::isnan(pitch.Frequency()));
      ++checked;
      continue;
    }
    if (received < frame) continue;
    ++checked;
    ASSERT_TRUE(pitch.HasPitch()) << "after " << received << " samples";
    const double truth = signal.Fundamental(received - pitch.Delay());
    ASSERT_NEAR(Cents(pitch.Frequency(), truth), 0.0, c.Cents)
        << pitch.Frequency() << " Hz for " << truth << " Hz after " << received << " samples";
  }
  EXPECT_GT(checked, 35);
}

INSTANTIATE_TEST_SUITE_P(
    Synthetic, PitchTable,
    testing::Values(
        PitchCase{"SawtoothA0", {{27.5}}, 0.1},
        PitchCase{"SawtoothE1", {{41.2034}}, 0.1},
        PitchCase{"SawtoothA2", {{110.0}}, 0.1},
        PitchCase{"SawtoothA4", {{440.0}}, 0.1},
        PitchCase{"SawtoothC8", {{4186.009}}, 0.1},
        PitchCase{"OddA0", {{27.5, P::pkOdd}}, 0.1},
        PitchCase{"OddD4", {{293.665, P::pkOdd}}, 0.1},
        PitchCase{"OddC8", {{4186.009, P::pkOdd}}, 0.1},
        PitchCase{"WeakFundamentalE2", {{82.407, P::pkWeakFundamental}}, 0.1},
        PitchCase{"WeakFundamentalA2", {{110.0, P::pkWeakFundamental}}, 0.1},
        PitchCase{"WeakFundamentalC8", {{4186.009, P::pkWeakFundamental}}, 0.1},
        PitchCase{"MissingFundamentalA0", {{27.5, P::pkMissingFundamental}}, 0.1},
        PitchCase{"MissingFundamentalA3", {{220.0, P::pkMissingFundamental}}, 0.1},
        PitchCase{"MissingFundamentalC7", {{2093.005, P::pkMissingFundamental}}, 0.1},
        PitchCase{"StretchedA0", {{27.5, P::pkStretched}}, 0.3},
        PitchCase{"StretchedA2", {{110.0, P::pkStretched}}, 0.1},
        PitchCase{"StretchedA4", {{440.0, P::pkStretched}}, 0.1},
        PitchCase{"StretchedMoreA2", {{110.0, P::pkStretched, -20.0, 0.0, 5.0, 1e-3}}, 0.1},
        PitchCase{"VibratoA0", {Vibrato(27.5)}, 8.0},
        PitchCase{"VibratoA2", {Vibrato(110.0)}, 5.0},
        PitchCase{"VibratoA5", {Vibrato(880.0)}, 5.0},
        PitchCase{"VibratoC8", {Vibrato(4186.009)}, 5.0},
        PitchCase{"SawtoothA2InNoise", {{110.0}}, 0.5, -50.0},
        // A weak first partial 4 % flat of the others, within its own search
        // but not theirs: they are looked for where the period puts them,
        // not where it alone does.
        PitchCase{"DetunedWeakFirstA4", {{440.0, P::pkMissingFundamental}, {422.4, P::pkSine, -32.0}}, 1.0},
        // Weak lines on odd multiples of 110 Hz, but none at 110 Hz: no
        // fundamental an octave down.
        PitchCase{"LinesBetweenPartialsA3",
                  {{220.0}, {330.0, P::pkSine, -45.0}, {550.0, P::pkSine, -45.0}, {770.0, P::pkSine, -45.0}},
                  0.1},
        PitchCase{"Quiet", {{440.0, P::pkSawtooth, -60.0}}, 0.1}),
    [](const testing::TestParamInfo<PitchCase>& p) { return p.param.Name; });

double Note(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

INSTANTIATE_TEST_SUITE_P(
    NoPitch, PitchTable,
    testing::Values(PitchCase{"WhiteNoise", {}, NAN, -20.0},
                    PitchCase{"QuietNoise", {}, NAN, -50.0},
                    PitchCase{"Silence", {}, NAN},
                    PitchCase{"TooQuiet", {{440.0, P::pkSawtooth, -80.0}}, NAN},
                    PitchCase{"MajorChordC3", {{Note(48)}, {Note(52)}, {Note(55)}}, NAN},
                    PitchCase{"MajorChordC4", {{Note(60)}, {Note(64)}, {Note(67)}}, NAN},
                    PitchCase{"MinorChordA3", {{Note(57)}, {Note(60)}, {Note(64)}}, NAN},
                    PitchCase{"MinorChordA4", {{Note(69)}, {Note(72)}, {Note(76)}}, NAN},
                    PitchCase{"MinorChordA5", {{Note(81)}, {Note(84)}, {Note(88)}}, NAN},
                    PitchCase{"MinorChordC6", {{Note(84)}, {Note(87)}, {Note(91)}}, NAN},
                    PitchCase{"SeventhChordG4", {{Note(67)}, {Note(71)}, {Note(74)}, {Note(77)}}, NAN}),
    [](const testing::TestParamInfo<PitchCase>& p) { return p.param.Name; });

void Feed(TdspPitchEstimator& pitch, P& signal, int32_t count) {
  std::vector<float> block(static_cast<std::size_t>(count));
  signal.Fill(block.data(), count);
  pitch.Process(block.data(), count);
}

class PitchEstimator : public testing::Test {
protected:
  TdspPitchEstimator pitch{P::SampleRate, P::FullScale};
};

TEST_F(PitchEstimator, ReadsOnceAFrameHasArrivedAndResetForgets) {
  P signal({P::Voice{440.0}});
  Feed(pitch, signal, TdspPitchEstimator::FrameSize - 1);
  EXPECT_FALSE(pitch.HasPitch());
  pitch.Process(nullptr, 0);
  EXPECT_FALSE(pitch.HasPitch());
  Feed(pitch, signal, 1);
  ASSERT_TRUE(pitch.HasPitch());
  EXPECT_NEAR(pitch.Frequency(), 440.0, 0.01);
  EXPECT_EQ(pitch.Delay(), TdspPitchEstimator::FrameSize / 2);
  pitch.Reset();
  EXPECT_FALSE(pitch.HasPitch());
  Feed(pitch, signal, TdspPitchEstimator::FrameSize - 1);
  EXPECT_FALSE(pitch.HasPitch());
  Feed(pitch, signal, 1);
  EXPECT_TRUE(pitch.HasPitch());
}

// A band of noise that rings, as a whistle does, has the pitch of its
// centre if any: no reading strays from it (to a partial of some lower
// fundamental among the noise's peaks).
TEST_F(PitchEstimator, ANoiseBandReadsItsCentreOrNone) {
  for (double centre : {1000.0, 2000.0, 3000.0}) {
    P signal({}, 5);
    signal.WithNoiseLevel(-20.0).WithNoiseBand(centre, 20.0);
    pitch.Reset();
    std::mt19937 sizes(3);
    std::vector<float> block(945);
    for (int32_t received = 0; received < 2 * 44100;) {
      const int32_t n = std::uniform_int_distribution<int32_t>(880, 945)(sizes);
      signal.Fill(block.data(), n);
      pitch.Process(block.data(), n);
      received += n;
      if (pitch.HasPitch()) {
        ASSERT_NEAR(pitch.Frequency() / centre, 1.0, 0.1) << "band at " << centre << " Hz after " << received;
      }
    }
  }
}

// After a change of note the old one has left the frame once a frame of the
// new one has arrived; a delivery longer than the history counts by its
// newest samples.
TEST_F(PitchEstimator, FollowsANewNoteWithinAFrame) {
  P low({P::Voice{110.0}}), high({P::Voice{659.255}});
  Feed(pitch, low, 10000);
  ASSERT_NEAR(pitch.Frequency(), 110.0, 0.01);
  Feed(pitch, high, TdspPitchEstimator::FrameSize);
  ASSERT_TRUE(pitch.HasPitch());
  EXPECT_NEAR(pitch.Frequency(), 659.255, 0.01);
  Feed(pitch, low, 3 * TdspPitchEstimator::LongSize);
  EXPECT_NEAR(pitch.Frequency(), 110.0, 0.01);
}

// Where the sound server lost sound it fills the gap with silence: no frame
// that holds a run of GapSamples zeros is read (the long one below
// LongBelow), the first one past it is.
struct LostCase {
  const char* Name;
  double Frequency;
  int32_t Span;  // samples of the frame read
};
std::ostream& operator<<(std::ostream& os, const LostCase& c) { return os << c.Name; }
class PitchLostSound : public testing::TestWithParam<LostCase> {};

TEST_P(PitchLostSound, AFrameHoldingLostSoundReadsNone) {
  const LostCase& c = GetParam();
  P signal({P::Voice{c.Frequency}});
  TdspPitchEstimator pitch(P::SampleRate, P::FullScale);
  Feed(pitch, signal, 20000);
  ASSERT_TRUE(pitch.HasPitch());
  std::vector<float> block(900);
  signal.Fill(block.data(), 900);
  std::fill_n(block.begin() + 300, TdspFrames::GapSamples, 0.0f);
  pitch.Process(block.data(), 900);
  EXPECT_FALSE(pitch.HasPitch());
  int32_t sinceGap = 900 - 300 - TdspFrames::GapSamples;
  for (; sinceGap + 900 < c.Span; sinceGap += 900) {
    Feed(pitch, signal, 900);
    EXPECT_FALSE(pitch.HasPitch()) << sinceGap + 900 << " samples after the gap";
  }
  Feed(pitch, signal, c.Span - 1 - sinceGap);
  EXPECT_FALSE(pitch.HasPitch()) << c.Span - 1 << " samples after the gap";
  Feed(pitch, signal, 1);
  ASSERT_TRUE(pitch.HasPitch());
  EXPECT_NEAR(Cents(pitch.Frequency(), c.Frequency), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Frames, PitchLostSound,
                         testing::Values(LostCase{"Short", 110.0, TdspPitchEstimator::FrameSize},
                                         LostCase{"Long", 41.2034, TdspPitchEstimator::LongSpan}),
                         [](const testing::TestParamInfo<LostCase>& p) { return p.param.Name; });

}  // namespace
