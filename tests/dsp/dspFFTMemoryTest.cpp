// SPDX-License-Identifier: GPL-3.0-or-later
// A program of its own: the tables of a size are built once per run, so only
// here does every size start without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "dsp/dspFFT.h"
#include "dsp/dspFrames.h"
#include "dsp/dspPitch.h"
#include "dsp/dspRealFFT.h"
#include "dsp/dspTone.h"
#include "platform/classes/SysUtils.h"
#include "tests/dsp/ToneSignal.h"
#include "tests/dsp/dspFFTReference.h"

// Allocation seam: the component takes its blocks, its own and the shared
// ones, with the non-throwing operator new; this replacement fails the
// chosen one. Every allocation of the program is counted. The replacements
// take from malloc and give back to free; where the compiler inlines one of
// them into a container it sees only half of the pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
int gAllocationsBeforeFailure = -1;  // negative: never fail
int gAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gAllocationsBeforeFailure == 0) return nullptr;
  if (gAllocationsBeforeFailure > 0) --gAllocationsBeforeFailure;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

class FailingAllocation {
public:
  explicit FailingAllocation(int after) { gAllocationsBeforeFailure = after; }
  ~FailingAllocation() { gAllocationsBeforeFailure = -1; }
};

// Runs attempt(failAt) for failAt = 0, 1, ... while it raises EOutOfMemory,
// that is while the allocation failAt fails; returns the number of
// allocations of the attempt that went through.
template <class Attempt>
int FailEachAllocationInTurn(Attempt attempt) {
  for (int failAt = 0; failAt < 100; ++failAt) {
    try {
      attempt(failAt);
      return failAt;
    } catch (const EOutOfMemory&) {
    }
  }
  ADD_FAILURE() << "still failing after 100 allocations";
  return -1;
}

// The instance transforms as the extended-precision reference does.
void ExpectSameBitsAsReference(TdspFFT& fft) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  const int32_t n = fft.BufferSize();
  for (int32_t i = 0; i < n; ++i) fft.RealIn()[i] = uniform(rng);
  ReferenceSpectrum reference(fft.Power());
  reference.Transform(fft.RealIn(), fft.ImagIn());
  fft.Process();
  EXPECT_EQ(std::memcmp(fft.RealOut(), reference.Real().data(), sizeof(float) * n), 0);
  EXPECT_EQ(std::memcmp(fft.ImagOut(), reference.Imag().data(), sizeof(float) * n), 0);
}

// Each allocation of a construction or of a size change, failed in turn,
// raises EOutOfMemory; the instance destroys cleanly, an owner keeps no
// half-built component, and a size whose tables failed to build gets whole
// ones later. Nothing leaks (the leak checker runs at exit).
TEST(dspFFTMemory, EveryFailedAllocationRaisesAndLeaksNothing) {
  constexpr int OwnBlocks = 5;     // four signal buffers and the window table
  constexpr int SharedBlocks = 4;  // bit reverse, sine, cosine, twiddles
  TComponent owner(nullptr);
  const auto construct = [&](int failAt) {
    const int before = owner.ComponentCount();
    try {
      const FailingAllocation failing(failAt);
      new TdspFFT(&owner);
    } catch (const EOutOfMemory&) {
      EXPECT_EQ(owner.ComponentCount(), before) << "allocation " << failAt;
      throw;
    }
  };
  EXPECT_EQ(FailEachAllocationInTurn(construct), OwnBlocks + SharedBlocks);
  EXPECT_EQ(FailEachAllocationInTurn(construct), OwnBlocks);  // the tables are shared now

  const auto resize = [&](int failAt) {
    TdspFFT fft(nullptr);
    try {
      const FailingAllocation failing(failAt);
      fft.SetBufferSize(2048);
    } catch (const EOutOfMemory&) {
      EXPECT_EQ(fft.Power(), 11) << "allocation " << failAt;
      EXPECT_EQ(fft.BufferSize(), 2048);
      EXPECT_EQ(fft.HalfSize(), 1024);
      throw;
    }
  };
  EXPECT_EQ(FailEachAllocationInTurn(resize), OwnBlocks + SharedBlocks);
  EXPECT_EQ(FailEachAllocationInTurn(resize), OwnBlocks);

  TdspFFT fft(nullptr);
  fft.SetBufferSize(2048);
  ExpectSameBitsAsReference(fft);
}

// The per-block work, with and without a window, at every size: no
// allocation at all.
TEST(dspFFTMemory, ProcessAndMagnitudesAllocateNothing) {
  for (const TdspWindow window : {fwNone, fwHanning}) {
    for (int power = 2; power <= 15; ++power) {
      TdspFFT fft(nullptr);
      fft.SetPower(static_cast<TdspFFTPower>(power));
      fft.SetWindow(window);
      std::fill_n(fft.RealIn(), fft.BufferSize(), 0.25f);
      const int before = gAllocations;
      fft.Process();
      fft.ComputeMagnitudes();
      EXPECT_EQ(gAllocations, before) << "window " << int(window) << ", N = " << fft.BufferSize();
    }
  }
}

// The real transform's tables, likewise: each allocation of a size's first
// use failed in turn raises and leaves no half-built tables; later uses of
// the size take nothing, nor does a transform.
TEST(dspFFTMemory, RealTransformTablesOnceAndNothingPerTransform) {
  constexpr int32_t Power = 13;  // used nowhere else in this program
  constexpr int TableBlocks = 2;  // entry order, twiddles
  const auto construct = [](int failAt) {
    const FailingAllocation failing(failAt);
    const TdspRealFFT fft(Power);
  };
  EXPECT_EQ(FailEachAllocationInTurn(construct), TableBlocks);
  EXPECT_EQ(FailEachAllocationInTurn(construct), 0);

  const TdspRealFFT fft(Power);
  std::vector<float> samples(static_cast<std::size_t>(fft.Size()), 0.25f), weights(samples.size(), 0.5f);
  std::vector<float> re(static_cast<std::size_t>(fft.Bins())), im(re.size()), norms(re.size());
  const int before = gAllocations;
  fft.Process(samples.data(), weights.data(), re.data(), im.data(), norms.data());
  fft.Process(samples.data(), nullptr, re.data(), im.data(), nullptr);
  EXPECT_EQ(gAllocations, before);
  EXPECT_EQ(re[0], 0.25f * static_cast<float>(fft.Size()));  // the sum of the last call's samples
}

// The estimators' per-block calls allocate nothing, whatever they are fed:
// blocks as the capture delivers them of a tone, of low and of middle
// harmonic sounds, of noise, of silence (no estimate), a block longer than
// the history, an empty one, a reset. Each alone on its frames, and both on
// frames they share.
TEST(dspFFTMemory, EstimatorsAllocateNothingPerBlock) {
  std::mt19937 sizes(1);
  struct Feed {
    const char* Name;
    std::vector<float> Samples;
  };
  std::vector<Feed> feeds;
  struct Sound {
    const char* Name;
    ToneSignal Signal;
  } sounds[] = {{"tone", ToneSignal({{1000.0, -20}})},
                {"low harmonic sound", ToneSignal(ToneSignal::Sawtooth(41.2, -20))},
                {"harmonic sound", ToneSignal(ToneSignal::Sawtooth(110.0, -20))},
                {"noise", ToneSignal({}, 2).WithNoiseLevel(-20)}};
  for (Sound& sound : sounds)
    for (int i = 0; i < 12; ++i) {
      std::vector<float> block(static_cast<std::size_t>(ToneSignal::BlockSize(sizes)));
      sound.Signal.Fill(block.data(), static_cast<int32_t>(block.size()));
      feeds.push_back({sound.Name, std::move(block)});
    }
  feeds.push_back({"silence", std::vector<float>(900, 0.0f)});
  std::vector<float> longBlock(3 * TdspFrames::HistorySize);
  sounds[2].Signal.Fill(longBlock.data(), static_cast<int32_t>(longBlock.size()));
  feeds.push_back({"a block longer than the history", std::move(longBlock)});

  TdspFrames frames;
  TdspToneEstimator tone(ToneSignal::SampleRate, ToneSignal::FullScale), sharingTone(ToneSignal::SampleRate, ToneSignal::FullScale);
  TdspPitchEstimator pitch(ToneSignal::SampleRate, ToneSignal::FullScale), sharingPitch(ToneSignal::SampleRate, ToneSignal::FullScale);
  struct Reader {
    const char* Name;
    std::function<void(const float*, int32_t)> Process;
    std::function<bool()> Read;
    std::function<void()> Reset;
  } readers[] = {
      {"tone", [&](const float* b, int32_t n) { tone.Process(b, n); }, [&] { return tone.HasTone(); },
       [&] { tone.Reset(); }},
      {"pitch", [&](const float* b, int32_t n) { pitch.Process(b, n); }, [&] { return pitch.HasPitch(); },
       [&] { pitch.Reset(); }},
      {"both on shared frames",
       [&](const float* b, int32_t n) {
         frames.Process(b, n);
         sharingTone.Estimate(frames);
         sharingPitch.Estimate(frames);
       },
       [&] { return sharingTone.HasTone() && sharingPitch.HasPitch(); }, [&] { frames.Reset(); }}};
  for (const Reader& reader : readers) {
    bool read = false;
    for (const Feed& feed : feeds) {
      const int before = gAllocations;
      reader.Process(feed.Samples.data(), static_cast<int32_t>(feed.Samples.size()));
      reader.Process(feed.Samples.data(), 0);
      EXPECT_EQ(gAllocations, before) << reader.Name << ", " << feed.Name;
      read = read || reader.Read();
    }
    EXPECT_TRUE(read) << reader.Name << ": no block was estimated";
    const int before = gAllocations;
    reader.Reset();
    EXPECT_EQ(gAllocations, before) << reader.Name;
  }
}

}  // namespace
