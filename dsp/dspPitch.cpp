// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspPitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "dsp/dspLanes.h"
#include "dsp/dspWindow.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Complex = std::complex<double>;

// The frame of the square difference at half the rate, as long as the
// half band's reach leaves it within the newest FrameSize samples, padded
// to twice their half for its autocorrelation; the long frame at a quarter
// of the rate.
constexpr int32_t HalfFrame = TdspPitchEstimator::FrameSize / 2 - TdspHalfBand::Reach - 1;
constexpr int32_t Padded = TdspPitchEstimator::FrameSize;
constexpr int32_t LongFrame = TdspPitchEstimator::LongSize / 4;
// The cosine transform of the padded frame's squared magnitudes is Padded / 2
// times its autocorrelation r; the square difference is 2 r / m.
constexpr double NsdfScale = 4.0 / Padded;
static_assert(TdspPitchEstimator::LongSpan <= TdspFrames::HistorySize, "the frames hold the long frame");

// Partials read at most, and how far up: the top of the band holds little
// of a musical sound's power and much of the converter's noise. At a
// quarter of the rate, the half bands leave a fifth of its rate clean.
constexpr int MaxPartials = 80;
constexpr double TopShare = 0.45;      // of the sample rate
constexpr double LongTopShare = 0.4;   // of the long frame's rate
// A peak whose lobe holds less of the spectrum's power than this is noise
// or leakage, not a partial.
constexpr double Presence = 1e-5;
// A partial counts as the sound's first when it is no weaker than this
// against its strongest (40 dB), and its peak bin has Standing times the
// mean power of the bins from two bins beside it to halfway to the next
// partials (13 dB): a line, not the noise between lines.
constexpr double Lowest = 1e-4;
constexpr double Standing = 20.0;
// A partial between multiples of d stands beside them when it is no weaker
// than this against the strongest of them (25 dB).
constexpr double Beside = 3.1622776601683795e-3;
// Where a partial is looked for around its predicted place: a hundredth of
// its frequency, at least a bin, never as far as halfway to the next one.
constexpr double Search = 0.02;
constexpr double SearchBins = 2.0;
constexpr double SearchSpacing = 0.4;
// Another note stands midway between the first ForeignPartials partials,
// a quarter of their spacing or more from them: a line there with half of
// the strongest partial's power at least is a chord's. (Chords of three
// equal notes put three quarters or more there; of the instruments' notes,
// a chorus puts up to two fifths, a piano's lowest string a fifth.)
constexpr int ForeignPartials = 16;
constexpr double Midway = 0.25;
constexpr double MostForeign = 0.5;

// Partials that decide whether a d-th of a frequency has partials of its
// own between its multiples (TPartials::Between, d = 2 or 3).
constexpr int QuickPartials = 9;
// Periods shorter than this, in samples at half the rate, are read between
// lags from the autocorrelation interpolated over SincReach lags either
// side: there a parabola through three lags misplaces a peak by up to a
// percent and underrates it by up to a fifth.
constexpr int32_t FineBelow = 32;
constexpr int32_t SincReach = 8;
constexpr double FineStep = 0.25;  // lags
// Read so, a key maximum gains a quarter at most: one below this on a lag
// can reach neither the clarity nor KeyShare of a key that does.
constexpr double Hopeless = 0.55;

// Where the top of the parabola through (-1, a), (0, b), (1, c) lies, and
// how high it is there.
double Vertex(double a, double b, double c) {
  const double d = a - 2.0 * b + c;
  return d == 0.0 ? 0.0 : std::clamp(0.5 * (a - c) / d, -1.0, 1.0);
}
double Top(double a, double b, double c) { return b + 0.25 * (c - a) * Vertex(a, b, c); }

// A Hann spectrum of a frame of Size samples at Rate: Size / 2 + 1 bins,
// read up to Top hertz; none when Re is null.
struct TSpectrum {
  const float* Re = nullptr;
  const float* Im = nullptr;
  const float* Power = nullptr;
  int32_t Size = 0;
  double Rate = 0;
  double Top = 0;
  double Total = 0;  // power of the bins from 1 to below Nyquist
};

// The partials of one fundamental as one spectrum shows them.
struct TPartials {
  double F1 = NaN;
  double Explained = 0.0;  // share of the spectrum's power in their lobes
  int First = 0;           // the lowest one there
  int Count = 0;
  // The strongest bin midway between the first partials against the
  // strongest partial's peak bin: another note's line.
  double Foreign = 0.0;
  double Power[MaxPartials + 1] = {};  // of partial n's lobe; 0 when not found
  int32_t Peak[MaxPartials + 1] = {};  // its peak bin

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
TPartials Fit(const TSpectrum& s, double F0, int Most = MaxPartials) {
  TPartials fit;
  if (!s.Re) return fit;
  const double bin = s.Rate / s.Size, perBin = s.Size / s.Rate;
  const double spacing = F0 * perBin;
  const int32_t last = s.Size / 2 - 2;
  auto centred = [&s](int32_t j) {
    const Complex x(s.Re[j], s.Im[j]);
    return (j & 1) ? -x : x;
  };
  double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0, explained = 0, strongest = 0, highest = 0;
  double a = F0 * F0, b = 0;
  // The fit so far. Once it holds eight partials it moves little with each
  // one more, so it is solved again at every fourth: the next partial's
  // place then waits for no division.
  auto solve = [&] {
    const double det = sw * swxx - swx * swx;
    b = fit.Count >= 4 && det > 1e-9 * sw * swxx ? (sw * swxy - swx * swy) / det : 0.0;
    a = b > 0.0 ? (swxx * swy - swx * swxy) / det : swy / sw;
    b = std::max(b, 0.0);
  };
  for (int n = 1; n <= Most; ++n) {
    const double hertz = fit.Count >= 2 ? std::sqrt(a + b * n * n) * n : F0 * n;
    if (hertz > s.Top) break;
    const double predicted = hertz * perBin;
    const double half = std::min(SearchSpacing * spacing, std::max(SearchBins, Search * predicted));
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
    fit.Peak[n] = peak;
    explained += lobe;
    strongest = std::max(strongest, lobe);
    highest = std::max(highest, p);
    ++fit.Count;
    const double x = double(n) * n, y = (f / n) * (f / n), w = p * x;
    sw += w, swx += w * x, swy += w * y, swxx += w * x * x, swxy += w * x * y;
    if (fit.Count <= 8 || fit.Count % 4 == 0) solve();
  }
  if (fit.Count == 0) return fit;
  solve();
  auto stands = [&](int n) {
    const int32_t peak = fit.Peak[n], reach = static_cast<int32_t>(0.5 * spacing);
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t j = std::max<int32_t>(1, peak - reach); j <= std::min(last + 1, peak + reach); ++j)
      if (std::abs(j - peak) >= 2) sum += s.Power[j], ++count;
    return count == 0 || s.Power[peak] * count >= Standing * sum;
  };
  for (int n = 1; n <= MaxPartials && !fit.First; ++n)
    if (fit.Power[n] > 0.0 && fit.Power[n] >= Lowest * strongest && stands(n)) fit.First = n;
  fit.Explained = s.Total > 0.0 ? explained / s.Total : 0.0;
  // Midway between the first partials, from a quarter to three quarters of
  // their spacing, no line of the sound stands.
  if (Most == MaxPartials) {
    double below = 0.0, foreign = 0.0;
    for (int n = 1; n <= ForeignPartials; ++n) {
      const double hertz = std::sqrt(a + b * n * n) * n, at = hertz * perBin, gap = at - below;
      if (hertz > s.Top) break;
      const int32_t from = std::max<int32_t>(2, static_cast<int32_t>(std::ceil(below + Midway * gap)));
      const int32_t to = std::min<int32_t>(last, static_cast<int32_t>(at - Midway * gap));
      for (int32_t j = from; j <= to; ++j) foreign = std::max<double>(foreign, s.Power[j]);
      below = at;
    }
    fit.Foreign = highest > 0.0 ? foreign / highest : 0.0;
  }
  fit.F1 = std::sqrt(a + b);
  return fit;
}

}  // namespace

TdspPitchEstimator::TdspPitchEstimator(double ASampleRate, float AFullScale)
    : FSampleRate(ASampleRate),
      FFullScale(AFullScale),
      FMinLag(static_cast<int32_t>(ASampleRate / 2 / HighestFrequency)),
      FMaxLag(static_cast<int32_t>(std::ceil(ASampleRate / 2 / LowestFrequency))),
      FHalf(HalfFrame, TdspFrames::HistorySize),
      FQuarter(LongFrame, TdspFrames::HistorySize / 2 + 1),
      FPaddedFFT(std::countr_zero(static_cast<uint32_t>(Padded))),
      FCorrelationFFT(std::countr_zero(static_cast<uint32_t>(Padded / 2))),
      FLongFFT(std::countr_zero(static_cast<uint32_t>(LongFrame))),
      FPadded(Padded, 0.0f),
      FPaddedRe(Padded / 2 + 1),
      FPaddedIm(Padded / 2 + 1),
      FNorms(Padded / 2 + 1),
      FCorrelation(static_cast<std::size_t>(FMaxLag) + 6),
      FNsdf(static_cast<std::size_t>(FMaxLag) + 6),
      FEnergy(static_cast<std::size_t>(FMaxLag) + 6),
      FLongWindow(LongFrame),
      FLongRe(LongFrame / 2 + 1),
      FLongIm(LongFrame / 2 + 1),
      FLongPower(LongFrame / 2 + 1),
      FFrequency(NaN) {
  FillWindowTable(fwHanning, FLongWindow.data(), LongFrame);
}

void TdspPitchEstimator::Reset() {
  FFrames.Reset();
  FHalf.Restart();
  FQuarter.Restart();
  FSeen = 0;
  FHasPitch = false;
  FFrequency = NaN;
  FDelay = FrameSize / 2;
}

void TdspPitchEstimator::Process(const float* Samples, int32_t Count) {
  if (Count <= 0) return;
  FFrames.Process(Samples, Count);
  Estimate(FFrames);
}

// Feeds the half bands what arrived since the last call; when that is more
// than the frames keep, or the frames were reset, they start again from
// what the frames hold.
void TdspPitchEstimator::Follow(const TdspFrames& Frames) {
  int64_t fresh = Frames.Arrived() - FSeen;
  if (fresh < 0 || fresh > TdspFrames::HistorySize) {
    FHalf.Restart();
    FQuarter.Restart();
    fresh = std::min<int64_t>(Frames.Arrived(), TdspFrames::HistorySize);
  }
  FSeen = Frames.Arrived();
  if (fresh == 0) return;
  FHalf.Process(Frames.Newest(static_cast<int32_t>(fresh)), static_cast<int32_t>(fresh));
  FQuarter.Process(FHalf.AddedOutputs(), FHalf.Added());
}

// Whether the samples from Oldest on (counted as the half bands' inputs)
// were all fed to them and hold no lost sound.
bool TdspPitchEstimator::Clean(const TdspFrames& Frames, int64_t Oldest) const {
  return Oldest >= 0 && Frames.SinceGap() >= FHalf.Inputs() - Oldest;
}

// The first key maximum of the normalised square difference within
// KeyShare of the highest, between the shortest and the longest period, in
// samples at half the rate; NaN when there is none or it is not clear
// enough.
double TdspPitchEstimator::Period(const float* Frame) {
  // 2 r(tau), twice the frame's autocorrelation: the cosine transform of
  // the squared magnitudes of the frame padded with zeros.
  std::copy_n(Frame, HalfFrame, FPadded.data());
  FPaddedFFT.Process(FPadded.data(), nullptr, FPaddedRe.data(), FPaddedIm.data(), FNorms.data());
  FCorrelationFFT.Process(FNorms.data(), FCorrelation.data(), static_cast<int32_t>(FCorrelation.size()));
  // n(tau) = 2 r(tau) / m(tau), m the power of both overlapping parts: m(0)
  // less the samples that leave them, four lags at a time.
  const int32_t lags = FMaxLag + 2;
  double m = 2.0 * Dot(Frame, Frame, HalfFrame);
  for (int32_t t = 0; t < lags; t += 4) {
    double leaving[4];
    for (int32_t k = 0; k < 4; ++k) {
      const double a = Frame[t + k], b = Frame[HalfFrame - 1 - t - k];
      leaving[k] = a * a + b * b;
    }
    const double s1 = leaving[0], s2 = s1 + leaving[1], s3 = s2 + leaving[2], s4 = s3 + leaving[3];
    FEnergy[t] = m;
    FEnergy[t + 1] = m - s1;
    FEnergy[t + 2] = m - s2;
    FEnergy[t + 3] = m - s3;
    m -= s4;
  }
  using Doubles = TLanes<2>::Doubles;
  const Doubles scale = Splat<Doubles>(NsdfScale), none = Splat<Doubles>(0.0);
  for (int32_t t = 0; t < lags; t += 2) {
    const Doubles e = Load<Doubles>(FEnergy.data() + t);
    const Doubles r = {FCorrelation[t], FCorrelation[t + 1]};
    const Doubles positive = e > none ? e : Splat<Doubles>(1.0);
    Store(FNsdf.data() + t, e > none ? r * scale / positive : none);
  }
  if (*std::max_element(FNsdf.begin() + FMinLag, FNsdf.begin() + FMaxLag + 1) < Hopeless) return NaN;
  // Key maxima, each the highest between a rise through zero and the next
  // fall through it, from the first rise on; each read where it peaks.
  int32_t t = 1;
  while (t <= FMaxLag && FNsdf[t] > 0.0) ++t;
  TKeyPeak keys[256];
  int32_t count = 0;
  double top = 0.0;
  while (t <= FMaxLag && count < 256) {
    while (t <= FMaxLag && FNsdf[t] <= 0.0) ++t;
    int32_t best = t;
    double highest = FNsdf[t];
    for (; t <= FMaxLag && FNsdf[t] > 0.0; ++t)
      if (FNsdf[t] > highest) {
        highest = FNsdf[t];
        best = t;
      }
    if (best >= FMinLag && best <= FMaxLag && FNsdf[best] > FNsdf[best - 1] && FNsdf[best] >= FNsdf[best + 1]) {
      keys[count] = Peak(best);
      top = std::max(top, keys[count++].Value);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (keys[i].Value < KeyShare * top) continue;
    if (keys[i].Value < MinimumClarity) return NaN;
    return keys[i].Lag;
  }
  return NaN;
}

// The autocorrelation between lags, the lags' band-limited interpolation: a
// sinc weighted by (1 - x^2)^2 over SincReach lags either side; r(-j) = r(j).
double TdspPitchEstimator::Correlation(double Lag) const {
  const int32_t below = static_cast<int32_t>(std::floor(Lag));
  const double sine = std::sin(std::numbers::pi * (Lag - below));
  double sum = 0.0;
  for (int32_t j = below - SincReach + 1; j <= below + SincReach; ++j) {
    const double x = Lag - j, w = 1.0 - (x / SincReach) * (x / SincReach);
    const double sinc = std::abs(x) < 1e-12 ? 1.0 : ((j - below) & 1 ? -sine : sine) / (std::numbers::pi * x);
    sum += FCorrelation[static_cast<std::size_t>(std::abs(j))] * sinc * w * w;
  }
  return sum;
}

// The normalised square difference between lags; m is straight between
// them.
double TdspPitchEstimator::Nsdf(double Lag) const {
  const int32_t below = static_cast<int32_t>(std::floor(Lag));
  const double m = FEnergy[below] + (Lag - below) * (FEnergy[below + 1] - FEnergy[below]);
  return Correlation(Lag) * NsdfScale / m;
}

// Where a key maximum at lag K peaks, and how high: the parabola through its
// neighbours, or for a short period the one through the interpolated
// square difference FineStep either side of that parabola's top.
TdspPitchEstimator::TKeyPeak TdspPitchEstimator::Peak(int32_t K) const {
  const double a = FNsdf[K - 1], b = FNsdf[K], c = FNsdf[K + 1];
  const double at = K + Vertex(a, b, c);
  if (K >= FineBelow || b < Hopeless) return {at, Top(a, b, c)};
  const double l = Nsdf(at - FineStep), m = Nsdf(at), r = Nsdf(at + FineStep);
  return {at + FineStep * Vertex(l, m, r), Top(l, m, r)};
}

void TdspPitchEstimator::LongSpectrum() {
  FLongFFT.Process(FQuarter.Newest(LongFrame), FLongWindow.data(), FLongRe.data(), FLongIm.data(),
                   FLongPower.data());
  FLongTotal = Sum(FLongPower.data() + 1, LongFrame / 2 - 1);
}

void TdspPitchEstimator::Estimate(const TdspFrames& Frames) {
  Follow(Frames);
  FHasPitch = false;
  FFrequency = NaN;
  if (!Frames.Whole()) return;
  // Half-rate output j reads inputs 2j - Reach to 2j + Reach; quarter-rate
  // output i half-rate outputs 2i - Reach to 2i + Reach.
  const int64_t halfFrom = FHalf.Produced() - HalfFrame, longFrom = FQuarter.Produced() - LongFrame;
  if (!Clean(Frames, 2 * halfFrom - TdspHalfBand::Reach)) return;
  const float* frame = FHalf.Newest(HalfFrame);
  const double sine = 0.5 * double(FFullScale) * FFullScale;
  if (!(Dot(frame, frame, HalfFrame) / HalfFrame >= sine * std::pow(10.0, MinimumLevel / 10.0))) return;
  const double period = Period(frame);
  if (std::isnan(period)) return;

  const TSpectrum shortSpectrum{Frames.Re(),  Frames.Im(), Frames.Power(), FrameSize,
                                FSampleRate, TopShare * FSampleRate, Frames.Total()};
  const bool longWhole = Clean(Frames, 4 * longFrom - 3 * TdspHalfBand::Reach);
  bool longDone = false;
  // The spectrum in which the partials of f stand apart; the long one is
  // transformed once per frame, when first asked for, and is none until
  // the long frame is whole.
  auto fitAt = [&](double f, int most) {
    if (f >= LongBelow) return Fit(shortSpectrum, f, most);
    if (!longWhole) return TPartials{};
    if (!longDone) LongSpectrum();
    longDone = true;
    const double rate = FSampleRate / 4;
    return Fit({FLongRe.data(), FLongIm.data(), FLongPower.data(), LongFrame, rate, LongTopShare * rate, FLongTotal},
               f, most);
  };
  double f0 = FSampleRate / 2 / period;
  TPartials fit = fitAt(f0, MaxPartials);
  // Up while the partials found sit only on every d-th multiple; down while
  // a d-th of the frequency finds partials of its own between them, its
  // first among them, and explains no less. Each move at least halves or
  // doubles within the band, so both end.
  for (bool moved = true; moved;) {
    moved = false;
    for (int d : {2, 3})
      if (fit.Count > 0 && fit.Between(d) == 0 && f0 * d <= HighestFrequency) {
        f0 *= d;
        fit = fitAt(f0, MaxPartials);
        moved = true;
        break;
      }
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (int d : {2, 3}) {
      if (f0 / d < LowestFrequency) continue;
      const TPartials quick = fitAt(f0 / d, QuickPartials);
      if (quick.First != 1 || quick.Between(d) < 2) continue;
      const TPartials below = fitAt(f0 / d, MaxPartials);
      if (below.Explained >= fit.Explained - 0.01) {
        f0 /= d;
        fit = below;
        moved = true;
        break;
      }
    }
  }
  if (fit.Count == 0 || fit.First > 2 || fit.Explained < MinimumExplained || fit.Foreign >= MostForeign) return;
  if (!(fit.F1 >= LowestFrequency && fit.F1 <= HighestFrequency)) return;
  FHasPitch = true;
  FFrequency = fit.F1;
  // The long frame's centre is quarter-rate output longFrom + LongFrame / 2,
  // centred on input 4 (longFrom + LongFrame / 2).
  FDelay = f0 < LongBelow ? static_cast<int32_t>(FHalf.Inputs() - 4 * (longFrom + LongFrame / 2)) : FrameSize / 2;
}
