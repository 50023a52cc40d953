// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspTone.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/dspLanes.h"
#include "dsp/dspWindow.h"

namespace {

using Complex = std::complex<double>;
constexpr double Pi = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Bins on each side of the line that the prominence is measured against,
// beyond the window's main lobe and the three bins read.
constexpr int32_t LobeBins = 4;
constexpr int32_t NeighbourBins = 32;
constexpr int32_t MostNeighbours = 2 * (NeighbourBins + 1);
// How close to 0 Hz and to Nyquist a tone is read.
constexpr double EdgeBins = 1.5;
// Each pass after the first takes out the interference that the previous one
// estimated; the error shrinks by the kernel's value at twice the distance
// to 0 Hz (or to Nyquist), so three of them leave nothing measurable from
// 1.5 bins on.
constexpr int RefinePasses = 4;
// The powers of white noise's bins spread exponentially: their mean is
// their median over ln 2.
constexpr double MeanOverMedian = 1.0 / std::numbers::ln2;
// Another line with at least this share of the line's power beside it: no
// one tone dominates.
constexpr double Rival = 0.5;
// Of a line's power over its peak bin's, more than the most (4, a line a
// bin from its peak bin, plus its mirror image's share).
constexpr double BoundOverPeak = 5.0;
// The shorter frames a glide is read from: a quarter, then a sixteenth;
// only where a frame's strongest bin holds this share of its power at
// least. White noise's holds about 1/250 of it, a tone gliding an octave a
// second at 20 kHz about 1/120.
constexpr int32_t ShorterPowers[2] = {10, 8};
constexpr double GlideShare = 1.0 / 160;

// The periodic Hann window's transform seen from the frame's centre, v bins
// from the line, 1 at v = 0: real, since the window is symmetric about it.
double HannKernel(double v) {
  const double a = std::abs(v);
  if (a < 1e-9) return 1.0;
  if (std::abs(a - 1.0) < 1e-9) return 0.5;
  return std::sin(Pi * v) / (Pi * v * (1.0 - v * v));
}

// The bins of a Hann-weighted frame of Size samples, 0..Size/2.
struct TSpectrum {
  const float* Re;
  const float* Im;
  const float* Power;
  int32_t Size;
};

// One frame's tone: its place in bins from 0 Hz and its level in dB re full
// scale.
struct TLine {
  double Bin;
  double Level;
};

// Reads the line's place from the bins Peak-1..Peak+1. Seen from the frame's
// centre (bin j times (-1)^j) a tone of complex amplitude c at f bins gives
// c H(j - f) + conj(c) (H(j + f) + H(j - Size + f)), with H the window's
// kernel; for H the offset from Peak is exactly
// d = Re(2 (X[+1] - X[-1]) / (X[-1] + 2 X[0] + X[+1])). A constant offset adds
// D H(j), which reaches bin 1 alone. Each pass takes the mirror images and
// the offset, as the previous pass estimated them, out of the three bins.
// Then the tests of the header; false when the frame holds no tone.
bool ReadLine(const TSpectrum& s, float FullScale, TLine& Line) {
  const int32_t half = s.Size / 2;
  // Bins 0 and 1 hold what a constant offset leaves after the window; the
  // line must stand out of its neighbours, Nyquist's bin included.
  const int32_t peak = Strongest(s.Power, 2, half);
  if (!(s.Power[peak] > 0.0f) || s.Power[peak - 1] > s.Power[peak] || s.Power[peak + 1] > s.Power[peak])
    return false;
  // The noise around: a line's power is at most 4 times its peak bin's
  // (the kernel is at least a half within a bin of its top), so a peak bin
  // too weak for that needs no closer look.
  float around[MostNeighbours];
  int32_t count = 0;
  for (int32_t j = peak - LobeBins - NeighbourBins; j <= peak + LobeBins + NeighbourBins; ++j)
    if (j >= 2 && j <= half && std::abs(j - peak) >= LobeBins) around[count++] = s.Power[j];
  if (count == 0) return false;
  const float rival = *std::max_element(around, around + count);
  std::nth_element(around, around + count / 2, around + count);
  const double noise = MeanOverMedian * around[count / 2];
  const double prominent = std::pow(10.0, TdspToneEstimator::MinimumProminence / 10.0);
  if (BoundOverPeak * s.Power[peak] < prominent * noise) return false;

  auto centred = [&s](int32_t j) {
    const Complex x(s.Re[j], s.Im[j]);
    return (j & 1) ? -x : x;
  };
  const Complex bins[3] = {centred(peak - 1), centred(peak), centred(peak + 1)};
  const double bin0 = s.Re[0];
  Complex others[3] = {}, tone[3];
  double offset;
  Complex c;
  for (int pass = 1;; ++pass) {
    for (int32_t i = 0; i < 3; ++i) tone[i] = bins[i] - others[i];
    const Complex den = tone[0] + 2.0 * tone[1] + tone[2];
    if (den == 0.0) return false;
    offset = std::real(2.0 * (tone[2] - tone[0]) / den);
    if (!(std::abs(offset) < 1.0)) return false;
    c = tone[1] / HannKernel(-offset);
    if (pass == RefinePasses) break;
    const double line = peak + offset;
    const Complex image = std::conj(c);
    const double dc =
        bin0 - std::real(c * HannKernel(-line) + image * (HannKernel(line) + HannKernel(line - s.Size)));
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t j = peak - 1 + i;
      others[i] = image * (HannKernel(j + line) + HannKernel(j - s.Size + line)) + (j == 1 ? 0.5 * dc : 0.0);
    }
  }

  // Closer to 0 Hz or Nyquist than that, a tone and its mirror image are
  // too close to tell apart.
  const double f = peak + offset;
  if (f < EdgeBins || f > half - EdgeBins) return false;
  // A full-scale sine of amplitude A peaks at A * Size / 4.
  const double amplitude = 4.0 * std::abs(c) / s.Size;
  const double level = 20.0 * std::log10(amplitude / FullScale);
  if (!(level >= TdspToneEstimator::MinimumLevel)) return false;
  const double power = std::norm(c);
  if (rival >= Rival * power || power < prominent * noise) return false;
  // What of the three bins one tone seen through the window does not
  // explain: noise and other tones, a second tone inside the main lobe, a
  // frame cut by lost sound.
  double misfit = 0.0, fit = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    const Complex model = c * HannKernel(i - 1 - offset);
    misfit += std::norm(tone[i] - model);
    fit += std::norm(model);
  }
  if (misfit > std::pow(10.0, TdspToneEstimator::MaximumMisfit / 10.0) * fit) return false;
  Line = {f, level};
  return true;
}

}  // namespace

TdspToneEstimator::TdspToneEstimator(double ASampleRate, float AFullScale)
    : FSampleRate(ASampleRate),
      FFullScale(AFullScale),
      FShorter{{int32_t(1) << ShorterPowers[0], TdspRealFFT(ShorterPowers[0]), {}, {}, {}, {}},
               {int32_t(1) << ShorterPowers[1], TdspRealFFT(ShorterPowers[1]), {}, {}, {}, {}}},
      FFrequency(NaN),
      FLevel(NaN) {
  for (TShorter& s : FShorter) {
    s.Window.resize(static_cast<std::size_t>(s.Size));
    FillWindowTable(fwHanning, s.Window.data(), s.Size);
    for (std::vector<float>* bins : {&s.Re, &s.Im, &s.Power}) bins->resize(static_cast<std::size_t>(s.Size / 2 + 1));
  }
}

void TdspToneEstimator::Reset() {
  FFrames.Reset();
  FHasTone = false;
  FFrequency = NaN;
  FLevel = NaN;
}

void TdspToneEstimator::Process(const float* Samples, int32_t Count) {
  if (Count <= 0) return;
  FFrames.Process(Samples, Count);
  Estimate(FFrames);
}

void TdspToneEstimator::Estimate(const TdspFrames& Frames) {
  FHasTone = false;
  FFrequency = NaN;
  FLevel = NaN;
  if (!Frames.Whole()) return;
  TLine line;
  if (ReadLine({Frames.Re(), Frames.Im(), Frames.Power(), FrameSize}, FFullScale, line)) {
    FHasTone = true;
    FFrequency = line.Bin * FSampleRate / FrameSize;
    FLevel = line.Level;
    return;
  }
  const float* power = Frames.Power();
  const int32_t strongest = Strongest(power, 1, FrameSize / 2);
  if (power[strongest] >= GlideShare * Frames.Total()) Glide(Frames, strongest);
}

// The shorter frames' lines, each at its frame's centre t (in shorter
// frames from the whole frame's centre), fitted by least squares with
// log2 f = a + b t: a glide at so many octaves a second.
bool TdspToneEstimator::Glide(const TdspFrames& Frames, int32_t Strongest) {
  const float* frame = Frames.Newest(FrameSize);
  for (TShorter& s : FShorter) {
    // Where a shorter frame reads no line, at its lowest bins.
    if (Strongest * s.Size < EdgeBins * FrameSize) continue;
    const int32_t frames = FrameSize / s.Size;
    double bins[FrameSize / (int32_t(1) << ShorterPowers[1])];
    double low = INFINITY, high = -INFINITY, levels = 0.0;
    int32_t k = 0;
    for (; k < frames; ++k) {
      s.FFT.Process(frame + k * s.Size, s.Window.data(), s.Re.data(), s.Im.data(), s.Power.data());
      TLine line;
      if (!ReadLine({s.Re.data(), s.Im.data(), s.Power.data(), s.Size}, FFullScale, line)) break;
      bins[k] = line.Bin;
      low = std::min(low, line.Level);
      high = std::max(high, line.Level);
      levels += line.Level;
    }
    if (k < frames || high - low > GlideLevelSpread) continue;
    // Centres at t = k - (frames - 1) / 2: their sum is 0.
    auto at = [frames](int32_t i) { return i - 0.5 * (frames - 1); };
    double a = 0.0, st = 0.0, stt = 0.0;
    for (k = 0; k < frames; ++k) {
      const double y = std::log2(bins[k]);
      a += y;
      st += at(k) * y;
      stt += at(k) * at(k);
    }
    a /= frames;
    const double b = st / stt;
    bool straight = true;
    for (k = 0; k < frames; ++k) straight = straight && std::abs(bins[k] - std::exp2(a + b * at(k))) <= GlideMisfit;
    if (!straight) continue;
    FHasTone = true;
    FFrequency = std::exp2(a) * FSampleRate / s.Size;
    FLevel = levels / frames;
    return true;
  }
  return false;
}
