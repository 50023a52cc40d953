// SPDX-License-Identifier: GPL-3.0-or-later
// TdspFFT against FFTW (complex, measured plan) and KissFFT (complex and real)
// on the same random block, at the spectrum job's size and two larger ones;
// beside them the plain extended-precision evaluation the tests compare with,
// and the spectrum job's whole round: create, size, fill, transform, free.
// The estimators' real transform, TdspRealFFT, against the real transforms
// of FFTW and KissFFT at the same sizes.
// The repetitions of all of them are interleaved, and the table at the end
// sets each figure against its anchors from the same run.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/dspFFT.h"
#include "dsp/dspFFTKernels.h"
#include "dsp/dspRealFFT.h"
#include "tests/dsp/dspFFTReference.h"

namespace {

constexpr int Sizes[] = {1024, 4096, 32768};

std::vector<float> Signal(int n) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = u(rng);
  return x;
}

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Args(benchmark::internal::Benchmark* b) {
  for (const int n : Sizes) b->Arg(n);
  b->ComputeStatistics("min", Fastest);
}

// Faint noise as the converter gives it, a few 16-bit steps either way: the
// sound of an idle input, on which many products of a butterfly land
// exactly halfway between two singles.
std::vector<float> FaintNoise(int n) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> steps(-3, 3);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = static_cast<float>(steps(rng)) / 65536;
  return x;
}

// The transform alone or followed by the magnitudes, on one filled instance.
template <bool WithMagnitudes, std::vector<float> (*Fill)(int) = Signal>
void TransformLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TdspFFT fft(nullptr);
  fft.SetBufferSize(n);
  const std::vector<float> x = Fill(n);
  std::copy(x.begin(), x.end(), fft.RealIn());
  for (auto _ : state) {
    fft.Process();
    if constexpr (WithMagnitudes) fft.ComputeMagnitudes();
    benchmark::DoNotOptimize(fft.RealOut());
    benchmark::ClobberMemory();
  }
}

void BM_dspFFT(benchmark::State& state) { TransformLoop<true>(state); }
BENCHMARK(BM_dspFFT)->Apply(Args);

void BM_dspFFTProcessOnly(benchmark::State& state) { TransformLoop<false>(state); }
BENCHMARK(BM_dspFFTProcessOnly)->Apply(Args);

void BM_dspFFTFaintNoise(benchmark::State& state) { TransformLoop<true, FaintNoise>(state); }
BENCHMARK(BM_dspFFTFaintNoise)->Apply(Args);

// Transform and magnitudes of 1024 points by the loops of each instruction
// set this processor runs (the component takes the first), on both signals.
template <std::vector<float> (*Fill)(int)>
void KernelsLoop(benchmark::State& state) {
  const auto& kernels = FFTKernels()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kernels.Name);
  constexpr int N = 1024;
  const TdspFFTTables& tables = FFTTables(10);
  const std::vector<float> x = Fill(N), zero(N, 0.0f);
  std::vector<float> re(N), im(N);
  for (auto _ : state) {
    kernels.Transform(x.data(), zero.data(), tables.BitReverse.get(), tables.Twiddles.get(), 10,
                      re.data(), im.data());
    kernels.Magnitudes(re.data(), im.data(), N / 2, 2.0f / N);
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
}
void EverySet(benchmark::internal::Benchmark* b) {
  for (std::size_t set = 0; set < FFTKernels().size(); ++set) b->Arg(static_cast<int64_t>(set));
  b->ComputeStatistics("min", Fastest);
}
void BM_dspFFTKernels(benchmark::State& state) { KernelsLoop<Signal>(state); }
BENCHMARK(BM_dspFFTKernels)->Apply(EverySet);
void BM_dspFFTKernelsFaintNoise(benchmark::State& state) { KernelsLoop<FaintNoise>(state); }
BENCHMARK(BM_dspFFTKernelsFaintNoise)->Apply(EverySet);

void BM_dspRealFFT(benchmark::State& state) {
  const TdspRealFFT fft(std::countr_zero(static_cast<unsigned>(state.range(0))));
  const std::vector<float> x = Signal(fft.Size());
  std::vector<float> re(static_cast<std::size_t>(fft.Bins())), im(re.size());
  for (auto _ : state) {
    fft.Process(x.data(), nullptr, re.data(), im.data(), nullptr);
    benchmark::DoNotOptimize(re.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_dspRealFFT)->Apply(Args);

void BM_SpectrumJob(benchmark::State& state) {
  const std::vector<float> x = Signal(1024);
  for (auto _ : state) {
    TdspFFT fft(nullptr);
    fft.SetBufferSize(1024);
    std::copy(x.begin(), x.end(), fft.RealIn());
    fft.Process();
    fft.ComputeMagnitudes();
    benchmark::DoNotOptimize(fft.RealOut());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SpectrumJob)->ComputeStatistics("min", Fastest);

void BM_ExtendedReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ReferenceSpectrum ref(std::countr_zero(static_cast<unsigned>(n)));
  const std::vector<float> x = Signal(n);
  const std::vector<float> zero(static_cast<std::size_t>(n), 0.0f);
  for (auto _ : state) {
    ref.Transform(x.data(), zero.data());
    ref.Magnitudes();
    benchmark::DoNotOptimize(ref.Real().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExtendedReference)->Apply(Args);

// Runs FFTW's plan until the state stops, then frees it and its buffers.
void RunPlan(benchmark::State& state, fftwf_plan plan, void* in, void* out) {
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

void BM_FFTWComplex(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto* in = fftwf_alloc_complex(static_cast<std::size_t>(n));
  auto* out = fftwf_alloc_complex(static_cast<std::size_t>(n));
  fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<float> x = Signal(n);
  for (int i = 0; i < n; ++i) {
    in[i][0] = x[static_cast<std::size_t>(i)];
    in[i][1] = 0.0f;
  }
  RunPlan(state, plan, in, out);
}
BENCHMARK(BM_FFTWComplex)->Apply(Args);

void BM_FFTWReal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
  auto* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const std::vector<float> x = Signal(n);
  std::copy(x.begin(), x.end(), in);
  RunPlan(state, plan, in, out);
}
BENCHMARK(BM_FFTWReal)->Apply(Args);

void BM_KissComplex(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
  const std::vector<float> x = Signal(n);
  std::vector<kiss_fft_cpx> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = {x[i], 0.0f};
  for (auto _ : state) {
    kiss_fft(cfg, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  kiss_fft_free(cfg);
}
BENCHMARK(BM_KissComplex)->Apply(Args);

void BM_KissReal(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  const std::vector<float> x = Signal(n);
  std::vector<kiss_fft_cpx> out(static_cast<std::size_t>(n / 2 + 1));
  for (auto _ : state) {
    kiss_fftr(cfg, x.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  kiss_fft_free(cfg);
}
BENCHMARK(BM_KissReal)->Apply(Args);

// Console output, then each figure against its anchors: for each benchmark
// the CPU time of its fastest repetition.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "min") {
        const double us = r.GetAdjustedCPUTime() / 1000.0;
        auto [at, added] = FMicroseconds.try_emplace(r.run_name.str(), us);
        if (!added) at->second = std::min(at->second, us);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nFFT figures (%s kernels), CPU time of the fastest repetition, anchors from this run\n",
                FFTKernels().front().Name);
    std::printf("%-6s %-24s %10s %16s %7s %16s %7s\n", "size", "figure", "Pelorin", "FFTW3f complex",
                "ratio", "KissFFT complex", "ratio");
    for (const int n : Sizes) {
      const double fftw = Time("BM_FFTWComplex", n);
      const double kiss = Time("BM_KissComplex", n);
      const std::pair<const char*, double> figures[] = {
          {"transform + magnitudes", Time("BM_dspFFT", n)},
          {"transform", Time("BM_dspFFTProcessOnly", n)},
          {"the same, faint noise", Time("BM_dspFFTFaintNoise", n)},
      };
      for (const auto& [figure, us] : figures) {
        if (us == 0 || fftw == 0 || kiss == 0) continue;
        std::printf("%-6d %-24s %7.2f us %13.2f us %7.2f %13.2f us %7.2f\n", n, figure, us, fftw,
                    us / fftw, kiss, us / kiss);
      }
    }
    std::printf("%-6s %-24s %10s %16s %7s %16s %7s\n", "size", "figure", "Pelorin", "FFTW3f real",
                "ratio", "KissFFT real", "ratio");
    for (const int n : Sizes) {
      const double us = Time("BM_dspRealFFT", n), fftw = Time("BM_FFTWReal", n), kiss = Time("BM_KissReal", n);
      if (us == 0 || fftw == 0 || kiss == 0) continue;
      std::printf("%-6d %-24s %7.2f us %13.2f us %7.2f %13.2f us %7.2f\n", n, "real transform", us, fftw,
                  us / fftw, kiss, us / kiss);
    }
    std::printf("%-6s %-24s %10s %16s %7s %16s %7s\n", "size", "transform + magnitudes", "Pelorin",
                "FFTW3f complex", "ratio", "faint noise", "ratio");
    for (std::size_t set = 0; set < FFTKernels().size(); ++set) {
      const double fftw = Time("BM_FFTWComplex", 1024);
      const double us = Time("BM_dspFFTKernels", static_cast<int>(set));
      const double faint = Time("BM_dspFFTKernelsFaintNoise", static_cast<int>(set));
      if (us == 0 || fftw == 0 || faint == 0) continue;
      char figure[64];
      std::snprintf(figure, sizeof figure, "%s loops", FFTKernels()[set].Name);
      std::printf("%-6d %-24s %7.2f us %13.2f us %7.2f %13.2f us %7.2f\n", 1024, figure, us, fftw, us / fftw,
                  faint, faint / fftw);
    }
    const double job = Time("BM_SpectrumJob");
    const double own = Time("BM_dspFFT", 1024);
    if (job != 0 && own != 0) {
      std::printf("spectrum job (create, size, fill, transform, free): %.2f us = %.2f x its own "
                  "transform + magnitudes (%.2f us)\n",
                  job, job / own, own);
    }
  }

private:
  // The benchmark's time, or 0 when it did not run; no argument for one without.
  double Time(const char* name, int argument = -1) const {
    char key[64];
    if (argument >= 0)
      std::snprintf(key, sizeof key, "%s/%d", name, argument);
    else
      std::snprintf(key, sizeof key, "%s", name);
    const auto at = FMicroseconds.find(key);
    return at == FMicroseconds.end() ? 0.0 : at->second;
  }

  std::map<std::string, double> FMicroseconds;
};

}  // namespace

// Interleaved repetitions unless the command line says otherwise: the
// machine's speed drifts, and each figure is compared with its anchors.
int main(int argc, char** argv) {
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=12";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char minTime[] = "--benchmark_min_time=0.1";
  args.insert(args.end(), {repetitions, interleaving, aggregates, minTime});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
