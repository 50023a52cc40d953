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
// How close to 0 Hz and to Nyquist a tone is read.
constexpr double EdgeBins = 1.5;
// A run of exact zeros this long is sound the server lost and filled with
// silence, or no sound at all: a tone no weaker than the lowest level read
// stays below half a 16-bit step for 42 samples at most, at 16 Hz.
constexpr int32_t GapSamples = 64;
// Each pass after the first takes out the interference that the previous one
// estimated; the error shrinks by the kernel's value at twice the distance
// to 0 Hz (or to Nyquist), so three of them leave nothing measurable from
// 1.5 bins on.
constexpr int RefinePasses = 4;

// The periodic Hann window's transform seen from the frame's centre, v bins
// from the line, 1 at v = 0: real, since the window is symmetric about it.
double HannKernel(double v) {
  const double a = std::abs(v);
  if (a < 1e-9) return 1.0;
  if (std::abs(a - 1.0) < 1e-9) return 0.5;
  return std::sin(Pi * v) / (Pi * v * (1.0 - v * v));
}

}  // namespace

TdspToneEstimator::TdspToneEstimator(double ASampleRate, float AFullScale)
    : FSampleRate(ASampleRate),
      FFullScale(AFullScale),
      FFFT(std::countr_zero(static_cast<uint32_t>(FrameSize))),
      FHistory(2 * FrameSize, 0.0f),
      FWindow(FrameSize),
      FSpecRe(Half + 1),
      FSpecIm(Half + 1),
      FPower(Half + 1),
      FFrequency(NaN),
      FLevel(NaN) {
  FillWindowTable(fwHanning, FWindow.data(), FrameSize);
}

void TdspToneEstimator::Reset() {
  std::fill(FHistory.begin(), FHistory.end(), 0.0f);
  FWrite = 0;
  FFilled = 0;
  FZeros = 0;
  FSinceGap = FrameSize;
  FHasTone = false;
  FFrequency = NaN;
  FLevel = NaN;
}

void TdspToneEstimator::Process(const float* Samples, int32_t Count) {
  if (Count <= 0) return;
  if (Count > FrameSize) {
    Samples += Count - FrameSize;
    Count = FrameSize;
  }
  FindGaps(Samples, Count);
  while (Count > 0) {
    const int32_t run = std::min(Count, FrameSize - FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite + FrameSize);
    FFilled = std::min(FrameSize, FFilled + run);
    FWrite = (FWrite + run) & (FrameSize - 1);
    Samples += run;
    Count -= run;
  }
  FHasTone = false;
  FFrequency = NaN;
  FLevel = NaN;
  if (FFilled == FrameSize && FSinceGap >= FrameSize) Estimate();
}

// Most blocks hold no exact zero at all; the others are walked sample by
// sample.
void TdspToneEstimator::FindGaps(const float* Samples, int32_t Count) {
  if (std::count(Samples, Samples + Count, 0.0f) == 0) {
    FZeros = 0;
    FSinceGap = std::min(FSinceGap + Count, FrameSize);
    return;
  }
  for (int32_t i = 0; i < Count; ++i) {
    FZeros = Samples[i] == 0.0f ? FZeros + 1 : 0;
    FSinceGap = FZeros >= GapSamples ? 0 : std::min(FSinceGap + 1, FrameSize);
  }
}

void TdspToneEstimator::Estimate() {
  FFFT.Process(FHistory.data() + FWrite, FWindow.data(), FSpecRe.data(), FSpecIm.data(),
               FPower.data());
  // Bins 0 and 1 hold what a constant offset leaves after the window; the
  // line must stand out of its neighbours, Nyquist's bin included.
  const int32_t peak = Strongest(FPower.data(), 2, Half);
  if (!(FPower[peak] > 0.0f) || FPower[peak - 1] > FPower[peak] || FPower[peak + 1] > FPower[peak])
    return;
  Refine(peak);
}

// Reads the line's place from the bins Peak-1..Peak+1. Seen from the frame's
// centre (bin j times (-1)^j) a tone of complex amplitude c at f bins gives
// c H(j - f) + conj(c) (H(j + f) + H(j - FrameSize + f)), with H the window's
// kernel; for H the offset from Peak is exactly
// d = Re(2 (X[+1] - X[-1]) / (X[-1] + 2 X[0] + X[+1])). A constant offset adds
// D H(j), which reaches bin 1 alone. Each pass takes the mirror images and
// the offset, as the previous pass estimated them, out of the three bins.
void TdspToneEstimator::Refine(int32_t Peak) {
  auto centred = [this](int32_t j) {
    const Complex x(FSpecRe[j], FSpecIm[j]);
    return (j & 1) ? -x : x;
  };
  const Complex bins[3] = {centred(Peak - 1), centred(Peak), centred(Peak + 1)};
  const double bin0 = FSpecRe[0];
  Complex others[3] = {}, tone[3];
  double offset;
  Complex c;
  for (int pass = 1;; ++pass) {
    for (int32_t i = 0; i < 3; ++i) tone[i] = bins[i] - others[i];
    const Complex den = tone[0] + 2.0 * tone[1] + tone[2];
    if (den == 0.0) return;
    offset = std::real(2.0 * (tone[2] - tone[0]) / den);
    if (!(std::abs(offset) < 1.0)) return;
    c = tone[1] / HannKernel(-offset);
    if (pass == RefinePasses) break;
    const double line = Peak + offset;
    const Complex image = std::conj(c);
    const double dc =
        bin0 - std::real(c * HannKernel(-line) + image * (HannKernel(line) + HannKernel(line - FrameSize)));
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t j = Peak - 1 + i;
      others[i] = image * (HannKernel(j + line) + HannKernel(j - FrameSize + line)) + (j == 1 ? 0.5 * dc : 0.0);
    }
  }

  // Closer to 0 Hz or Nyquist than that, a tone and its mirror image are
  // too close to tell apart.
  const double f = Peak + offset;
  if (f < EdgeBins || f > Half - EdgeBins) return;
  // A full-scale sine of amplitude A peaks at A * FrameSize / 4.
  const double amplitude = 4.0 * std::abs(c) / FrameSize;
  const double level = 20.0 * std::log10(amplitude / FFullScale);
  if (!(level >= MinimumLevel)) return;
  double sum = 0.0;
  int32_t count = 0;
  for (int32_t j = Peak - LobeBins - NeighbourBins; j <= Peak + LobeBins + NeighbourBins; ++j)
    if (j >= 2 && j <= Half && std::abs(j - Peak) >= LobeBins) {
      sum += FPower[j];
      ++count;
    }
  if (std::norm(c) * count < std::pow(10.0, MinimumProminence / 10.0) * sum) return;
  // What of the three bins one tone seen through the window does not
  // explain: noise and other tones, a second tone inside the main lobe, a
  // frame cut by lost sound.
  double misfit = 0.0, fit = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    const Complex model = c * HannKernel(i - 1 - offset);
    misfit += std::norm(tone[i] - model);
    fit += std::norm(model);
  }
  if (misfit > std::pow(10.0, MaximumMisfit / 10.0) * fit) return;

  FHasTone = true;
  FFrequency = f * FSampleRate / FrameSize;
  FLevel = level;
}
