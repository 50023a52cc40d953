#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "dsp/dspFFT.h"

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

}  // namespace
