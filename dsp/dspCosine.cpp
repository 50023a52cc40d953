// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspCosine.h"

#include <cmath>
#include <numbers>

#include "dsp/dspLanes.h"

namespace {

using Singles = TLanes<4>::Singles;
using Doubles = TLanes<2>::Doubles;
constexpr int32_t Lanes = LaneCount<Singles>;

}  // namespace

TdspCosineFFT::TdspCosineFFT(int32_t APower)
    : FFFT(APower),
      FSin(static_cast<std::size_t>(Size() / 2)),
      FCos(FSin.size()),
      FFolded(static_cast<std::size_t>(Size())),
      FRe(static_cast<std::size_t>(FFFT.Bins())),
      FIm(FRe.size()) {
  for (int32_t j = 0; j < Size() / 2; ++j) {
    const long double angle = std::numbers::pi_v<long double> * j / Size();
    FSin[j] = static_cast<float>(std::sin(angle));
    FCos[j] = static_cast<float>(std::cos(angle));
  }
}

// With z[j] = (y[j] + y[N-j]) / 2 - sin(pi j / N) (y[j] - y[N-j]) for
// j < N, whose real transform is Z: Y[2k] = Re Z[k]; and with
// C[m] = sum over j = 1..N-1 of y[j] cos(pi j m / N), C[2k+1] = C[2k-1] - Im Z[k]
// and Y[2k+1] = (y[0] - y[N]) / 2 + C[2k+1], from
// C[1] = sum over j < N/2 of (y[j] - y[N-j]) cos(pi j / N).
void TdspCosineFFT::Process(const float* In, float* Out, int32_t Count) {
  const int32_t n = Size(), half = n / 2;
  float* z = FFolded.data();
  z[0] = 0.5f * (In[0] + In[n]);
  z[half] = In[half];
  Doubles first[2] = {};
  int32_t j = 1;
  for (; j + Lanes <= half; j += Lanes) {
    const Singles a = Load<Singles>(In + j), b = Reversed(Load<Singles>(In + n - j - (Lanes - 1)));
    const Singles sum = Splat<Singles>(0.5f) * (a + b), difference = a - b;
    const Singles turned = Load<Singles>(FSin.data() + j) * difference;
    Store(z + j, sum - turned);
    Store(z + n - j - (Lanes - 1), Reversed(sum + turned));
    const Singles c = Load<Singles>(FCos.data() + j) * difference;
    first[0] += __builtin_convertvector(__builtin_shufflevector(c, c, 0, 1), Doubles);
    first[1] += __builtin_convertvector(__builtin_shufflevector(c, c, 2, 3), Doubles);
  }
  double odd = (first[0][0] + first[0][1]) + (first[1][0] + first[1][1]);
  for (; j < half; ++j) {
    const float sum = 0.5f * (In[j] + In[n - j]), difference = In[j] - In[n - j];
    z[j] = sum - FSin[j] * difference;
    z[n - j] = sum + FSin[j] * difference;
    odd += double(FCos[j] * difference);
  }
  FFFT.Process(z, nullptr, FRe.data(), FIm.data(), nullptr);
  const double ends = 0.5 * (double(In[0]) - In[n]);
  for (int32_t m = 0; m < Count; ++m) {
    if (m % 2 == 0) {
      Out[m] = FRe[m / 2];
      continue;
    }
    if (m > 1) odd -= FIm[m / 2];
    Out[m] = static_cast<float>(ends + odd);
  }
}
