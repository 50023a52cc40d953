// SPDX-License-Identifier: GPL-3.0-or-later
// The capture path on the real module, beside which this program sits.
// Needs a sound input: `bench/figures capture` runs it on a private server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "capture/Soundcard.h"
#include "platform/classes/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TCounter {
  int64_t Deliveries = 0;
  int64_t Samples = 0;
  void CaptureData(int32_t, int32_t SamplesPerChannel, float**) {
    ++Deliveries;
    Samples += SamplesPerChannel;
  }
};

// The main thread sleeps until a call is handed over, as the window's event
// loop does, so that the figures hold the capture path and not a busy wait.
std::mutex WakeLock;
std::condition_variable Woken;
bool CallWaiting = false;

void WakeUp() {
  std::lock_guard lock(WakeLock);
  CallWaiting = true;
  Woken.notify_one();
}

// Serves the main thread's handed-over calls until done() or the deadline.
template <class Done>
void Serve(Done done, Clock::duration limit) {
  WakeMainThread.store(&WakeUp);
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    {
      std::unique_lock lock(WakeLock);
      Woken.wait_until(lock, deadline, [] { return CallWaiting; });
      CallWaiting = false;
    }
    CheckSynchronize();
  }
}

// Opening the default input and asking it about the 56 probed formats.
void StreamConstruction(benchmark::State& state) {
  for (auto _ : state) {
    TdspSoundCaptureStream stream;
    benchmark::DoNotOptimize(stream.ChannelCount());
  }
}
BENCHMARK(StreamConstruction)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Opening the device until the first block reaches OnData.
void StartToFirstDelivery(benchmark::State& state) {
  TdspSoundCaptureStream stream;
  TCounter counter;
  stream.SetOnData(TdspCaptureDataEvent::Bind(&counter, &TCounter::CaptureData));
  for (auto _ : state) {
    counter.Deliveries = 0;
    const auto t0 = Clock::now();
    stream.Start();
    Serve([&] { return counter.Deliveries > 0; }, std::chrono::seconds(5));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (counter.Deliveries == 0) state.SkipWithError("no delivery within 5 s");
    stream.Stop();
  }
}
BENCHMARK(StartToFirstDelivery)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// range(0) seconds of capture with every delivery converted; the process's
// CPU time covers the module's capture thread, the sound server client, the
// notification thread and the main thread's polls and conversion.
void Capture(benchmark::State& state) {
  TdspSoundCaptureStream stream;
  TCounter counter;
  stream.SetOnData(TdspCaptureDataEvent::Bind(&counter, &TCounter::CaptureData));
  for (auto _ : state) {
    stream.Start();
    Serve([] { return false; }, std::chrono::seconds(state.range(0)));
    stream.Stop();
  }
  state.counters["deliveries/s"] =
      benchmark::Counter(double(counter.Deliveries), benchmark::Counter::kIsRate);
  state.counters["samples/s"] = benchmark::Counter(double(counter.Samples), benchmark::Counter::kIsRate);
}
BENCHMARK(Capture)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
