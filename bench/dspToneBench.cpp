// SPDX-License-Identifier: GPL-3.0-or-later
// The tone estimator on sound as the capture stream delivers it (blocks of
// 880 to 945 samples, 16-bit, 44100 Hz): first its accuracy against each
// goal, then its time per block beside today's spectrum job for a stereo
// block and FFTW's real transform of the same frame size, in the same run.
//
//   dspToneBench [--curve=FILE] [benchmark options, e.g. --benchmark_repetitions=9]
//
// --curve writes the root-mean-square error against frequency (the strongest
// bin of the spectrum job, the estimate on a clean tone, the estimate at
// 10 dB signal-to-noise) for bench/tone-figures to draw.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/dspFFT.h"
#include "dsp/dspTone.h"
#include "tests/dsp/ToneSignal.h"

namespace {

constexpr int32_t FiveSeconds = 5 * 44100;
constexpr int32_t SpectrumPoints = 1024;
constexpr double BinWidth = ToneSignal::SampleRate / TdspToneEstimator::FrameSize;
constexpr double CleanLevel = -20.0;  // dB re full scale
constexpr double GlideTolerance = 2.0;  // Hz

struct Errors {
  double Mean = 0, Sd = 0, Worst = 0;
  int32_t Numbers = 0, Dashes = 0;
  int32_t Within = 0;  // readings within GlideTolerance
  double Rms() const { return std::sqrt(Mean * Mean + Sd * Sd); }
};

// Strongest bin of a 1024-point transform of the block's first samples, as
// the window's spectrum job and its label read it.
double StrongestBin(TdspFFT& fft, const float* block, int32_t count) {
  std::fill_n(fft.RealIn(), SpectrumPoints, 0.0f);
  std::fill_n(fft.ImagIn(), SpectrumPoints, 0.0f);
  std::copy_n(block, std::min(count, SpectrumPoints), fft.RealIn());
  fft.Process();
  fft.ComputeMagnitudes();
  const float* m = fft.RealOut();
  return static_cast<double>(std::max_element(m, m + fft.HalfSize()) - m) * ToneSignal::SampleRate /
         SpectrumPoints;
}

// Seconds of blocks; every estimate after the first whole frame counts,
// against the truth at the centre of its frame (a sample index). With Bins
// set, the strongest bin of each block is scored instead.
Errors Score(ToneSignal signal, const std::function<double(double)>& truth, unsigned seed, bool Bins = false,
             int32_t Samples = FiveSeconds) {
  TdspToneEstimator tone(ToneSignal::SampleRate, ToneSignal::FullScale);
  TdspFFT fft(nullptr);
  fft.SetBufferSize(SpectrumPoints);
  std::mt19937 sizes(seed);
  std::vector<float> block(ToneSignal::MaxBlock);
  double sum = 0, sum2 = 0;
  Errors e;
  for (int32_t received = 0; received < Samples;) {
    const int32_t n = ToneSignal::BlockSize(sizes);
    signal.Fill(block.data(), n);
    tone.Process(block.data(), n);
    received += n;
    if (received < TdspToneEstimator::FrameSize) continue;
    double value = tone.Frequency();
    if (Bins) value = StrongestBin(fft, block.data(), n);
    if (std::isnan(value)) {
      ++e.Dashes;
      continue;
    }
    const double error = value - truth(received - TdspToneEstimator::FrameSize / 2);
    e.Within += std::abs(error) <= GlideTolerance;
    sum += error;
    sum2 += error * error;
    e.Worst = std::max(e.Worst, std::abs(error));
    ++e.Numbers;
  }
  if (e.Numbers > 0) {
    e.Mean = sum / e.Numbers;
    e.Sd = std::sqrt(std::max(0.0, sum2 / e.Numbers - e.Mean * e.Mean));
  }
  return e;
}
Errors Score(ToneSignal signal, double truth, unsigned seed, bool Bins = false) {
  return Score(std::move(signal), [truth](double) { return truth; }, seed, Bins);
}

// 24 frequencies from 50 Hz to 15 kHz, evenly spread on a log scale, moved
// in turn onto a bin, half-way between bins and left where they fall.
std::vector<double> GoalFrequencies() {
  std::vector<double> f;
  for (int i = 0; i < 24; ++i) {
    const double x = 50.0 * std::pow(15000.0 / 50.0, i / 23.0);
    if (i % 3 == 0) f.push_back(std::round(x / BinWidth) * BinWidth);
    if (i % 3 == 1) f.push_back((std::floor(x / BinWidth) + 0.5) * BinWidth);
    if (i % 3 == 2) f.push_back(x);
  }
  return f;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void ReportTones() {
  std::printf("Tone at %.0f dBFS, clean and at 10 dB SNR; error of the estimate over 5 s of blocks (Hz)\n",
              CleanLevel);
  std::printf("%10s %10s %10s %10s %10s %8s\n", "f (Hz)", "mean", "sd", "mean 10dB", "sd 10dB", "dashes");
  double cleanMean = 0, cleanSd = 0, noisySd = 0;
  int32_t dashes = 0;
  unsigned seed = 1;
  for (double f : GoalFrequencies()) {
    const Errors clean = Score(ToneSignal({{f, CleanLevel}}, seed), f, seed);
    ++seed;
    const Errors noisy = Score(ToneSignal({{f, CleanLevel}}, seed).WithNoise(10.0), f, seed);
    ++seed;
    std::printf("%10.3f %10.5f %10.5f %10.4f %10.4f %8d\n", f, clean.Mean, clean.Sd, noisy.Mean, noisy.Sd,
                clean.Dashes + noisy.Dashes);
    cleanMean = std::max(cleanMean, std::abs(clean.Mean));
    cleanSd = std::max(cleanSd, clean.Sd);
    noisySd = std::max(noisySd, noisy.Sd);
    dashes += clean.Dashes + noisy.Dashes;
  }
  std::printf("clean: largest |mean error| %.5f Hz (goal 0.05: %s), largest sd %.5f Hz (goal 0.05: %s)\n",
              cleanMean, Verdict(cleanMean <= 0.05), cleanSd, Verdict(cleanSd <= 0.05));
  std::printf("10 dB SNR: largest sd %.4f Hz (goal 0.5: %s); blocks without a reading: %d\n\n", noisySd,
              Verdict(noisySd <= 0.5), dashes);
}

void ReportTwoTones() {
  std::printf("Two tones, the weaker 20 dB below: worst error on the stronger over 5 s (Hz)\n");
  const std::pair<double, double> pairs[] = {{440, 880},  {880, 440},   {1000, 1100}, {1000, 1500},
                                             {3000, 2900}, {5000, 4700}, {12000, 6000}};
  double worst = 0;
  unsigned seed = 100;
  for (auto [strong, weak] : pairs) {
    const Errors e = Score(ToneSignal({{strong, CleanLevel}, {weak, CleanLevel - 20}}, seed), strong, seed);
    ++seed;
    std::printf("  %6.0f Hz beside %6.0f Hz: %.5f (%d dashes)\n", strong, weak, e.Worst, e.Dashes);
    worst = std::max(worst, e.Dashes ? INFINITY : e.Worst);
  }
  std::printf("worst %.5f Hz (goal 0.1: %s)\n\n", worst, Verdict(worst <= 0.1));
}

// The value on show 100 ms after a step from 440 Hz to 1000 Hz is that of
// the last block delivered by then; the step falls anywhere in a block.
void ReportStep() {
  constexpr int32_t After = 4410;  // 100 ms
  double shown = 0, later = 0;
  for (unsigned seed = 1; seed <= 50; ++seed) {
    ToneSignal signal({{440.0, CleanLevel}}, seed);
    TdspToneEstimator tone(ToneSignal::SampleRate, ToneSignal::FullScale);
    std::mt19937 sizes(seed);
    std::vector<float> block(ToneSignal::MaxBlock);
    const int32_t step = 22050 + static_cast<int32_t>(seed * 37 % 945);
    double value = NAN;
    int32_t received = 0;
    while (received < step + After + 10000) {
      const int32_t n = ToneSignal::BlockSize(sizes);
      const int32_t before = std::clamp(step - received, 0, n);
      signal.Fill(block.data(), before);
      if (before < n) signal.SetFrequency(0, 1000.0);
      signal.Fill(block.data() + before, n - before);
      tone.Process(block.data(), n);
      received += n;
      if (received <= step + After) value = tone.Frequency();
      else later = std::max(later, std::isnan(tone.Frequency()) ? INFINITY : std::abs(tone.Frequency() - 1000.0));
    }
    shown = std::max(shown, std::isnan(value) ? INFINITY : std::abs(value - 1000.0));
  }
  std::printf("Step 440 -> 1000 Hz, 50 places of the step: worst error shown 100 ms after it %.5f Hz "
              "(goal 0.1: %s); worst later %.5f Hz\n\n",
              shown, Verdict(shown <= 0.1), later);
}

void ReportNoTone() {
  std::printf("No tone: blocks read as a number over 5 s (goal 0)\n");
  struct Case {
    const char* Name;
    ToneSignal Signal;
  };
  Case cases[] = {{"white noise at -20 dBFS", ToneSignal({}, 1).WithNoiseLevel(-20)},
                  {"white noise at -60 dBFS", ToneSignal({}, 2).WithNoiseLevel(-60)},
                  {"silence", ToneSignal({})},
                  {"offset of 0.1", ToneSignal({}).WithOffset(0.1)},
                  {"offset of -0.3 in noise at -40 dBFS", ToneSignal({}, 3).WithOffset(-0.3).WithNoiseLevel(-40)}};
  int32_t numbers = 0;
  for (Case& c : cases) {
    const Errors e = Score(c.Signal, 0.0, 9);
    std::printf("  %-40s %d of %d\n", c.Name, e.Numbers, e.Numbers + e.Dashes);
    numbers += e.Numbers;
  }
  std::printf("%s\n\n", Verdict(numbers == 0));
}

// Low tones rich in partials (1/n): the strongest line is the fundamental.
void ReportHarmonic() {
  std::printf("Sawtooth at %.0f dBFS (partials 1/n up to Nyquist): the fundamental over 5 s of blocks (Hz)\n",
              CleanLevel);
  int32_t dashes = 0;
  double worst = 0;
  unsigned seed = 200;
  for (double f : {82.407, 110.0}) {
    const Errors e = Score(ToneSignal(ToneSignal::Sawtooth(f, CleanLevel), seed), f, seed);
    ++seed;
    std::printf("  %8.3f Hz: %d of %d blocks read, mean error %.5f, sd %.5f, worst %.5f\n", f, e.Numbers,
                e.Numbers + e.Dashes, e.Mean, e.Sd, e.Worst);
    dashes += e.Dashes;
    worst = std::max(worst, e.Worst);
  }
  std::printf("blocks without a reading: %d (goal 0: %s); worst error %.5f Hz\n\n", dashes, Verdict(dashes == 0),
              worst);
}

// Glides of an octave a second, over two octaves, each reading held against
// the frequency at the centre of its frame.
void ReportGlides() {
  std::printf("Glides of an octave a second over 2 s at %.0f dBFS: blocks within %.0f Hz of the frequency at the "
              "frame's centre\n",
              CleanLevel, GlideTolerance);
  const std::pair<double, double> glides[] = {{100, 1},    {400, 1},  {1600, 1},  {5000, 1},
                                              {20000, -1}, {6000, -1}, {1500, -1}, {440, -1}};
  double worstShare = 1;
  unsigned seed = 300;
  for (auto [from, octaves] : glides) {
    ToneSignal signal({{from, CleanLevel, octaves}}, seed);
    const Errors e = Score(signal, [signal](double at) { return signal.Frequency(0, at); }, seed, false, 2 * 44100);
    ++seed;
    const int32_t blocks = e.Numbers + e.Dashes;
    std::printf("  %6.0f Hz %s: %5.1f %% within, %d dashes, %d further off (worst %.3f Hz)\n", from,
                octaves > 0 ? "up  " : "down", 100.0 * e.Within / blocks, e.Dashes, e.Numbers - e.Within, e.Worst);
    worstShare = std::min(worstShare, double(e.Within) / blocks);
  }
  std::printf("worst glide %.1f %% of its blocks within %.0f Hz (goal 90: %s)\n\n", 100 * worstShare,
              GlideTolerance, Verdict(worstShare >= 0.9));
}

void WriteCurve(const char* path) {
  FILE* out = std::fopen(path, "w");
  if (!out) {
    std::perror(path);
    std::exit(2);
  }
  std::fprintf(out, "# f_Hz rms_strongest_bin rms_clean rms_10dB (Hz)\n");
  unsigned seed = 1000;
  for (int i = 0; i <= 120; ++i) {
    const double f = 20.0 * std::pow(22000.0 / 20.0, i / 120.0);
    const Errors bins = Score(ToneSignal({{f, CleanLevel}}, seed), f, seed, true);
    const Errors clean = Score(ToneSignal({{f, CleanLevel}}, seed + 1), f, seed + 1);
    const Errors noisy = Score(ToneSignal({{f, CleanLevel}}, seed + 2).WithNoise(10.0), f, seed + 2);
    seed += 3;
    std::fprintf(out, "%.3f %.6g %.6g %.6g\n", f, bins.Rms(), clean.Rms(), noisy.Rms());
  }
  std::fclose(out);
}

// Timing: a long stretch of signal cut into the capture's block sizes,
// replayed in a loop.
struct Blocks {
  std::vector<float> Samples;
  std::vector<int32_t> Sizes;
  explicit Blocks(ToneSignal signal) {
    std::mt19937 rng(5);
    for (int32_t total = 0; total < 44100;) Sizes.push_back(ToneSignal::BlockSize(rng)), total += Sizes.back();
    int32_t total = 0;
    for (int32_t n : Sizes) total += n;
    Samples.resize(static_cast<std::size_t>(total));
    signal.Fill(Samples.data(), total);
  }
};

void Estimate(benchmark::State& state, ToneSignal signal) {
  const Blocks blocks(std::move(signal));
  TdspToneEstimator tone(ToneSignal::SampleRate, ToneSignal::FullScale);
  std::size_t b = 0, at = 0;
  for (auto _ : state) {
    const int32_t n = blocks.Sizes[b];
    tone.Process(blocks.Samples.data() + at, n);
    benchmark::DoNotOptimize(tone.Frequency());
    at += static_cast<std::size_t>(n);
    if (++b == blocks.Sizes.size()) b = at = 0;
  }
}
void BM_ToneEstimator_Tone(benchmark::State& state) { Estimate(state, ToneSignal({{1000.0, CleanLevel}})); }
void BM_ToneEstimator_Noise(benchmark::State& state) { Estimate(state, ToneSignal({}).WithNoiseLevel(-20)); }
// With repetitions, the fastest of them as well.
void Fastest(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_ToneEstimator_Tone)->Apply(Fastest);
BENCHMARK(BM_ToneEstimator_Noise)->Apply(Fastest);

// The window's spectrum job for one stereo block: per channel a transform
// object created, sized, filled, run and freed.
void BM_SpectrumJobStereo(benchmark::State& state) {
  std::vector<float> left(900), right(900);
  ToneSignal({{1000.0, CleanLevel}}).Fill(left.data(), 900);
  ToneSignal({{3000.0, CleanLevel}}).Fill(right.data(), 900);
  for (auto _ : state)
    for (const std::vector<float>* channel : {&left, &right}) {
      TdspFFT fft(nullptr);
      fft.SetBufferSize(SpectrumPoints);
      std::copy(channel->begin(), channel->end(), fft.RealIn());
      fft.Process();
      fft.ComputeMagnitudes();
      benchmark::DoNotOptimize(fft.RealOut());
    }
}
BENCHMARK(BM_SpectrumJobStereo)->Apply(Fastest);

// FFTW's real transform of one frame of the estimator's size, planned once.
void BM_FFTWRealFrame(benchmark::State& state) {
  constexpr int n = TdspToneEstimator::FrameSize;
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  ToneSignal({{1000.0, CleanLevel}}).Fill(in, n);
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_FFTWRealFrame)->Apply(Fastest);

// Console output, then the estimator's time against its anchors: for each,
// the CPU time of its fastest repetition.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "min") {
        const double us = r.GetAdjustedCPUTime() / 1000.0;
        auto [at, added] = FMicroseconds.try_emplace(r.run_name.function_name, us);
        if (!added) at->second = std::min(at->second, us);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double job = FMicroseconds["BM_SpectrumJobStereo"], fftw = FMicroseconds["BM_FFTWRealFrame"];
    for (const char* name : {"BM_ToneEstimator_Tone", "BM_ToneEstimator_Noise"}) {
      const double t = FMicroseconds[name];
      if (t == 0 || job == 0 || fftw == 0) continue;
      std::printf("%s: %.2f us per block (goal 20: %s) = %.2f x the stereo spectrum job (%.2f us), "
                  "%.1f x FFTW's real %d-point transform (%.2f us)\n",
                  name, t, Verdict(t <= 20.0), t / job, job, t / fftw, TdspToneEstimator::FrameSize, fftw);
    }
  }

private:
  std::map<std::string, double> FMicroseconds;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--curve=", 8) == 0) {
      WriteCurve(argv[i] + 8);
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ReportTones();
  ReportTwoTones();
  ReportStep();
  ReportNoTone();
  ReportHarmonic();
  ReportGlides();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
