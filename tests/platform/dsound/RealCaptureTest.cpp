// SPDX-License-Identifier: GPL-3.0-or-later
// The capture layer on the real module: this program sits beside
// libdsound.so, which the library cache loads as "DSound.dll".
//   RealCapture   a private sound server whose source carries 1000 Hz left
//                 and 3000 Hz right (scripts/pulse-test-server --tone 1000,3000);
//   DemoSource    the demo's server: 440, 1000, 2500, 5000 Hz, 2 s each, in
//                 a loop (scripts/pulse-test-server --steps, as scripts/demo);
//   NoServer      no sound server and no sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/Soundcard.h"
#include "dsp/dspFFT.h"
#include "platform/classes/ErrorReport.h"
#include "tests/platform/ProcessTimes.h"
#include "tests/platform/Retried.h"
#include "tests/platform/classes/ServeUntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool MachineHasSoundCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  return std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

std::vector<std::string> Reports;
void CollectReport(const std::exception& e) { Reports.emplace_back(e.what()); }

// What the measuring window does with each delivery, minus the drawing: one
// 1024-point spectrum per channel of the block's first samples.
class TSpectrumRecorder {
public:
  TSpectrumRecorder() : FFFT(nullptr) { FFFT.SetBufferSize(1024); }

  struct Delivery {
    Clock::time_point At;
    int32_t Channels;
    int32_t Samples;
    int32_t PeakBin[2];
  };

  void CaptureData(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
    Delivery d{Clock::now(), Channels, SamplesPerChannel, {-1, -1}};
    for (int32_t c = 0; c < std::min(Channels, 2); ++c) d.PeakBin[c] = PeakBin(Buffers[c], SamplesPerChannel);
    Deliveries.push_back(d);
  }

  std::vector<Delivery> Deliveries;

private:
  int32_t PeakBin(const float* samples, int32_t count) {
    const int32_t n = std::min(count, 1024);
    std::fill(std::copy_n(samples, n, FFFT.RealIn()), FFFT.RealIn() + 1024, 0.0f);
    std::fill_n(FFFT.ImagIn(), 1024, 0.0f);
    FFFT.Process();
    FFFT.ComputeMagnitudes();
    const float* m = FFFT.RealOut();
    return static_cast<int32_t>(std::max_element(m + 1, m + FFFT.HalfSize()) - m);
  }

  TdspFFT FFFT;
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class T>
T Median(std::vector<T> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

class RealCapture : public testing::Test {
protected:
  void SetUp() override { FPrevious = SetExceptionReporter(&CollectReport); }
  void TearDown() override { SetExceptionReporter(FPrevious); }

private:
  TExceptionReporter FPrevious = nullptr;
};

// About two seconds of the tone through the whole capture path: the pace
// of the polls, the size of the blocks, the spectrum of each channel, and
// the sum of the blocks against the time they took. The deliveries that
// hold two blocks are counted, not bounded: periods that beat with the polls
// make 6 to 17 % of them, and so does a machine whose every processor is
// busy, delaying polls (8 to 12 % beside stress-ng); the module's test of
// the ring's steps catches such periods whatever the load.
TEST_F(RealCapture, TheToneArrivesInTimeOnTheRightChannels) {
  // A busy machine can hold a try's polls long enough to move the median gap.
  Retried(3, [&] {
    Reports.clear();  // each try's own
    TdspSoundCaptureStream stream;
    TSpectrumRecorder recorder;
    stream.SetOnData(TdspCaptureDataEvent::Bind(&recorder, &TSpectrumRecorder::CaptureData));
    ASSERT_TRUE(stream.SetFormat(2, 16, 44100));

    const auto started = Clock::now();
    stream.Start();
    ASSERT_TRUE(ServeUntil([&] { return !recorder.Deliveries.empty(); }, 5000ms)) << "nothing arrived";
    const double firstMs = Milliseconds(recorder.Deliveries.front().At - started);
    // The measure starts with the second block: the first carries whatever the
    // ring gathered while the device was opening.
    ServeFor(2000ms);
    stream.Stop();
    ASSERT_TRUE(Reports.empty()) << Reports.front();
    ASSERT_GE(recorder.Deliveries.size(), 20u);

    const auto& d = recorder.Deliveries;
    std::vector<double> gaps;
    std::vector<int32_t> sizes;
    int64_t samples = 0;
    size_t doubles = 0;  // of one and a half blocks or more
    for (size_t i = 1; i < d.size(); ++i) {
      gaps.push_back(Milliseconds(d[i].At - d[i - 1].At));
      sizes.push_back(d[i].Samples);
      samples += d[i].Samples;
      doubles += d[i].Samples >= 1323 ? 1 : 0;
      SCOPED_TRACE(testing::Message() << "delivery " << i << " of " << d[i].Samples << " samples");
      EXPECT_EQ(d[i].Channels, 2);
      EXPECT_EQ(d[i].PeakBin[0], 23);  // 990.5 Hz
      EXPECT_EQ(d[i].PeakBin[1], 70);  // 3014.6 Hz
    }
    const double medianGap = Median(gaps), largestGap = *std::max_element(gaps.begin(), gaps.end());
    const double seconds = Milliseconds(d.back().At - d.front().At) / 1000;
    std::printf("first delivery after %.1f ms; %zu deliveries, gap median %.1f ms, largest %.1f ms; "
                "samples per delivery median %d, %zu of 1.5 blocks or more; %lld samples in %.3f s\n",
                firstMs, d.size(), medianGap, largestGap, Median(sizes), doubles,
                static_cast<long long>(samples), seconds);
    RecordProperty("MedianGapMs", std::to_string(medianGap));
    RecordProperty("LargestGapMs", std::to_string(largestGap));

    EXPECT_NEAR(medianGap, 20, 5);
    EXPECT_LT(largestGap, 250);  // a stall, far short of the 1 s the ring holds
    // About a poll's worth each: the device's periods, which its server may
    // lengthen on a busy machine, spread the sizes around it.
    EXPECT_NEAR(double(samples) / sizes.size(), 882, 150);
    EXPECT_NEAR(samples / (seconds * 44100), 1.0, 0.05) << "blocks lost or repeated";
  });
}

// Reading more than has arrived: the main thread, which keeps the window
// drawn and answering, waits at most MainThreadReadWait (beside the time it
// waits for a processor on a busy machine) and gets the sound that came,
// with a count that says how much; any other thread waits for the sound
// itself.
TEST_F(RealCapture, OnlyOtherThreadsWaitForSoundStillToCome) {
  TSoundCaptureStream stream(nullptr);  // no handler: only the test reads
  for (int32_t i = 0; i < stream.Formats()->Count(); ++i) {
    const TSoundCaptureFormat* f = stream.Formats()->Items(i);
    if (f->SampleRate() == 44100 && f->SampleBits() == 16 && f->ChannelCount() == 2) stream.SetFormatIndex(i);
  }
  stream.BeginCapture();
  ASSERT_TRUE(ServeUntil([&] { return stream.AvailableBytes() > 0; })) << "no sound";
  std::vector<uint8_t> half(88200, 0xAA), quarter(44100, 0xAA);  // of a second of sound

  const TProcessTimes before;
  const auto t0 = Clock::now();
  const int32_t mainRead = stream.Read(half.data(), static_cast<int32_t>(half.size()));
  const double mainMs = Milliseconds(Clock::now() - t0), busyMs = Milliseconds(before.BusySince());
  double otherMs = 0;
  int32_t otherRead = 0;
  std::thread([&] {
    const auto t1 = Clock::now();
    otherRead = stream.Read(quarter.data(), static_cast<int32_t>(quarter.size()));
    otherMs = Milliseconds(Clock::now() - t1);
  }).join();
  stream.EndCapture();

  std::printf("main thread read %d bytes in %.1f ms (the process worked or waited for a processor %.1f ms "
              "meanwhile), another thread %d in %.1f ms\n", mainRead, mainMs, busyMs, otherRead, otherMs);
  EXPECT_LT(mainMs - busyMs, 100);
  ASSERT_GT(mainRead, 0) << "the main thread waited and got nothing";
  ASSERT_LT(mainRead, 88200 / 2) << "half a second of sound in a tenth of a second";
  EXPECT_EQ(mainRead % 4, 0) << "whole frames";
  const auto tone = [](auto from, auto to) { return std::count(from, to, uint8_t{0}) < (to - from) / 10; };
  EXPECT_TRUE(tone(half.begin(), half.begin() + mainRead)) << "what the main thread read is the tone";
  EXPECT_TRUE(std::all_of(half.begin() + mainRead, half.end(), [](uint8_t b) { return b == 0xAA; }))
      << "the rest is not written";
  EXPECT_GT(otherMs, 150);
  EXPECT_EQ(otherRead, 44100);
  EXPECT_TRUE(tone(quarter.begin(), quarter.end())) << "another thread's read is the tone";
}

using DemoSource = RealCapture;

// Over a whole cycle of the demo's tone, the main frequency holds each step
// for most of its two seconds, in the order played.
TEST_F(DemoSource, StepsThroughItsFrequencies) {
  TdspSoundCaptureStream stream;
  TSpectrumRecorder recorder;
  stream.SetOnData(TdspCaptureDataEvent::Bind(&recorder, &TSpectrumRecorder::CaptureData));
  stream.Start();
  ServeFor(9000ms);
  stream.Stop();
  ASSERT_TRUE(Reports.empty()) << Reports.front();

  // How long a run holds is read from the deliveries' times, not counted in
  // deliveries: a busy main thread polls less often, with larger blocks.
  struct Run {
    int32_t Bin;
    Clock::duration Held;  // from the run's first delivery to its last
  };
  std::vector<Run> held;  // runs of one peak bin lasting about a second or more
  const auto& deliveries = recorder.Deliveries;
  size_t start = 0;
  for (size_t i = 0; i < deliveries.size(); ++i) {
    const int32_t bin = deliveries[i].PeakBin[0];
    if (i == 0 || bin != deliveries[i - 1].PeakBin[0]) start = i;
    const size_t length = i - start + 1;
    if (length == 45) held.push_back({bin, {}});
    if (length >= 45) held.back().Held = deliveries[i].At - deliveries[start].At;
  }
  const int32_t steps[] = {10, 23, 58, 116};  // 430.7, 990.5, 2497.9, 4995.7 Hz
  ASSERT_GE(held.size(), 4u);
  const auto first = std::find(std::begin(steps), std::end(steps), held[0].Bin);
  ASSERT_NE(first, std::end(steps)) << "bin " << held[0].Bin;
  for (size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "held step " << i);
    EXPECT_EQ(held[i].Bin, steps[(first - std::begin(steps) + i) % 4]);
    if (i > 0 && i + 1 < held.size()) {
      EXPECT_GE(held[i].Held, 1600ms);  // of 2 s
    }
  }
}

TEST(NoServer, TheConstructorRaisesTheCaptureLayersMessage) {
  if (MachineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  try {
    TdspSoundCaptureStream stream;
    FAIL() << "a stream was made without a device";
  } catch (const ESoundCaptureStreamError& e) {
    EXPECT_STREQ(e.what(), "DirectSoundCapture cannot be initialized");
  }
}

}  // namespace
