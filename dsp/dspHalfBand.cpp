// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspHalfBand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/dspLanes.h"

namespace {

using Singles = TLanes<4>::Singles;
constexpr int32_t Lanes = LaneCount<Singles>;
// The odd taps on each side; the even ones but the centre are zero.
constexpr int32_t Pairs = (TdspHalfBand::Reach + 1) / 2;
// The Kaiser window's shape: 70 dB down at three tenths of the rate with
// Reach 23.
constexpr double Beta = 7.0;

struct TTaps {
  float Centre;
  float Odd[Pairs];  // tap 2p + 1 (and -(2p + 1))
};

// The modified Bessel function of order 0, by its series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; term > 1e-17 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The sinc of the half band, windowed; the odd taps scaled so that they
// sum to a half on each side, as the ideal ones do: the gain at 0 Hz is 1
// and a fifth of the rate and three tenths mirror each other exactly.
const TTaps& Taps() {
  static const TTaps taps = [] {
    TTaps t{0.5f, {}};
    double odd[Pairs], sum = 0.0;
    for (int32_t p = 0; p < Pairs; ++p) {
      const int32_t k = 2 * p + 1;
      const double ratio = double(k) / TdspHalfBand::Reach;
      odd[p] = std::sin(std::numbers::pi * k / 2) / (std::numbers::pi * k) *
               BesselI0(Beta * std::sqrt(1.0 - ratio * ratio)) / BesselI0(Beta);
      sum += odd[p];
    }
    for (int32_t p = 0; p < Pairs; ++p) t.Odd[p] = static_cast<float>(odd[p] * 0.25 / sum);
    return t;
  }();
  return taps;
}

// What waits of the inputs between two calls: the even ones from the next
// output's centre on, at most Pairs; the odd ones from Pairs before it, at
// most 2 Pairs. A call adds half of Longest, rounded up, of each; the lanes
// read up to Lanes - 1 beyond.
std::size_t Room(int32_t Longest) { return static_cast<std::size_t>(2 * Pairs + Longest / 2 + 1 + Lanes); }

}  // namespace

TdspHalfBand::TdspHalfBand(int32_t AHistory, int32_t ALongest)
    : FEven(Room(ALongest)),
      FOdd(Room(ALongest)),
      FOutputs(static_cast<std::size_t>(ALongest / 2 + 2 * Lanes)),
      FHistory(AHistory) {
  Taps();
  Restart();
}

void TdspHalfBand::Restart() {
  std::fill(FEven.begin(), FEven.end(), 0.0f);
  std::fill(FOdd.begin(), FOdd.end(), 0.0f);
  FHistory.Clear();
  FInputs = 0;
  FProduced = 0;
  FAdded = 0;
}

// Output j is Centre x[2j] + sum of Odd[p] (x[2j + 2p + 1] + x[2j - 2p - 1]):
// of the odd inputs o[j + p] and o[j - 1 - p]. The lanes may run past the
// last output into room kept for it.
void TdspHalfBand::Process(const float* In, int32_t Count) {
  FAdded = 0;
  if (Count <= 0) return;
  int32_t i = 0;
  if (FInputs & 1) FOdd[static_cast<std::size_t>((FInputs >> 1) - FProduced + Pairs)] = In[i++];
  float* even = FEven.data() + ((FInputs + i) >> 1) - FProduced;
  float* odd = FOdd.data() + ((FInputs + i) >> 1) - FProduced + Pairs;
  for (; i + 2 * Lanes <= Count; i += 2 * Lanes, even += Lanes, odd += Lanes) {
    const Singles a = Load<Singles>(In + i), b = Load<Singles>(In + i + Lanes);
    Store(even, Even(a, b));
    Store(odd, Odd(a, b));
  }
  for (; i + 1 < Count; i += 2) {
    *even++ = In[i];
    *odd++ = In[i + 1];
  }
  if (i < Count) *even = In[i];
  FInputs += Count;
  int32_t n = static_cast<int32_t>(std::max<int64_t>(0, FInputs / 2 - Pairs + 1 - FProduced));
  const TTaps& taps = Taps();
  for (int32_t r = 0; r < n; r += Lanes) {
    Singles sum = Splat<Singles>(taps.Centre) * Load<Singles>(FEven.data() + r);
    for (int32_t p = 0; p < Pairs; ++p)
      sum += Splat<Singles>(taps.Odd[p]) *
             (Load<Singles>(FOdd.data() + Pairs + r + p) + Load<Singles>(FOdd.data() + Pairs + r - 1 - p));
    Store(FOutputs.data() + r, sum);
  }
  const int64_t evens = (FInputs + 1) / 2 - FProduced, odds = FInputs / 2 - FProduced + Pairs;
  std::copy(FEven.begin() + n, FEven.begin() + evens, FEven.begin());
  std::copy(FOdd.begin() + n, FOdd.begin() + odds, FOdd.begin());
  FProduced += n;
  FAdded = n;
  FHistory.Append(FOutputs.data(), n);
}
