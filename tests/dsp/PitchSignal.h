// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Harmonic sounds with an exactly known fundamental, for the pitch
// estimator's tests and benchmarks: one or more voices, each a sum of
// partials (all of them at 1/n, odd ones only, a weak or missing
// fundamental, partials stretched as a piano's are), optionally with
// vibrato, plus white noise or a band of it; on the capture's scale (full scale 0.5),
// quantised to 16 bits, at 44100 Hz.
//
//   PitchSignal s({{110.0, PitchSignal::pkSawtooth}});  s.Fill(block, n);  s.Fundamental(t);

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

class PitchSignal {
public:
  static constexpr double SampleRate = 44100.0;
  static constexpr float FullScale = 0.5f;
  static constexpr double HighestPartial = 20000.0;  // Hz

  enum TPartials {
    pkSawtooth,            // every partial, amplitude 1/n
    pkOdd,                 // odd partials only, 1/n
    pkWeakFundamental,     // 1/n, the fundamental 6 dB under the 2nd partial
    pkMissingFundamental,  // 1/n from the 2nd partial on
    pkStretched,           // 1/n up to the 30th, f_n = n f1 sqrt((1 + B n^2) / (1 + B))
    pkSine,                // the first partial alone
  };

  struct Voice {
    double Frequency;  // Hz, of the first partial
    TPartials Partials = pkSawtooth;
    double Level = -20.0;          // dB re full scale, of the voice's power against a full-scale sine's
    double VibratoCents = 0.0;     // depth either side
    double VibratoRate = 5.0;      // Hz
    double Stretch = 1e-4;         // B, for pkStretched
  };

  explicit PitchSignal(std::vector<Voice> AVoices, unsigned Seed = 1) : FRng(Seed) {
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    for (const Voice& v : AVoices) {
      TVoice t;
      t.V = v;
      const double top = v.Frequency * std::pow(2.0, v.VibratoCents / 1200.0);
      double power = 0.0;
      for (int n = 1;; ++n) {
        const double ratio = Ratio(v, n);
        if (top * ratio >= HighestPartial || (v.Partials == pkStretched && n > 30)) break;
        double a = 1.0 / n;
        if ((v.Partials == pkOdd && n % 2 == 0) || (v.Partials == pkMissingFundamental && n == 1) ||
            (v.Partials == pkSine && n > 1))
          a = 0.0;
        if (v.Partials == pkWeakFundamental && n == 1) a = 0.25;
        t.Ratios.push_back(ratio);
        t.Amplitudes.push_back(a);
        t.Phases.push_back(std::polar(1.0, phase(FRng)));
        power += a * a / 2.0;
      }
      const double want = Power(v.Level);
      for (double& a : t.Amplitudes) a *= std::sqrt(want / power);
      FVoices.push_back(std::move(t));
    }
  }

  // White noise of the power of a full-scale sine LevelDb below full scale.
  PitchSignal& WithNoiseLevel(double LevelDb) {
    FNoise = std::sqrt(Power(LevelDb));
    return *this;
  }
  // The noise through a resonator at Centre hertz, Q its centre over its
  // width, at the same power: a band of noise that rings.
  PitchSignal& WithNoiseBand(double Centre, double Q) {
    const double w = 2.0 * std::numbers::pi * Centre / SampleRate, r = 1.0 - w / (2.0 * Q);
    FBand[0] = 2.0 * r * std::cos(w);
    FBand[1] = -r * r;
    // White noise's power through 1 / (1 - a1 z^-1 - a2 z^-2).
    const double rr = r * r;
    FBandGain = std::sqrt((1.0 - rr) * ((1.0 + rr) * (1.0 + rr) - FBand[0] * FBand[0]) / (1.0 + rr));
    return *this;
  }

  // The first voice's fundamental at sample Sample (counted from the first
  // one filled).
  double Fundamental(double Sample) const {
    if (FVoices.empty()) return NAN;
    return Instantaneous(FVoices[0].V, Sample / SampleRate);
  }

  void Fill(float* Out, int32_t Count) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int32_t i = 0; i < Count; ++i, ++FSample) {
      double x = 0.0;
      for (TVoice& t : FVoices) {
        // The fundamental's step over this sample; partial n turns ratio_n
        // times as fast.
        const double f = Instantaneous(t.V, (FSample + 0.5) / SampleRate);
        const double step = 2.0 * std::numbers::pi * f / SampleRate;
        if (t.Steps.empty() || step != t.Step) {
          t.Step = step;
          t.Steps.resize(t.Ratios.size());
          const std::complex<double> u = std::polar(1.0, step);
          for (std::size_t n = 0; n < t.Ratios.size(); ++n)
            t.Steps[n] = t.V.Partials == pkStretched ? std::polar(1.0, step * t.Ratios[n])
                                                     : (n == 0 ? u : t.Steps[n - 1] * u);
        }
        for (std::size_t n = 0; n < t.Ratios.size(); ++n) {
          x += t.Amplitudes[n] * t.Phases[n].imag();
          t.Phases[n] *= t.Steps[n];
        }
        if ((FSample & 1023) == 0)
          for (std::complex<double>& z : t.Phases) z /= std::abs(z);
      }
      if (FNoise > 0.0) {
        double n = gauss(FRng);
        if (FBandGain > 0.0) {
          n += FBand[0] * FRinging[0] + FBand[1] * FRinging[1];
          FRinging[1] = FRinging[0];
          FRinging[0] = n;
          n *= FBandGain;
        }
        x += FNoise * n;
      }
      const double code = std::clamp(std::round(x * 65536.0), -32768.0, 32767.0);
      Out[i] = static_cast<float>(code / 65536.0);
    }
  }

  static double Amplitude(double LevelDb) { return FullScale * std::pow(10.0, LevelDb / 20.0); }

private:
  struct TVoice {
    Voice V;
    std::vector<double> Ratios, Amplitudes;
    std::vector<std::complex<double>> Phases, Steps;
    double Step = 0.0;
  };

  static double Power(double LevelDb) { return Amplitude(LevelDb) * Amplitude(LevelDb) / 2.0; }
  static double Ratio(const Voice& v, int n) {
    if (v.Partials != pkStretched) return n;
    return n * std::sqrt((1.0 + v.Stretch * n * n) / (1.0 + v.Stretch));
  }
  static double Instantaneous(const Voice& v, double t) {
    if (v.VibratoCents == 0.0) return v.Frequency;
    return v.Frequency * std::pow(2.0, v.VibratoCents / 1200.0 * std::sin(2.0 * std::numbers::pi * v.VibratoRate * t));
  }

  std::vector<TVoice> FVoices;
  std::mt19937 FRng;
  double FNoise = 0.0;
  double FBand[2] = {}, FRinging[2] = {}, FBandGain = 0.0;
  int64_t FSample = 0;
};
