// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/dspPitch.h"
#include "dsp/dspTone.h"
#include "tests/dsp/PitchSignal.h"
#include "tests/dsp/ToneSignal.h"

namespace {

// What arrived, the newest samples in order, and the spectrum of a whole
// frame, against a transform of the same samples.
TEST(Frames, KeepTheNewestSamplesAndTransformAWholeFrame) {
  TdspFrames frames;
  // The blocks below add up to FrameSize + HistorySize + 1852 samples, and the buffer has to hold
  // them all.
  std::vector<float> sound(3 * TdspFrames::HistorySize);
  ToneSignal({{1000.0, -20}}, 3).Fill(sound.data(), static_cast<int32_t>(sound.size()));
  frames.Process(sound.data(), TdspFrames::FrameSize - 1);
  EXPECT_EQ(frames.Arrived(), TdspFrames::FrameSize - 1);
  EXPECT_FALSE(frames.Whole());
  // An empty block must leave the frame one sample short.
  frames.Process(sound.data() + TdspFrames::FrameSize - 1, 0);
  EXPECT_FALSE(frames.Whole());
  int64_t at = TdspFrames::FrameSize - 1;
  // The first block brings the single sample that completes a frame; the fourth is as long as the
  // whole history and so replaces it.
  for (int32_t n : {1, 900, 7, TdspFrames::HistorySize, 945}) {
    frames.Process(sound.data() + at, n);
    at += n;
    ASSERT_TRUE(frames.Whole());
    EXPECT_EQ(frames.Arrived(), at);
    // The tone holds no gap, so SinceGap counts from the very first sample.
    EXPECT_EQ(frames.SinceGap(), at);
    // Until HistorySize samples have arrived, no more can be compared than have come.
    const int32_t kept = static_cast<int32_t>(std::min<int64_t>(at, TdspFrames::HistorySize));
    // One memcmp over all of them also requires Newest to give the samples as a single run, oldest
    // first.
    EXPECT_EQ(std::memcmp(frames.Newest(kept), sound.data() + at - kept, kept * sizeof(float)), 0) << at;
  }
  const TdspRealFFT fft(12);
  std::vector<float> re(TdspFrames::Bins), im(re.size()), power(re.size());
  // The last FrameSize samples before at go through a transform of 2^12 samples with the frames'
  // own window, so the bins must agree in every bit, not just closely.
  fft.Process(sound.data() + at - TdspFrames::FrameSize, frames.Window(), re.data(), im.data(), power.data());
  EXPECT_EQ(std::memcmp(frames.Re(), re.data(), re.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(frames.Im(), im.data(), im.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(frames.Power(), power.data(), power.size() * sizeof(float)), 0);
  frames.Reset();
  EXPECT_EQ(frames.Arrived(), 0);
  EXPECT_FALSE(frames.Whole());
}

// Lost sound is a run of GapSamples exact zeros, wherever it falls: in one
// block, across two, at the start; a shorter run is sound.
TEST(Frames, CountFromTheEndOfTheNewestRunOfZeros) {
  struct Case {
    const char* Name;
    std::vector<std::vector<float>> Blocks;  // a 1 is sound
    int64_t SinceGap;
  };
  auto ones = [](int32_t n) { return std::vector<float>(static_cast<std::size_t>(n), 1.0f); };
  auto zeros = [](int32_t n) { return std::vector<float>(static_cast<std::size_t>(n), 0.0f); };
  auto join = [](std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const int32_t gap = TdspFrames::GapSamples;
  // Zeros count as samples until their run reaches gap: 100 + (gap - 1) + 50 gives 149 + gap. From
  // then on the count starts at the end of the run, so the gap across two blocks leaves 30 + 20 =
  // 50. Its two halves make a full gap only while GapSamples is even.
  const Case cases[] = {
      {"no zero", {ones(500), ones(400)}, 900},
      {"one run short of a gap", {join(join(ones(100), zeros(gap - 1)), ones(50))}, 149 + gap},
      {"a gap in one block", {join(join(ones(100), zeros(gap)), ones(50))}, 50},
      {"a gap across two blocks", {join(ones(100), zeros(gap / 2)), join(zeros(gap / 2), ones(30)), ones(20)}, 50},
      {"a gap still going on", {ones(100), zeros(gap + 5)}, 0},
      {"a gap at the start", {zeros(3 * gap), ones(10)}, 10},
      {"runs apart do not add up", {join(join(zeros(gap - 1), ones(1)), zeros(gap - 1))}, 2 * gap - 1},
  };
  for (const Case& c : cases) {
    TdspFrames frames;
    for (const std::vector<float>& block : c.Blocks) frames.Process(block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(frames.SinceGap(), c.SinceGap) << c.Name;
  }
}

// Both estimators read from frames they share exactly what each reads from
// frames of its own, block by block: a tone, a glide, sounds rich in
// partials, low and middle, and noise.
TEST(Frames, SharedReadExactlyWhatOwnRead) {
  struct Case {
    const char* Name;
    std::vector<float> Sound;
  };
  std::vector<Case> cases;
  // Renders two seconds of either kind of signal up front, so that the sharing and the separate
  // estimators get the very same samples.
  auto add = [&cases](const char* name, auto signal) {
    std::vector<float> sound(2 * 44100);
    signal.Fill(sound.data(), static_cast<int32_t>(sound.size()));
    cases.push_back({name, std::move(sound)});
  };
  add("tone", ToneSignal({{1234.5, -20}}, 1));
  add("glide", ToneSignal({{1600.0, -20, 1.0}}, 2));
  add("sawtooth A2", PitchSignal({{110.0}}, 3));
  add("sawtooth E1 in noise", PitchSignal({{41.2}}, 4).WithNoiseLevel(-50));
  add("noise", ToneSignal({}, 5).WithNoiseLevel(-20));
  // Without a reading the frequency is NaN, which == finds unequal to itself; comparing bits lets
  // two missing readings agree and still admits no rounding difference.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const Case& c : cases) {
    TdspFrames frames;
    TdspToneEstimator sharingTone(44100, 0.5f), tone(44100, 0.5f);
    TdspPitchEstimator sharingPitch(44100, 0.5f), pitch(44100, 0.5f);
    std::mt19937 sizes(7);
    int32_t tones = 0, pitches = 0;
    // Ends when fewer than 945 samples are left, so that a block of up to that length stays inside
    // the sound.
    for (std::size_t at = 0; at + 945 <= c.Sound.size();) {
      const int32_t n = ToneSignal::BlockSize(sizes);
      // The shared frames take each block once, before either estimator reads them; a second
      // Process would append the same samples again.
      frames.Process(c.Sound.data() + at, n);
      sharingTone.Estimate(frames);
      sharingPitch.Estimate(frames);
      tone.Process(c.Sound.data() + at, n);
      pitch.Process(c.Sound.data() + at, n);
      at += static_cast<std::size_t>(n);
      ASSERT_TRUE(same(sharingTone.Frequency(), tone.Frequency()) && same(sharingTone.Level(), tone.Level()))
          << c.Name << " after " << at;
      ASSERT_TRUE(same(sharingPitch.Frequency(), pitch.Frequency()) && sharingPitch.Delay() == pitch.Delay())
          << c.Name << " after " << at;
      tones += tone.HasTone();
      pitches += pitch.HasPitch();
    }
    // The counts only go into the test report; they decide nothing.
    RecordProperty(c.Name, std::to_string(tones) + " tones, " + std::to_string(pitches) + " pitches");
  }
}

}  // namespace
