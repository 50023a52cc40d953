#include "dsp/dspPitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/dspWindow.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Complex = std::complex<double>;

// Partials read at most, and how far up: the top of the band holds little
// of a musical sound's power and much of the converter's noise.
constexpr int MaxPartials = 80;
constexpr double TopShare = 0.45;  // of the sample rate
// A peak whose lobe holds less of the spectrum's power than this is noise
// or leakage, not a partial.
constexpr double Presence = 1e-5;
// A partial counts as the sound's first when it is no weaker than this
// against its strongest (40 dB).
constexpr double Lowest = 1e-4;
// A partial between multiples of d stands beside them when it is no weaker
// than this against the strongest of them (25 dB).
constexpr double Beside = 3.1622776601683795e-3;
// Where a partial is looked for around its predicted place: a hundredth of
// its frequency, at least a bin, never as far as halfway to the next one.
constexpr double Search = 0.01;
constexpr double SearchSpacing = 0.4;

// Where the top of the parabola through (-1, a), (0, b), (1, c) lies.
double Vertex(double a, double b, double c) {
  const double d = a - 2.0 * b + c;
  return d == 0.0 ? 0.0 : std::clamp(0.5 * (a - c) / d, -1.0, 1.0);
}

// A spectrum of a Hann-windowed frame of Size samples: Size / 2 + 1 bins.
struct TBins {
  const float* Re;
  const float* Im;
  const float* Power;
  int32_t Size;
  double Total;
};

// The partials of one fundamental as one spectrum shows them.
struct TPartials {
  double F1 = NaN;
  double Explained = 0.0;  // share of the spectrum's power in their lobes
  int First = 0;           // the lowest one there
  int Count = 0;
  double Power[MaxPartials + 1] = {};  // of partial n's lobe; 0 when not found

  // How many of the first four partials that are not multiples of d stand
  // beside the strongest multiple of d next to them.
  int Between(int d) const {
    int found = 0, seen = 0;
    for (int n = 1; n + d <= MaxPartials && seen < 4; ++n) {
      if (n % d == 0) continue;
      ++seen;
      double beside = 0.0;
      for (int m = std::max(d, n / d * d); m <= n + d; m += d) beside = std::max(beside, Power[m]);
      if (Power[n] > 0.0 && Power[n] >= Beside * beside) ++found;
    }
    return found;
  }
};

// Reads the partials of F0 one multiple after the other, each looked for
// where the fit of those below puts it, and fits the fundamental to them:
// y = (f_n / n)^2 = a + b n^2, weighted by power times n^2, is linear in
// a = f0^2 and b = f0^2 B; the first partial lies at sqrt(a + b).
TPartials Fit(const TBins& s, double Rate, double F0) {
  TPartials fit;
  const double bin = Rate / s.Size;
  const double spacing = F0 / bin;
  const int32_t last = s.Size / 2 - 2;
  auto centred = [&s](int32_t j) {
    const Complex x(s.Re[j], s.Im[j]);
    return (j & 1) ? -x : x;
  };
  double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0, explained = 0, strongest = 0;
  double a = F0 * F0, b = 0;
  for (int n = 1; n <= MaxPartials; ++n) {
    const double predicted = std::sqrt(a + b * n * n) * n / bin;
    if (predicted * bin > TopShare * Rate) break;
    const double half = std::min(SearchSpacing * spacing, std::max(1.0, Search * predicted));
    const int32_t from = std::max<int32_t>(2, static_cast<int32_t>(predicted - half + 0.5));
    const int32_t to = std::min<int32_t>(last, static_cast<int32_t>(predicted + half + 0.5));
    if (from > to) break;
    const int32_t peak = static_cast<int32_t>(std::max_element(s.Power + from, s.Power + to + 1) - s.Power);
    const double p = s.Power[peak];
    if (!(p > 0.0) || p < s.Power[peak - 1] || p < s.Power[peak + 1]) continue;
    // The main lobe: two bins either side where the partials stand far
    // enough apart, one where they do not.
    double lobe = p + s.Power[peak - 1] + s.Power[peak + 1];
    if (spacing >= 6.0 && peak - 2 >= 0 && peak + 2 <= last + 2) lobe += s.Power[peak - 2] + s.Power[peak + 2];
    if (lobe < Presence * s.Total) continue;
    // A Hann-windowed line at offset d from the peak gives, seen from the
    // frame's centre, exactly d = Re(2 (X[+1] - X[-1]) / (X[-1] + 2 X[0] + X[+1])).
    const Complex l = centred(peak - 1), c = centred(peak), r = centred(peak + 1);
    const Complex den = l + 2.0 * c + r, num = 2.0 * (r - l);
    const double norm = std::norm(den);
    if (norm == 0.0) continue;
    const double d = (num.real() * den.real() + num.imag() * den.imag()) / norm;
    if (!(std::abs(d) < 1.0) || std::abs(peak + d - predicted) > half) continue;
    const double f = (peak + d) * bin;
    fit.Power[n] = lobe;
    explained += lobe;
    strongest = std::max(strongest, lobe);
    ++fit.Count;
    const double x = double(n) * n, y = (f / n) * (f / n), w = p * x;
    sw += w, swx += w * x, swy += w * y, swxx += w * x * x, swxy += w * x * y;
    const double det = sw * swxx - swx * swx;
    if (fit.Count >= 4 && det > 1e-9 * sw * swxx) {
      b = std::max(0.0, (sw * swxy - swx * swy) / det);
      a = (swy - b * swx) / sw;
    } else {
      b = 0.0;
      a = swy / sw;
    }
  }
  if (fit.Count == 0) return fit;
  for (int n = 1; n <= MaxPartials && !fit.First; ++n)
    if (fit.Power[n] > 0.0 && fit.Power[n] >= Lowest * strongest) fit.First = n;
  fit.Explained = s.Total > 0.0 ? explained / s.Total : 0.0;
  fit.F1 = std::sqrt(a + b);
  return fit;
}

}  // namespace

TdspPitchEstimator::TdspPitchEstimator(double ASampleRate, float AFullScale)
    : FSampleRate(ASampleRate),
      FFullScale(AFullScale),
      FMinLag(static_cast<int32_t>(ASampleRate / HighestFrequency)),
      FMaxLag(static_cast<int32_t>(std::ceil(ASampleRate / LowestFrequency))),
      FFFT(std::countr_zero(static_cast<uint32_t>(LongSize))),
      FHistory(2 * LongSize, 0.0f),
      FPadded(LongSize, 0.0f),
      FPaddedRe(LongSize / 2 + 1),
      FPaddedIm(LongSize / 2 + 1),
      FMirrored(LongSize),
      FCorrelation(LongSize / 2 + 1),
      FCorrelationIm(LongSize / 2 + 1),
      FNsdf(static_cast<std::size_t>(FMaxLag) + 2),
      FLongWindow(LongSize),
      FFrequency(NaN) {
  FillWindowTable(fwHanning, FLongWindow.data(), LongSize);
  for (TSpectrum* s : {&FShort, &FLong}) {
    s->Size = s == &FShort ? FrameSize : LongSize;
    s->Re.resize(s->Size / 2 + 1);
    s->Im.resize(s->Size / 2 + 1);
    s->Power.resize(s->Size / 2 + 1);
  }
}

void TdspPitchEstimator::Reset() {
  std::fill(FHistory.begin(), FHistory.end(), 0.0f);
  FWrite = 0;
  FFilled = 0;
  FHasPitch = false;
  FFrequency = NaN;
  FDelay = FrameSize / 2;
}

void TdspPitchEstimator::Process(const float* Samples, int32_t Count) {
  if (Count <= 0) return;
  if (Count > LongSize) {
    Samples += Count - LongSize;
    Count = LongSize;
  }
  while (Count > 0) {
    const int32_t run = std::min(Count, LongSize - FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite);
    std::copy_n(Samples, run, FHistory.data() + FWrite + LongSize);
    FFilled = std::min(LongSize, FFilled + run);
    FWrite = (FWrite + run) & (LongSize - 1);
    Samples += run;
    Count -= run;
  }
  FHasPitch = false;
  FFrequency = NaN;
  if (FFilled >= FrameSize) Estimate();
}

// The first key maximum of the normalised square difference within
// KeyShare of the highest, between the shortest and the longest period;
// NaN when there is none or it is not clear enough.
double TdspPitchEstimator::Period() {
  const float* frame = FHistory.data() + FWrite + LongSize - FrameSize;
  // r(tau), the frame's autocorrelation, through two transforms.
  std::copy_n(frame, FrameSize, FPadded.data());
  FFFT.Process(FPadded.data(), nullptr, FPaddedRe.data(), FPaddedIm.data(), FMirrored.data());
  std::reverse_copy(FMirrored.begin() + 1, FMirrored.begin() + LongSize / 2, FMirrored.begin() + LongSize / 2 + 1);
  FFFT.Process(FMirrored.data(), nullptr, FCorrelation.data(), FCorrelationIm.data(), nullptr);
  // n(tau) = 2 r(tau) / m(tau), m the power of both overlapping parts.
  double m = 0.0;
  for (int32_t i = 0; i < FrameSize; ++i) m += 2.0 * double(frame[i]) * frame[i];
  for (int32_t t = 0; t <= FMaxLag + 1; ++t) {
    FNsdf[t] = m > 0.0 ? 2.0 * FCorrelation[t] / LongSize / m : 0.0;
    m -= double(frame[t]) * frame[t] + double(frame[FrameSize - 1 - t]) * frame[FrameSize - 1 - t];
  }
  // Key maxima, each the highest between a rise through zero and the next
  // fall through it, from the first rise on.
  int32_t t = 1;
  while (t <= FMaxLag && FNsdf[t] > 0.0) ++t;
  int32_t keys[256];
  int32_t count = 0;
  double top = 0.0;
  while (t <= FMaxLag && count < 256) {
    while (t <= FMaxLag && FNsdf[t] <= 0.0) ++t;
    int32_t best = t;
    for (; t <= FMaxLag && FNsdf[t] > 0.0; ++t)
      if (FNsdf[t] > FNsdf[best]) best = t;
    if (best >= FMinLag && best <= FMaxLag && FNsdf[best] > FNsdf[best - 1] && FNsdf[best] >= FNsdf[best + 1]) {
      keys[count++] = best;
      top = std::max(top, FNsdf[best]);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = keys[i];
    if (FNsdf[k] < KeyShare * top) continue;
    if (FNsdf[k] < MinimumClarity) return NaN;
    return k + Vertex(FNsdf[k - 1], FNsdf[k], FNsdf[k + 1]);
  }
  return NaN;
}

// The Hann-windowed frame's spectrum from the padded frame's: the periodic
// Hann window of FrameSize samples is 1/2 - (e^(i 2 pi 2n/LongSize) +
// e^(-i ...)) / 4, so its bin k is X[2k] / 2 - (X[2k - 2] + X[2k + 2]) / 4.
void TdspPitchEstimator::ShortSpectrum() {
  TSpectrum& s = FShort;
  const int32_t half = FrameSize / 2;
  double total = 0.0;
  for (int32_t k = 1; k < half; ++k) {
    const float re = 0.5f * FPaddedRe[2 * k] - 0.25f * (FPaddedRe[2 * k - 2] + FPaddedRe[2 * k + 2]);
    const float im = 0.5f * FPaddedIm[2 * k] - 0.25f * (FPaddedIm[2 * k - 2] + FPaddedIm[2 * k + 2]);
    s.Re[k] = re;
    s.Im[k] = im;
    s.Power[k] = re * re + im * im;
    total += s.Power[k];
  }
  s.Re[0] = s.Im[0] = s.Power[0] = s.Re[half] = s.Im[half] = s.Power[half] = 0.0f;
  s.Total = total;
}

// The spectrum in which the partials of Frequency stand apart; the long one
// is transformed once per frame, when first asked for.
const TdspPitchEstimator::TSpectrum& TdspPitchEstimator::SpectrumFor(double Frequency) {
  if (Frequency >= LongBelow) return FShort;
  if (!FLongDone) {
    TSpectrum& s = FLong;
    FFFT.Process(FHistory.data() + FWrite, FLongWindow.data(), s.Re.data(), s.Im.data(), s.Power.data());
    double total = 0.0;
    for (int32_t k = 1; k < LongSize / 2; ++k) total += s.Power[k];
    s.Total = total;
    FLongDone = true;
  }
  return FLong;
}

void TdspPitchEstimator::Estimate() {
  const float* frame = FHistory.data() + FWrite + LongSize - FrameSize;
  double energy = 0.0;
  for (int32_t i = 0; i < FrameSize; ++i) energy += double(frame[i]) * frame[i];
  const double sine = 0.5 * double(FFullScale) * FFullScale;
  if (!(energy / FrameSize >= sine * std::pow(10.0, MinimumLevel / 10.0))) return;
  const double period = Period();
  if (std::isnan(period)) return;
  ShortSpectrum();
  FLongDone = false;
  auto fitAt = [this](double f) {
    const TSpectrum& s = SpectrumFor(f);
    return Fit({s.Re.data(), s.Im.data(), s.Power.data(), s.Size, s.Total}, FSampleRate, f);
  };
  double f0 = FSampleRate / period;
  TPartials fit = fitAt(f0);
  // Up while the partials found sit only on every d-th multiple; down while
  // a d-th of the frequency finds partials of its own between them and
  // explains no less. Each move at least halves or doubles within the band,
  // so both end.
  for (bool moved = true; moved;) {
    moved = false;
    for (int d : {2, 3})
      if (fit.Count > 0 && fit.Between(d) == 0 && f0 * d <= HighestFrequency) {
        f0 *= d;
        fit = fitAt(f0);
        moved = true;
        break;
      }
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (int d : {2, 3}) {
      if (f0 / d < LowestFrequency) continue;
      const TPartials below = fitAt(f0 / d);
      if (below.Count > 0 && below.Between(d) >= 2 && below.Explained >= fit.Explained - 0.01) {
        f0 /= d;
        fit = below;
        moved = true;
        break;
      }
    }
  }
  if (fit.Count == 0 || fit.First > 2 || fit.Explained < MinimumExplained) return;
  if (!(fit.F1 >= LowestFrequency && fit.F1 <= HighestFrequency)) return;
  FHasPitch = true;
  FFrequency = fit.F1;
  FDelay = f0 < LongBelow ? LongSize / 2 : FrameSize / 2;
}
