// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound as the capture stream delivers it, for the tone estimator's tests
// and benchmark: sines (steady, gliding or with vibrato), white noise and a
// constant offset, on the capture's
// scale (full scale 0.5), quantised to 16 bits, in blocks of 880 to 945
// samples at 44100 Hz.
//
//   ToneSignal s({{1000.0, -20.0}});  s.Fill(block, ToneSignal::BlockSize(rng));

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

class ToneSignal {
public:
  static constexpr double SampleRate = 44100.0;
  static constexpr float FullScale = 0.5f;

  struct Sine {
    double Frequency;   // Hz, at the first sample
    double Level;       // dB re full scale
    double Glide = 0.0; // octaves a second, up (> 0) or down
    double VibratoCents = 0.0;  // depth either side
    double VibratoRate = 5.0;   // Hz
  };

  // Partials 1/n of Frequency up to Nyquist, the first at Level.
  static std::vector<Sine> Sawtooth(double Frequency, double Level) {
    std::vector<Sine> partials;
    for (int n = 1; n * Frequency < SampleRate / 2; ++n) partials.push_back({n * Frequency, Level - 20.0 * std::log10(n)});
    return partials;
  }

  explicit ToneSignal(std::vector<Sine> ASines, unsigned Seed = 1) : FSines(std::move(ASines)), FRng(Seed) {
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    for (std::size_t i = 0; i < FSines.size(); ++i) FPhases.push_back(phase(FRng));
  }

  // White noise whose power stands SnrDb below the first sine's.
  ToneSignal& WithNoise(double SnrDb) {
    const double power = FSines.empty() ? 0.0 : Power(FSines[0].Level);
    FNoise = std::sqrt(power / std::pow(10.0, SnrDb / 10.0));
    return *this;
  }
  // White noise of the power of a full-scale sine LevelDb below full scale.
  ToneSignal& WithNoiseLevel(double LevelDb) {
    FNoise = std::sqrt(Power(LevelDb));
    return *this;
  }
  ToneSignal& WithOffset(double Offset) {
    FOffset = Offset;
    return *this;
  }
  // Changes a steady sine's frequency from the next sample on; its phase
  // goes on.
  void SetFrequency(std::size_t Index, double Frequency) { FSines[Index].Frequency = Frequency; }
  // A sine's frequency at sample Sample, counted from the first one filled.
  double Frequency(std::size_t Index, double Sample) const {
    const Sine& sine = FSines[Index];
    const double t = Sample / SampleRate;
    return sine.Frequency *
           std::exp2(sine.Glide * t + sine.VibratoCents / 1200.0 * std::sin(2.0 * std::numbers::pi * sine.VibratoRate * t));
  }

  void Fill(float* Out, int32_t Count) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int32_t i = 0; i < Count; ++i, ++FSample) {
      double x = FOffset;
      for (std::size_t s = 0; s < FSines.size(); ++s) {
        const Sine& sine = FSines[s];
        x += Amplitude(sine.Level) * std::cos(FPhases[s]);
        // A moving sine turns by its frequency in the middle of the step.
        const double f = sine.Glide != 0.0 || sine.VibratoCents != 0.0 ? Frequency(s, FSample + 0.5) : sine.Frequency;
        FPhases[s] = std::fmod(FPhases[s] + 2.0 * std::numbers::pi * f / SampleRate, 2.0 * std::numbers::pi);
      }
      if (FNoise > 0.0) x += FNoise * gauss(FRng);
      const double code = std::clamp(std::round(x * 65536.0), -32768.0, 32767.0);
      Out[i] = static_cast<float>(code / 65536.0);
    }
  }

  // The sizes of the capture stream's deliveries, one poll about every 20 ms.
  static int32_t BlockSize(std::mt19937& Rng) { return std::uniform_int_distribution<int32_t>(880, 945)(Rng); }
  static constexpr int32_t MaxBlock = 945;

  static double Amplitude(double LevelDb) { return FullScale * std::pow(10.0, LevelDb / 20.0); }

private:
  static double Power(double LevelDb) { return Amplitude(LevelDb) * Amplitude(LevelDb) / 2.0; }

  std::vector<Sine> FSines;
  std::vector<double> FPhases;
  std::mt19937 FRng;
  double FNoise = 0.0;
  double FOffset = 0.0;
  int64_t FSample = 0;
};
