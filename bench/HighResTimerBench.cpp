// SPDX-License-Identifier: GPL-3.0-or-later
// What a timed interval costs (MarkStart + MarkStop + ElapsedMicroseconds)
// with each counter, and how far ElapsedMicroseconds strays from the
// monotonic clock over 1 s and 10 s after the calibration at creation.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include "platform/windows/Events.h"
#include "timing/HighResTimer.h"

namespace {

THighResTimer& Timer() {
  static THighResTimer timer(nullptr);
  return timer;
}

void Interval(benchmark::State& state, bool useTSC) {
  THighResTimer& timer = Timer();
  if (useTSC && !timer.TSC()) {
    state.SkipWithError("no time-stamp counter");
    return;
  }
  timer.SetUseTSC(useTSC);
  for (auto _ : state) {
    timer.MarkStart();
    timer.MarkStop();
    benchmark::DoNotOptimize(timer.ElapsedMicroseconds());
  }
}

void BM_IntervalTimeStampCounter(benchmark::State& state) { Interval(state, true); }
void BM_IntervalPerformanceCounter(benchmark::State& state) { Interval(state, false); }
BENCHMARK(BM_IntervalTimeStampCounter);
BENCHMARK(BM_IntervalPerformanceCounter);

double MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Each repetition creates (and so calibrates) a timer of its own.
void BM_ErrorAgainstMonotonicClock(benchmark::State& state) {
  uint32_t ms = static_cast<uint32_t>(state.range(0));
  double errorPercent = 0;
  double countSpeed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    THighResTimer timer(nullptr);
    state.ResumeTiming();
    double before = MonotonicMicroseconds();
    timer.MarkStart();
    Sleep(ms);
    timer.MarkStop();
    double after = MonotonicMicroseconds();
    double reference = after - before;
    errorPercent = std::fabs(timer.ElapsedMicroseconds() - reference) / reference * 100.0;
    countSpeed = timer.CountSpeed();
  }
  state.counters["error_pct"] = errorPercent;
  state.counters["counts_per_us"] = countSpeed;
}
BENCHMARK(BM_ErrorAgainstMonotonicClock)
    ->Arg(1000)->Arg(10000)
    ->Iterations(1)->Repetitions(5)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
