// SPDX-License-Identifier: GPL-3.0-or-later
// One delivery of the conversion stream: copy out of the ring, split into
// per-channel floats, raise OnData. 2 channels, 16 bits, 44100 Hz; a 20 ms
// delivery (3528 bytes) and the largest one a one-second ring can hold.
// Reports the time per frame and the heap allocations per delivery (0).

// The allocation counter below replaces the global operator new with malloc
// and delete with free, a pair the compiler cannot see as matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "capture/DXClass.h"
#include "capture/Soundcard.h"
#include "tests/capture/ScriptedCapture.h"

namespace {
std::atomic<long> Allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct TSink {
  float Sum = 0;
  void Data(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
    for (int32_t c = 0; c < Channels; ++c) Sum += Buffers[c][SamplesPerChannel - 1];
  }
};

void ConvertBlock(benchmark::State& state) {
  const auto bytes = static_cast<uint32_t>(state.range(0));
  TCaptureScript& script =
      *reinterpret_cast<TCaptureScriptProc>(GetLibraryProc(DirectSoundLibrary, "CaptureScript"))();
  script.Reset();
  TSink sink;
  TdspSoundCaptureStream stream;
  stream.SetOnData(TdspCaptureDataEvent::Bind(&sink, &TSink::Data));
  stream.Start();
  for (std::size_t i = 0; i < script.Ring.size(); ++i) script.Ring[i] = static_cast<unsigned char>(i * 7);

  const uint32_t ring = stream.RingSize();
  long allocationsBefore = Allocations.load();
  for (auto _ : state) {
    script.Positions.front() = (stream.ReadOffset() + bytes) % ring;
    stream.BlockReady();  // the poll's call of ConvertBlock
  }
  long allocations = Allocations.load() - allocationsBefore;
  benchmark::DoNotOptimize(sink.Sum);
  stream.Stop();

  const double frames = bytes / 4.0;
  state.counters["frames"] = frames;
  state.counters["time/frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs/delivery"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(ConvertBlock)->Arg(3528)->Arg(176400 - 4)->ArgNames({"bytes"});
