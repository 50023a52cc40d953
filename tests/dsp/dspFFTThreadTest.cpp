// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "dsp/dspFFT.h"
#include "tests/dsp/dspFFTReference.h"

namespace {

// The spectrum of one block, as the spectrum job computes it.
std::vector<float> Spectrum(int32_t size, unsigned seed, TdspWindow window) {
  TdspFFT fft(nullptr);
  fft.SetBufferSize(size);
  fft.SetWindow(window);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  for (int32_t i = 0; i < size; ++i) fft.RealIn()[i] = uniform(rng);
  fft.Process();
  fft.ComputeMagnitudes();
  return {fft.RealOut(), fft.RealOut() + fft.HalfSize()};
}

// Instances share no state: several threads, each with its own instances,
// get what one thread gets alone.
TEST(dspFFTThreads, SeparateInstancesRunIndependently) {
  struct Job {
    int32_t size;
    TdspWindow window;
  };
  const Job jobs[] = {{1024, fwNone}, {4096, fwHanning}, {256, fwGaussian}, {1024, fwBlackman}};
  std::vector<std::vector<float>> alone;
  for (const Job& job : jobs) alone.push_back(Spectrum(job.size, 7, job.window));

  std::vector<std::vector<float>> together(std::size(jobs));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::size(jobs); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        together[t] = Spectrum(jobs[t].size, 7, jobs[t].window);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < std::size(jobs); ++t) EXPECT_EQ(together[t], alone[t]) << "job " << t;
}

// Threads that all start on sizes no instance has used yet build their
// shared tables at the same moment: each size is built once, whole, and
// every transform matches the extended-precision reference.
TEST(dspFFTThreads, FirstUsesOfASizeAtOnce) {
  const int powers[] = {11, 13, 14};
  std::vector<ReferenceSpectrum> references;
  std::vector<std::vector<float>> inputs;
  for (const int power : powers) {
    references.emplace_back(power);
    std::mt19937 rng(static_cast<unsigned>(power));
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float>& input = inputs.emplace_back(std::size_t(1) << power);
    for (float& v : input) v = uniform(rng);
    const std::vector<float> zero(input.size(), 0.0f);
    references.back().Transform(input.data(), zero.data());
    references.back().Magnitudes();
  }
  constexpr int Threads = 6;
  std::latch start(Threads);
  std::vector<int> mismatches(Threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (std::size_t k = 0; k < std::size(powers); ++k) {
        const std::size_t p = (k + static_cast<std::size_t>(t)) % std::size(powers);
        TdspFFT fft(nullptr);
        fft.SetPower(static_cast<TdspFFTPower>(powers[p]));
        std::copy(inputs[p].begin(), inputs[p].end(), fft.RealIn());
        fft.Process();
        fft.ComputeMagnitudes();
        const auto bytes = sizeof(float) * static_cast<std::size_t>(fft.HalfSize());
        if (std::memcmp(fft.RealOut(), references[p].Real().data(), bytes) != 0) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(Threads, 0));
}

}  // namespace
