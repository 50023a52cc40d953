// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch estimator on sound as the capture stream delivers it (blocks of
// 880 to 945 samples, 16-bit, 44100 Hz, channel 0), against each goal:
// synthetic harmonic sounds of exactly known fundamental, the instrument
// notes bench/pitch-corpus renders, sounds that must read a dash; then its
// time per block, and the tone estimator's and both together (sharing one
// TdspFrames, as the window runs them), beside the stereo spectrum job in
// the same run.
//
//   dspPitchBench [--corpus=DIR] [--readings=DIR] [--timings] [benchmark options]
//
// --timings skips the figures and only times.
// --corpus is where bench/pitch-corpus wrote the notes (build/pitch-corpus
// by default); --readings writes each note's readings against time there
// (NAME.pelorin.tsv: seconds, Hz or nothing) for bench/pitch-peers to draw.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/PitchCorpus.h"
#include "dsp/dspFFT.h"
#include "dsp/dspFrames.h"
#include "dsp/dspPitch.h"
#include "dsp/dspTone.h"

namespace {

// The callers pass a plain comparison with the goal. A figure that came out as NaN fails such a
// comparison, so it is reported as MISSED, not as met.
const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// One estimator lives for the whole case and keeps its state from block to block, so the callback
// must see the blocks in order. Each call builds a new estimator, so no case is influenced by the
// one before it.
TPitchScore ScorePitch(const TPitchCase& c, FILE* readings = nullptr) {
  TdspPitchEstimator pitch(44100, PitchSignal::FullScale);
  int64_t at = 0;
  // The whole frame of the fundamental read, for a synthetic sound.
  const double truth = c.Truth(0);
  // A fundamental below LongBelow is judged with the longer span. A NaN truth, a sound with no
  // fundamental at its start, takes the ordinary frame.
  const int32_t frame = !std::isnan(truth) && truth < TdspPitchEstimator::LongBelow ? TdspPitchEstimator::LongSpan
                                                                                    : TdspPitchEstimator::FrameSize;
  return Score(c, frame, 7, [&](const float* b, int32_t n) {
    pitch.Process(b, n);
    // Counted before the line is written, so each time is that of the block's end: a first block
    // of 900 samples is stamped 900 / 44100 = 0.0204 s. A block with no pitch still gets a line,
    // holding the time alone, which keeps the gap visible in the file.
    at += n;
    if (readings) {
      if (pitch.HasPitch())
        std::fprintf(readings, "%.4f %.4f\n", at / 44100.0, pitch.Frequency());
      else
        std::fprintf(readings, "%.4f\n", at / 44100.0);
    }
    return TReading{pitch.Frequency(), double(pitch.Delay())};
  });
}

void ReportSynthetic() {
  std::printf("Synthetic harmonic sounds, %d s each, scored once the estimator's frame has arrived\n", SyntheticSeconds);
  std::printf("%-26s %7s %11s %11s %7s\n", "sound", "read %", "|err| med c", "|err| p90 c", "octave");
  int32_t scored = 0, read = 0, octaves = 0;
  double worstShare = 1;
  std::vector<double> all;
  for (const TPitchCase& c : SyntheticCases()) {
    const TPitchScore s = ScorePitch(c);
    // The errors are signed. Percentiles taken over them directly would let sharp and flat
    // readings cancel, so the magnitudes are ranked instead.
    std::vector<double> abs;
    for (double e : s.Errors) abs.push_back(std::abs(e));
    std::printf("%-26s %7.1f %11.4f %11.4f %7d\n", c.Name.c_str(), 100 * s.Share(), Percentile(abs, 0.5),
                Percentile(abs, 0.9), s.Octaves);
    scored += s.Scored;
    read += s.Read;
    octaves += s.Octaves;
    worstShare = std::min(worstShare, s.Share());
    all.insert(all.end(), abs.begin(), abs.end());
  }
  // Pooled over blocks, not averaged over sounds: 90 of 100 blocks in one sound and 300 of 300 in
  // another give 390 / 400 = 97.5 %, where the mean of the two shares would be 95 %. A single bad
  // sound can hide in that, which is why worstShare is kept beside it.
  const double share = double(read) / scored, median = Percentile(all, 0.5), octaveShare = double(octaves) / scored;
  std::printf("all: read %.2f %% of %d blocks (goal 98: %s; worst sound %.1f %%), median |error| %.4f cents "
              "(goal 0.1: %s), octave errors %.2f %% (goal 0.5: %s)\n\n",
              100 * share, scored, Verdict(share >= 0.98), 100 * worstShare, median, Verdict(median <= 0.1),
              100 * octaveShare, Verdict(octaveShare <= 0.005));
}

void ReportNotes(const std::string& dir, const std::string& readings) {
  const std::vector<TPitchCase> notes = NoteCases(dir);
  // Missing notes are no failure: the hint is printed and the remaining reports and timings still
  // run.
  if (notes.empty()) {
    std::printf("No instrument notes in %s: run bench/pitch-corpus first\n\n", dir.c_str());
    return;
  }
  std::printf("Instrument notes (%s), sustained blocks: 150 ms after the start to the end, within 30 dB of the loudest\n",
              dir.c_str());
  std::printf("%-14s %9s %7s %10s %10s %10s %8s %6s %8s\n", "note", "nominal", "read %", "median", "p10", "p90",
              "p10-90 c", "gross", "latency");
  double worst = 1;
  int32_t gross = 0, octaves = 0;
  for (const TPitchCase& c : notes) {
    FILE* out = nullptr;
    // The directory has to exist already, since fopen does not create it. When the open fails, out
    // stays null and the note is scored as usual without a readings file.
    if (!readings.empty()) out = std::fopen((readings + "/" + c.Name + ".pelorin.tsv").c_str(), "w");
    const TPitchScore s = ScorePitch(c, out);
    if (out) std::fclose(out);
    const double p10 = Percentile(s.Readings, 0.1), p90 = Percentile(s.Readings, 0.9);
    std::printf("%-14s %9.3f %7.1f %10.3f %10.3f %10.3f %8.2f %6d %6.0f ms\n", c.Name.c_str(), c.Truth(0), 100 * s.Share(),
                Percentile(s.Readings, 0.5), p10, p90, Cents(p90, p10), s.Gross, s.Latency);
    worst = std::min(worst, s.Share());
    gross += s.Gross;
    octaves += s.Octaves;
  }
  std::printf("worst note read on %.1f %% of its sustained blocks (goal 95: %s); octave errors: %d (goal 0: %s); "
              "readings more than 50 cents off the equal-tempered note: %d\n\n",
              100 * worst, Verdict(worst >= 0.95), octaves, Verdict(octaves == 0), gross);
}

// Here a block that was read counts against the estimator, the reverse of the other two reports,
// so even one number in one sound makes the verdict MISSED.
void ReportDashes() {
  std::printf("Sounds with no pitch: blocks read as a number (goal 0)\n");
  int32_t numbers = 0;
  for (const TPitchCase& c : DashCases()) {
    const TPitchScore s = ScorePitch(c);
    std::printf("  %-24s %d of %d\n", c.Name.c_str(), s.Read, s.Scored);
    numbers += s.Read;
  }
  std::printf("%s\n\n", Verdict(numbers == 0));
}

// Timing: three seconds of a sound cut into the capture's block sizes,
// replayed in a loop.
struct Blocks {
  std::vector<float> Samples;
  std::vector<int32_t> Sizes;
  explicit Blocks(const TPitchCase& c) : Samples(c.Samples) {
    // Only the lengths are kept. The samples are already held in one contiguous copy, and Run
    // finds each block by adding up the sizes before it.
    Feed(c, 5, [&](const float*, int32_t n, int64_t) { Sizes.push_back(n); });
  }
};

template <class TProcess>
void Run(benchmark::State& state, const TPitchCase& c, TProcess&& Process) {
  const Blocks blocks(c);
  // b is the block's index and at its first sample. They must advance and wrap together, or a
  // block would be read from the wrong place.
  std::size_t b = 0, at = 0;
  for (auto _ : state) {
    const int32_t n = blocks.Sizes[b];
    Process(blocks.Samples.data() + at, n);
    benchmark::ClobberMemory();
    at += static_cast<std::size_t>(n);
    // With sizes 900, 920 and 880, at goes 0, 900, 1820 and then back to 0. The estimator is not
    // reset at the wrap, so it goes on working on full history. One iteration is one block, which
    // makes the reported time a time per block.
    if (++b == blocks.Sizes.size()) b = at = 0;
  }
}

TPitchCase Sound(const char* name) {
  const std::string s = name;
  if (s == "noise") return Synthetic("noise", {}, TPitchCase::ckDash, 1, -20);
  // Any name other than "noise" and "low" gives 110 Hz, "110" included.
  const double f = s == "low" ? 27.5 : 110.0;
  return Synthetic(name, {{f}}, TPitchCase::ckSynthetic, 1);
}

void BM_Pitch(benchmark::State& state, const char* sound) {
  TdspPitchEstimator pitch(44100, PitchSignal::FullScale);
  Run(state, Sound(sound), [&](const float* b, int32_t n) { pitch.Process(b, n); });
}
void BM_ToneAndPitch(benchmark::State& state, const char* sound) {
  TdspFrames frames;
  TdspPitchEstimator pitch(44100, PitchSignal::FullScale);
  TdspToneEstimator tone(44100, PitchSignal::FullScale);
  Run(state, Sound(sound), [&](const float* b, int32_t n) {
    // The shared frames must take in the block before either estimator looks at them. Both then
    // use Estimate in place of Process, so the samples are gathered once for the two.
    frames.Process(b, n);
    tone.Estimate(frames);
    pitch.Estimate(frames);
  });
}
void BM_Tone(benchmark::State& state, const char* sound) {
  TdspToneEstimator tone(44100, PitchSignal::FullScale);
  Run(state, Sound(sound), [&](const float* b, int32_t n) { tone.Process(b, n); });
}
void Fastest(benchmark::internal::Benchmark* b) {
  // The name "min" is what RatioReporter looks for among the aggregates; change both together.
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK_CAPTURE(BM_Pitch, Sawtooth110, "110")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_Pitch, Sawtooth27, "low")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_Pitch, Noise, "noise")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_Tone, Sawtooth110, "110")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_Tone, Noise, "noise")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_ToneAndPitch, Sawtooth110, "110")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_ToneAndPitch, Sawtooth27, "low")->Apply(Fastest);
BENCHMARK_CAPTURE(BM_ToneAndPitch, Noise, "noise")->Apply(Fastest);

// The window's spectrum job for one stereo block, the anchor.
void BM_SpectrumJobStereo(benchmark::State& state) {
  std::vector<float> left(900), right(900);
  PitchSignal({PitchSignal::Voice{110.0}}).Fill(left.data(), 900);
  PitchSignal({PitchSignal::Voice{330.0}}).Fill(right.data(), 900);
  for (auto _ : state)
    for (const std::vector<float>* channel : {&left, &right}) {
      // Built inside the timed loop on purpose of the comparison: creating and freeing a transform
      // for each channel is part of the job's cost.
      TdspFFT fft(nullptr);
      fft.SetBufferSize(1024);
      std::copy(channel->begin(), channel->end(), fft.RealIn());
      fft.Process();
      fft.ComputeMagnitudes();
      benchmark::DoNotOptimize(fft.RealOut());
    }
}
BENCHMARK(BM_SpectrumJobStereo)->Apply(Fastest);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "min") {
        // The benchmarks here set no time unit, so the library's default of nanoseconds applies:
        // 25000 becomes 25 us.
        const double us = r.GetAdjustedCPUTime() / 1000.0;
        // For a captured benchmark the function name already holds the case and the arguments are
        // empty, giving keys such as "BM_Pitch/Sawtooth110/". The trailing slash is why Finalize
        // matches by prefix.
        auto [at, added] = FMicroseconds.try_emplace(r.run_name.function_name + "/" + r.run_name.args, us);
        // Repetitions share a key, and the smallest time wins.
        if (!added) at->second = std::min(at->second, us);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double job = 0;
    // The anchor is found in a pass of its own before any ratio is printed. If a filter left it
    // out, job stays 0 and the next loop prints nothing, which also avoids dividing by zero.
    for (auto& [name, us] : FMicroseconds)
      if (name.rfind("BM_SpectrumJobStereo", 0) == 0) job = us;
    for (auto& [name, us] : FMicroseconds) {
      if (name.rfind("BM_ToneAndPitch", 0) != 0 || job == 0) continue;
      std::printf("%s: %.2f us per block (goal 30: %s) = %.2f x the stereo spectrum job (%.2f us)\n", name.c_str(), us,
                  Verdict(us <= 30.0), us / job, job);
    }
  }

private:
  std::map<std::string, double> FMicroseconds;
};

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = "build/pitch-corpus", readings;
  bool timings = false;
  std::vector<char*> rest;
  // Starts at 0 so that the program's name stays first in rest, where the library expects it. The
  // program's own options are held back, because the check below would reject them as
  // unrecognized.
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--timings")) timings = true;
    else if (!std::strncmp(argv[i], "--corpus=", 9)) corpus = argv[i] + 9;
    else if (!std::strncmp(argv[i], "--readings=", 11)) readings = argv[i] + 11;
    else rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  // Initialize removes the options it knows and lowers count, so whatever remains after the
  // program's name is a mistake and ends the run before the lengthy reports begin.
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  if (!timings) {
    ReportSynthetic();
    ReportNotes(corpus, readings);
    ReportDashes();
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
