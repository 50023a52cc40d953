#pragma once
// Sound as the capture stream delivers it, for the tone estimator's tests
// and benchmark: sines, white noise and a constant offset, on the capture's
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
    double Frequency;  // Hz
    double Level;      // dB re full scale
  };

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
  // Changes a sine's frequency from the next sample on; its phase goes on.
  void SetFrequency(std::size_t Index, double Frequency) { FSines[Index].Frequency = Frequency; }

  void Fill(float* Out, int32_t Count) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int32_t i = 0; i < Count; ++i) {
      double x = FOffset;
      for (std::size_t s = 0; s < FSines.size(); ++s) {
        x += Amplitude(FSines[s].Level) * std::cos(FPhases[s]);
        FPhases[s] = std::fmod(FPhases[s] + 2.0 * std::numbers::pi * FSines[s].Frequency / SampleRate,
                               2.0 * std::numbers::pi);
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
};
