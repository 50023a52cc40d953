// TdspFFT against FFTW (complex, measured plan) and KissFFT (complex and real)
// on the same random block, at the spectrum job's size and two larger ones;
// beside them the plain extended-precision evaluation the tests compare with,
// and the spectrum job's whole round: create, size, fill, transform, free.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "dsp/dspFFT.h"
#include "tests/dsp/dspFFTReference.h"

namespace {

std::vector<float> Signal(int n) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& v : x) v = u(rng);
  return x;
}

void Args(benchmark::internal::Benchmark* b) { b->Arg(1024)->Arg(4096)->Arg(32768); }

// The transform alone or followed by the magnitudes, on one filled instance.
template <bool WithMagnitudes>
void TransformLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TdspFFT fft(nullptr);
  fft.SetBufferSize(n);
  const std::vector<float> x = Signal(n);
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
BENCHMARK(BM_SpectrumJob);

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
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_FFTWComplex)->Apply(Args);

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

}  // namespace
