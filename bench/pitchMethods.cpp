// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch methods compared before one was chosen, each on the same
// frames of the same sounds (bench/PitchCorpus.h) fed as the capture
// delivers them, with FFTW for every transform so that their costs compare:
// YIN's cumulative mean normalised difference, McLeod's normalised square
// difference (NSDF), the harmonic product spectrum, subharmonic summation,
// the cepstrum, and NSDF or YIN with the period refined from the partials
// read as the precise tone estimator reads a line. Prints, per method and
// per kind of sound, the share of blocks read, the median and 90th
// percentile of |error| in cents, gross and octave errors, the median
// latency after a note's start, the readings on sounds that must read none,
// and the time per block.
//
//   pitchMethods [CORPUS_DIR] [--cases] [--debug=CASE]   (CORPUS_DIR from bench/pitch-corpus)
//
// --cases prints every sound's figures, --debug every block's fit of one sound.

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/PitchCorpus.h"

namespace {

constexpr double Rate = 44100.0;
constexpr double Lowest = 26.0, Highest = 4400.0;  // Hz searched
constexpr int32_t Frame = 4096;
constexpr int32_t Long = 8192;
bool Debug = false;
constexpr int32_t MinLag = static_cast<int32_t>(Rate / Highest);
constexpr int32_t MaxLag = static_cast<int32_t>(Rate / Lowest) + 1;

// Where the top of a parabola through (-1, a), (0, b), (1, c) lies.
double Vertex(double a, double b, double c) {
  const double d = a - 2 * b + c;
  return d == 0 ? 0.0 : std::clamp(0.5 * (a - c) / d, -1.0, 1.0);
}

// The newest Frame samples, the transforms every method draws on, and the
// method's own estimate from them.
class TMethod {
public:
  TMethod() : FHistory(2 * Long), FPadded(2 * Frame), FCorr(2 * Frame), FHannFrame(Frame), FWindow(Frame), FLongFrame(Long), FLongWindow(Long) {
    FBins = fftwf_alloc_complex(Frame + 1);
    FLongBins = fftwf_alloc_complex(Long / 2 + 1);
    FLongPlan = fftwf_plan_dft_r2c_1d(Long, FLongFrame.data(), FLongBins, FFTW_MEASURE);
    for (int32_t n = 0; n < Long; ++n) FLongWindow[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / Long));
    FHannBins = fftwf_alloc_complex(Frame / 2 + 1);
    FForward = fftwf_plan_dft_r2c_1d(2 * Frame, FPadded.data(), FBins, FFTW_MEASURE);
    FBackward = fftwf_plan_dft_c2r_1d(2 * Frame, FBins, FCorr.data(), FFTW_MEASURE);
    FHann = fftwf_plan_dft_r2c_1d(Frame, FHannFrame.data(), FHannBins, FFTW_MEASURE);
    for (int32_t n = 0; n < Frame; ++n) FWindow[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / Frame));
  }
  virtual ~TMethod() {
    fftwf_destroy_plan(FForward);
    fftwf_destroy_plan(FBackward);
    fftwf_destroy_plan(FHann);
    fftwf_destroy_plan(FLongPlan);
    fftwf_free(FLongBins);
    fftwf_free(FBins);
    fftwf_free(FHannBins);
  }
  virtual const char* Name() const = 0;
  // Samples from the centre of the frame the last reading describes to the
  // end of the block.
  virtual double Age() const { return Frame / 2; }

  double Process(const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      FHistory[FWrite] = FHistory[FWrite + Long] = b[i];
      FWrite = (FWrite + 1) & (Long - 1);
    }
    FFilled = std::min(Long, FFilled + n);
    if (FFilled < Frame) return NAN;
    FLongFrameStart = FHistory.data() + FWrite;
    FFrame = FLongFrameStart + Long - Frame;
    double energy = 0;
    for (int32_t i = 0; i < Frame; ++i) energy += double(FFrame[i]) * FFrame[i];
    if (energy / Frame < 1e-9 * 0.125) return NAN;  // below -90 dBFS: nothing to read
    return Estimate();
  }

protected:
  virtual double Estimate() = 0;

  // r(tau) = sum x_j x_(j+tau) over the frame, into FCorr.
  void Autocorrelation() {
    std::copy_n(FFrame, Frame, FPadded.data());
    std::fill(FPadded.begin() + Frame, FPadded.end(), 0.0f);
    fftwf_execute(FForward);
    for (int32_t k = 0; k <= Frame; ++k) {
      FBins[k][0] = (FBins[k][0] * FBins[k][0] + FBins[k][1] * FBins[k][1]) / (2 * Frame);
      FBins[k][1] = 0;
    }
    fftwf_execute(FBackward);
  }
  // The Hann-windowed frame's spectrum, Frame / 2 + 1 bins of Rate / Frame.
  void HannSpectrum() {
    for (int32_t i = 0; i < Frame; ++i) FHannFrame[i] = FFrame[i] * FWindow[i];
    fftwf_execute(FHann);
  }
  // The same of the newest Long samples (nothing but zeros before they
  // have arrived), Long / 2 + 1 bins.
  void LongSpectrum() {
    for (int32_t i = 0; i < Long; ++i) FLongFrame[i] = FLongFrameStart[i] * FLongWindow[i];
    fftwf_execute(FLongPlan);
  }
  double HannPower(int32_t k) const { return double(FHannBins[k][0]) * FHannBins[k][0] + double(FHannBins[k][1]) * FHannBins[k][1]; }

  std::vector<float> FHistory;
  int32_t FWrite = 0, FFilled = 0;
  const float* FFrame = nullptr;
  std::vector<float> FPadded, FCorr, FHannFrame, FWindow, FLongFrame, FLongWindow;
  const float* FLongFrameStart = nullptr;
  fftwf_complex* FLongBins;
  fftwf_plan FLongPlan;
  fftwf_complex* FBins;
  fftwf_complex* FHannBins;
  fftwf_plan FForward, FBackward, FHann;
};

// McLeod's normalised square difference function over the whole frame:
// n(tau) = 2 r(tau) / m(tau), m(tau) the energy of both overlapping parts.
// The period is the first key maximum (highest between two zero crossings)
// no lower than K times the highest; its height is the clarity.
class TNsdf : public TMethod {
public:
  explicit TNsdf(double AK = 0.9, double AClarity = 0.8) : FK(AK), FClarityMin(AClarity), FN(MaxLag + 2) {}
  const char* Name() const override { return "NSDF (McLeod)"; }

protected:
  double Period() {
    Autocorrelation();
    double m = 0;
    for (int32_t i = 0; i < Frame; ++i) m += 2.0 * FFrame[i] * FFrame[i];
    for (int32_t t = 0; t <= MaxLag + 1; ++t) {
      FN[t] = m > 0 ? 2.0 * FCorr[t] / m : 0.0;
      m -= double(FFrame[t]) * FFrame[t] + double(FFrame[Frame - 1 - t]) * FFrame[Frame - 1 - t];
    }
    // Key maxima from the first positive-going zero crossing on.
    FKeys.clear();
    int32_t t = 1;
    while (t <= MaxLag && FN[t] > 0) ++t;
    double top = 0;
    while (t <= MaxLag) {
      while (t <= MaxLag && FN[t] <= 0) ++t;
      int32_t best = t;
      while (t <= MaxLag && FN[t] > 0) {
        if (FN[t] > FN[best]) best = t;
        ++t;
      }
      if (best >= MinLag && best <= MaxLag && FN[best] > FN[best - 1] && FN[best] >= FN[best + 1]) {
        FKeys.push_back(best);
        top = std::max(top, FN[best]);
      }
    }
    for (int32_t k : FKeys)
      if (FN[k] >= FK * top) {
        FClarity = FN[k];
        if (FClarity < FClarityMin) return NAN;
        return k + Vertex(FN[k - 1], FN[k], FN[k + 1]);
      }
    return NAN;
  }
  double Estimate() override { return Rate / Period(); }

  double FK, FClarityMin, FClarity = 0;
  std::vector<double> FN;
  std::vector<int32_t> FKeys;
};

// YIN: the difference function over a window of Frame - MaxLag samples,
// divided by its cumulative mean; the first dip under the threshold.
class TYin : public TMethod {
public:
  explicit TYin(double AThreshold = 0.15) : FThreshold(AThreshold), FD(MaxLag + 2), FWindowBins(fftwf_alloc_complex(Frame + 1)) {}
  ~TYin() override { fftwf_free(FWindowBins); }
  const char* Name() const override { return "YIN (CMNDF)"; }

protected:
  double Period() {
    constexpr int32_t W = Frame - MaxLag - 1;
    // c(tau) = sum_(j<W) x_j x_(j+tau): the window's spectrum conjugated
    // times the frame's.
    std::fill(FPadded.begin(), FPadded.end(), 0.0f);
    std::copy_n(FFrame, W, FPadded.data());
    fftwf_execute(FForward);
    std::copy_n(&FBins[0][0], 2 * (Frame + 1), &FWindowBins[0][0]);
    std::copy_n(FFrame, Frame, FPadded.data());
    fftwf_execute(FForward);
    for (int32_t k = 0; k <= Frame; ++k) {
      const std::complex<float> a(FWindowBins[k][0], -FWindowBins[k][1]), b(FBins[k][0], FBins[k][1]);
      const std::complex<float> p = a * b / float(2 * Frame);
      FBins[k][0] = p.real();
      FBins[k][1] = p.imag();
    }
    fftwf_execute(FBackward);
    double e0 = 0;
    for (int32_t j = 0; j < W; ++j) e0 += double(FFrame[j]) * FFrame[j];
    double et = e0, sum = 0;
    FD[0] = 1;
    for (int32_t t = 1; t <= MaxLag + 1; ++t) {
      et += double(FFrame[t + W - 1]) * FFrame[t + W - 1] - double(FFrame[t - 1]) * FFrame[t - 1];
      const double d = std::max(0.0, e0 + et - 2.0 * FCorr[t]);
      sum += d;
      FD[t] = sum > 0 ? d * t / sum : 1;
    }
    for (int32_t t = MinLag; t <= MaxLag; ++t)
      if (FD[t] < FThreshold) {
        while (t < MaxLag && FD[t + 1] < FD[t]) ++t;
        FAperiodicity = FD[t];
        return t - Vertex(-FD[t - 1], -FD[t], -FD[t + 1]) * -1.0;
      }
    return NAN;
  }
  double Estimate() override { return Rate / Period(); }

  double FThreshold, FAperiodicity = 1;
  std::vector<double> FD;
  fftwf_complex* FWindowBins;
};

// The harmonic product spectrum: the product of the magnitudes at the
// first five multiples of each bin of the padded Hann spectrum.
class THps : public TMethod {
public:
  const char* Name() const override { return "harmonic product spectrum"; }

protected:
  double Estimate() override {
    for (int32_t i = 0; i < Frame; ++i) FPadded[i] = FFrame[i] * FWindow[i];
    std::fill(FPadded.begin() + Frame, FPadded.end(), 0.0f);
    fftwf_execute(FForward);
    const double bin = Rate / (2 * Frame);
    const int32_t lo = int32_t(Lowest / bin), hi = int32_t(Highest / bin);
    FLog.resize(Frame + 1);
    for (int32_t k = 0; k <= Frame; ++k) FLog[k] = 0.5 * std::log(double(FBins[k][0]) * FBins[k][0] + double(FBins[k][1]) * FBins[k][1] + 1e-20);
    auto hps = [&](int32_t k) {
      double s = 0;
      for (int h = 1; h <= 5; ++h) s += h * k <= Frame ? FLog[h * k] : std::log(1e-10);
      return s;
    };
    int32_t best = lo;
    for (int32_t k = lo; k <= hi; ++k)
      if (hps(k) > hps(best)) best = k;
    return (best + Vertex(hps(best - 1), hps(best), hps(best + 1))) * bin;
  }
  std::vector<double> FLog;
};

// Subharmonic summation: over candidates 1/16 semitone apart, the weighted
// sum of the compressed magnitudes at their first 15 multiples.
class TShs : public TMethod {
public:
  const char* Name() const override { return "subharmonic summation"; }

protected:
  double Estimate() override {
    HannSpectrum();
    FMag.resize(Frame / 2 + 1);
    for (int32_t k = 0; k <= Frame / 2; ++k) FMag[k] = std::pow(HannPower(k), 0.25);
    const double bin = Rate / Frame;
    auto at = [&](double f) {
      const double x = f / bin;
      const int32_t k = int32_t(x);
      if (k + 1 > Frame / 2) return 0.0;
      return FMag[k] + (x - k) * (FMag[k + 1] - FMag[k]);
    };
    const int32_t steps = int32_t(std::log2(Highest / Lowest) * 192);
    FSum.resize(steps);
    int32_t best = 1;
    for (int32_t i = 0; i < steps; ++i) {
      const double f = Lowest * std::exp2(i / 192.0);
      double s = 0, w = 1;
      for (int h = 1; h <= 15; ++h, w *= 0.84) s += w * at(h * f);
      FSum[i] = s;
      if (i > 0 && s > FSum[best]) best = i;
    }
    if (best <= 0 || best >= steps - 1) return NAN;
    return Lowest * std::exp2((best + Vertex(FSum[best - 1], FSum[best], FSum[best + 1])) / 192.0);
  }
  std::vector<double> FMag, FSum;
};

// The real cepstrum of the padded Hann spectrum: its highest peak between
// the shortest and longest period.
class TCepstrum : public TMethod {
public:
  const char* Name() const override { return "cepstrum"; }

protected:
  double Estimate() override {
    for (int32_t i = 0; i < Frame; ++i) FPadded[i] = FFrame[i] * FWindow[i];
    std::fill(FPadded.begin() + Frame, FPadded.end(), 0.0f);
    fftwf_execute(FForward);
    for (int32_t k = 0; k <= Frame; ++k) {
      FBins[k][0] = float(std::log(double(FBins[k][0]) * FBins[k][0] + double(FBins[k][1]) * FBins[k][1] + 1e-12));
      FBins[k][1] = 0;
    }
    fftwf_execute(FBackward);
    int32_t best = MinLag;
    for (int32_t q = MinLag; q <= MaxLag; ++q)
      if (FCorr[q] > FCorr[best]) best = q;
    if (FCorr[best] <= 0) return NAN;
    return Rate / (best + Vertex(FCorr[best - 1], FCorr[best], FCorr[best + 1]));
  }
};

// A coarse period from TCoarse, then the partials read from a Hann
// spectrum at each multiple as the precise tone estimator reads a line
// (the exact offset of a Hann-windowed line from three bins), and the
// fundamental fitted to them with stretch: (f_n / n)^2 = f0^2 (1 + B n^2),
// weighted by power. Below LongBelow the spectrum is of the newest Long
// samples, so that partials stand apart. The octave (or twelfth) is moved
// where the partials say the period is wrong. No reading unless the
// partials explain most of the spectrum's power and one of the first two
// is there.
template <class TCoarse>
class TRefined : public TCoarse {
public:
  const char* Name() const override { return FName.c_str(); }
  explicit TRefined(std::string AName, double ALongBelow = 60.0) : FName(std::move(AName)), FLongBelow(ALongBelow) {}

  struct TFit {
    double F1 = NAN, Explained = 0;
    int Lowest = 0, Count = 0;
    double Power[81] = {};  // of partial n
    double Total = 0;
    // Share of the partials' power at n not a multiple of d.
    double Off(int d) const {
      double off = 0;
      for (int n = 1; n <= 80; ++n)
        if (n % d) off += Power[n];
      return Total > 0 ? off / Total : 0;
    }
    // How many of the first four partials that are not multiples of d stand
    // within 25 dB of the strongest multiple of d beside them.
    int Between(int d) const {
      int found = 0, seen = 0;
      for (int n = 1; n <= 78 && seen < 4; ++n) {
        if (n % d == 0) continue;
        ++seen;
        double beside = 0;
        for (int m = std::max(d, (n / d) * d); m <= n + d; m += d) beside = std::max(beside, Power[m]);
        if (Power[n] > 0 && Power[n] >= std::pow(10.0, -2.5) * beside) ++found;
      }
      return found;
    }
  };

protected:
  TFit Fit(double f0) {
    TFit fit;
    const bool longFrame = f0 < FLongBelow;
    const int32_t n_ = longFrame ? Long : Frame;
    const fftwf_complex* bins = longFrame ? this->FLongBins : this->FHannBins;
    auto power = [&](int32_t k) { return double(bins[k][0]) * bins[k][0] + double(bins[k][1]) * bins[k][1]; };
    const double bin = Rate / n_;
    double total = 0;
    for (int32_t k = 1; k < n_ / 2; ++k) total += power(k);
    double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0, explained = 0;
    double alpha = f0 * f0, beta = 0;
    const double spacing = f0 / bin;
    for (int n = 1; n <= 80; ++n) {
      const double predicted = std::sqrt(alpha + beta * n * n) * n / bin;
      if (predicted * bin > 0.45 * Rate) break;
      const double half = std::min(0.4 * spacing, std::max(1.0, 0.01 * predicted));
      const int32_t from = std::max<int32_t>(2, int32_t(std::lround(predicted - half)));
      const int32_t to = std::min<int32_t>(n_ / 2 - 2, int32_t(std::lround(predicted + half)));
      int32_t peak = from;
      for (int32_t k = from; k <= to; ++k)
        if (power(k) > power(peak)) peak = k;
      const double p = power(peak);
      if (!(p > 0) || p < power(peak - 1) || p < power(peak + 1)) continue;
      auto centred = [&](int32_t j) {
        std::complex<double> x(bins[j][0], bins[j][1]);
        return (j & 1) ? -x : x;
      };
      const std::complex<double> a = centred(peak - 1), b = centred(peak), c = centred(peak + 1);
      const std::complex<double> den = a + 2.0 * b + c;
      if (std::abs(den) == 0) continue;
      const double d = std::real(2.0 * (c - a) / den);
      if (!(std::abs(d) < 1) || std::abs(peak + d - predicted) > half) continue;
      const double f = (peak + d) * bin;
      const double lobe = p + power(peak - 1) + power(peak + 1);
      if (lobe < 1e-5 * total) continue;  // not a partial: noise, or leakage
      fit.Power[n] = lobe;
      fit.Total += lobe;
      explained += lobe;
      ++fit.Count;
      const double x = double(n) * n, y = (f / n) * (f / n), w = p * x;
      sw += w, swx += w * x, swy += w * y, swxx += w * x * x, swxy += w * x * y;
      const double det = sw * swxx - swx * swx;
      if (fit.Count >= 4 && det > 1e-9 * sw * swxx) {
        beta = std::max(0.0, (sw * swxy - swx * swy) / det);
        alpha = (swy - beta * swx) / sw;
      } else {
        beta = 0;
        alpha = swy / sw;
      }
    }
    double strongest = 0;
    for (double q : fit.Power) strongest = std::max(strongest, q);
    for (int n = 1; n <= 80 && !fit.Lowest; ++n)
      if (fit.Power[n] >= 1e-4 * strongest && fit.Power[n] > 0) fit.Lowest = n;
    fit.Explained = total > 0 ? explained / total : 0;
    fit.F1 = fit.Count ? std::sqrt(alpha + beta) : NAN;
    return fit;
  }

  double Estimate() override {
    const double period = this->Period();
    if (std::isnan(period)) return NAN;
    double f0 = Rate / period;
    this->HannSpectrum();
    bool longDone = false;
    auto fitAt = [&](double f) {
      if (f < FLongBelow && !longDone) {
        this->LongSpectrum();
        longDone = true;
      }
      return Fit(f);
    };
    TFit fit = fitAt(f0);
    // Up while the partials found sit only on every d-th multiple.
    for (bool moved = true; moved;) {
      moved = false;
      for (int d : {2, 3})
        if (fit.Count && fit.Between(d) == 0 && f0 * d <= Highest) {
          f0 *= d;
          fit = fitAt(f0);
          moved = true;
          break;
        }
    }
    // Down while a d-th of the frequency finds partials of its own between.
    for (bool moved = true; moved;) {
      moved = false;
      for (int d : {2, 3}) {
        if (f0 / d < Lowest) continue;
        const TFit below = fitAt(f0 / d);
        if (below.Count && below.Between(d) >= 2 && below.Explained >= fit.Explained - 0.01) {
          f0 /= d;
          fit = below;
          moved = true;
          break;
        }
      }
    }
    FAgeNow = f0 < FLongBelow ? Long / 2 : Frame / 2;
    if (Debug)
      std::printf("    coarse %9.3f final %9.3f count %2d lowest %d explained %.3f off2 %.3f off3 %.3f -> %.3f\n", Rate / period, f0,
                  fit.Count, fit.Lowest, fit.Explained, fit.Off(2), fit.Off(3), fit.F1);
    if (Debug) std::printf("      between2 %d between3 %d\n", fit.Between(2), fit.Between(3));
    Explained = fit.Explained;
    if (fit.Count == 0 || fit.Lowest > 2 || fit.Explained < 0.7) return NAN;
    return fit.F1;
  }

public:
  double Explained = 0;
  double Age() const override { return FAgeNow; }

private:
  std::string FName;
  double FLongBelow;
  double FAgeNow = Frame / 2;
};

struct TSummary {
  int32_t Scored = 0, Read = 0, Gross = 0, Octaves = 0, DashRead = 0, DashScored = 0;
  std::vector<double> AbsErrors, Latencies;
  int32_t WorstNoteShare = 1000;  // per mille
};

void Row(const char* method, const char* kind, const TSummary& s) {
  if (!s.Scored && !s.DashScored) return;
  if (s.DashScored) {
    std::printf("%-28s %-10s read on %5.1f %% of %d blocks that must read none\n", method, kind,
                100.0 * s.DashRead / s.DashScored, s.DashScored);
    return;
  }
  std::printf("%-28s %-10s read %5.1f %% (worst note %5.1f %%)  |err| median %8.4f  p90 %8.3f c  gross %5.2f %%  octave %5.2f %%  latency %5.0f ms\n",
              method, kind, 100.0 * s.Read / s.Scored, s.WorstNoteShare / 10.0, Percentile(s.AbsErrors, 0.5),
              Percentile(s.AbsErrors, 0.9), 100.0 * s.Gross / s.Scored, 100.0 * s.Octaves / s.Scored,
              Percentile(s.Latencies, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "build/pitch-corpus";
  bool perCase = false;
  std::string debugCase;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--cases")) perCase = true;
    else if (!std::strncmp(argv[i], "--debug=", 8)) debugCase = argv[i] + 8;
    else dir = argv[i];
  }
  std::vector<TPitchCase> cases = SyntheticCases();
  for (TPitchCase& c : NoteCases(dir)) cases.push_back(std::move(c));
  for (TPitchCase& c : DashCases()) cases.push_back(std::move(c));

  std::vector<std::unique_ptr<TMethod>> methods;
  methods.emplace_back(new TYin);
  methods.emplace_back(new TNsdf);
  methods.emplace_back(new THps);
  methods.emplace_back(new TShs);
  methods.emplace_back(new TCepstrum);
  methods.emplace_back(new TRefined<TYin>("YIN + partials"));
  methods.emplace_back(new TRefined<TNsdf>("NSDF + partials"));

  for (std::size_t m = 0; m < methods.size(); ++m) {
    TSummary kinds[3];
    double seconds = 0;
    int64_t blocks = 0;
    for (const TPitchCase& c : cases) {
      if (!debugCase.empty() && (c.Name != debugCase || m != methods.size() - 1)) continue;
      Debug = !debugCase.empty();
      // A fresh estimator per sound, as after a pause.
      std::unique_ptr<TMethod> method;
      switch (m) {
        case 0: method.reset(new TYin); break;
        case 1: method.reset(new TNsdf); break;
        case 2: method.reset(new THps); break;
        case 3: method.reset(new TShs); break;
        case 4: method.reset(new TCepstrum); break;
        case 5: method.reset(new TRefined<TYin>("")); break;
        default: method.reset(new TRefined<TNsdf>("")); break;
      }
      const TPitchScore s = Score(c, Frame, 7, [&](const float* b, int32_t n) {
        const auto t0 = std::chrono::steady_clock::now();
        const double f = method->Process(b, n);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++blocks;
        return TReading{f, method->Age()};
      });
      TSummary& k = kinds[c.Kind];
      if (c.Kind == TPitchCase::ckDash) {
        k.DashRead += s.Read;
        k.DashScored += s.Scored;
      } else {
        k.Scored += s.Scored;
        k.Read += s.Read;
        k.Gross += s.Gross;
        k.Octaves += s.Octaves;
        for (double e : s.Errors) k.AbsErrors.push_back(std::abs(e));
        if (!std::isnan(s.Latency) && c.Kind == TPitchCase::ckNote) k.Latencies.push_back(s.Latency);
        k.WorstNoteShare = std::min<int32_t>(k.WorstNoteShare, int32_t(1000 * s.Share()));
      }
      if (perCase)
        std::printf("  %-24s %-28s read %5.1f %%  median err %9.4f c  p10..p90 %8.3f..%8.3f Hz  gross %d octave %d latency %.0f ms\n",
                    c.Name.c_str(), methods[m]->Name(), 100 * s.Share(), Percentile(s.Errors, 0.5),
                    Percentile(s.Readings, 0.1), Percentile(s.Readings, 0.9), s.Gross, s.Octaves, s.Latency);
    }
    for (int k = 0; k < 3; ++k) Row(methods[m]->Name(), KindName(TPitchCase::TKind(k)), kinds[k]);
    std::printf("%-28s %.1f us per block\n\n", methods[m]->Name(), 1e6 * seconds / blocks);
    std::fflush(stdout);
  }
}
