// SPDX-License-Identifier: GPL-3.0-or-later
// One stereo block of 882 frames (20 ms at 44100 Hz) through CaptureData and
// the two SpectrumReady messages it posts: two transforms, the levels and
// peak of the left channel, the chart's points replaced and the label. The
// second figure adds the repaint of the whole spectrum chart; the third lets
// the event loop repaint what changed, as the running meter does. Blocks of
// a continuing tone follow each other, so that each spectrum differs from the
// last. "allocs" counts the heap allocations per block (the two transform
// objects and their events included), "drawing allocs" those from handing the
// spectra to the window to the end of the repaint. The last figure is the
// third with the window grown to 1200 x 950, its charts with it, and the
// one after it the third on the logarithmic frequency axis. The anchor of
// the added readouts' cost is the third with them hidden (the described
// window's repaint; they still read and format): on these blocks both
// change their text on every block. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QtCharts/QChartView>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "window/Main.h"
#include "window/SpectrumAxis.h"

namespace {

std::atomic<long> Allocations{0};

// The block'th 20 ms of a steady tone in each channel.
struct StereoBlock {
  static constexpr int Frames = 882;
  std::vector<float> left, right;
  float* buffers[2];
  explicit StereoBlock(int block) : left(Frames), right(Frames), buffers{left.data(), right.data()} {
    for (int i = 0; i < Frames; ++i) {
      const double t = (block * Frames + i) / 1024.0;
      left[static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 64.3 * t));
      right[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 90 * t));
    }
  }
};

enum class Paint { None, Whole, Changed };

// Out of line, so that a profiler can single out the work of one block
// (valgrind --tool=callgrind --toggle-collect='*OneBlock*'); returns the
// allocations of its drawing part.
[[gnu::noinline]] long OneBlock(TfmMain& fm, StereoBlock& block, Paint paint) {
  fm.CaptureData(2, StereoBlock::Frames, block.buffers);
  const long before = Allocations.load(std::memory_order_relaxed);
  QCoreApplication::sendPostedEvents(&fm, WM_SPECTRUM_READY);
  if (paint == Paint::Whole) fm.Chart2->viewport()->repaint();
  if (paint == Paint::Changed) QCoreApplication::processEvents();
  return Allocations.load(std::memory_order_relaxed) - before;
}

enum class Readouts { Shown, Hidden };

void Run(benchmark::State& state, Paint paint, QSize size = {800, 567}, TFrequencyScale scale = fsLinear,
         Readouts readouts = Readouts::Shown) {
  TfmMain fm;
  fm.show();
  if (readouts == Readouts::Hidden)
    for (QLabel* readout : {fm.Label3, fm.Label4}) readout->hide();
  fm.resize(size);
  QCoreApplication::processEvents();
  for (QObject* child : fm.Chart2->children())
    if (auto* axis = dynamic_cast<TSpectrumAxis*>(child)) axis->SetScale(scale);
  QCoreApplication::processEvents();
  StereoBlock blocks[] = {StereoBlock(0), StereoBlock(1), StereoBlock(2), StereoBlock(3)};
  long allocations = 0, drawing = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const long before = Allocations.load(std::memory_order_relaxed);
    drawing += OneBlock(fm, blocks[next], paint);
    allocations += Allocations.load(std::memory_order_relaxed) - before;
    next = (next + 1) % std::size(blocks);
  }
  const auto perBlock = [&](long n) {
    return benchmark::Counter(static_cast<double>(n) / static_cast<double>(state.iterations()));
  };
  state.counters["allocs"] = perBlock(allocations);
  state.counters["drawing allocs"] = perBlock(drawing);
}

void BM_StereoBlockToSpectrum(benchmark::State& state) { Run(state, Paint::None); }
void BM_StereoBlockToSpectrumPainted(benchmark::State& state) { Run(state, Paint::Whole); }
void BM_StereoBlockToSpectrumUpdated(benchmark::State& state) { Run(state, Paint::Changed); }
void BM_StereoBlockToSpectrumUpdatedGrown(benchmark::State& state) { Run(state, Paint::Changed, {1200, 950}); }
void BM_StereoBlockToSpectrumUpdatedLogarithmic(benchmark::State& state) {
  Run(state, Paint::Changed, {800, 567}, fsLogarithmic);
}

void BM_StereoBlockToSpectrumUpdatedWithoutReadouts(benchmark::State& state) {
  Run(state, Paint::Changed, {800, 567}, fsLinear, Readouts::Hidden);
}

BENCHMARK(BM_StereoBlockToSpectrum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoBlockToSpectrumPainted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoBlockToSpectrumUpdated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoBlockToSpectrumUpdatedGrown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoBlockToSpectrumUpdatedLogarithmic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoBlockToSpectrumUpdatedWithoutReadouts)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
