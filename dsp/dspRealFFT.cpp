// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspRealFFT.h"

#include "dsp/dspFFTKernels.h"
#include "dsp/dspFFTTables.h"
#include "platform/classes/Stream.h"

namespace {

// Checks the size, then borrows that size's shared tables and a kernel once, so that Process only
// passes pointers on to the kernel.
int32_t CheckedPower(int32_t power) {
  if (power < TdspRealFFT::MinPower || power > TdspRealFFT::MaxPower) throw ERangeError();
  return power;
}

}  // namespace

TdspRealFFT::TdspRealFFT(int32_t APower) : FPower(CheckedPower(APower)) {
  // FPower's initialiser has already thrown for a bad power, so only 5 to 15 reach the tables.
  const TdspRealFFTTables& tables = RealFFTTables(FPower);
  FGroups = tables.Groups.get();
  FTwiddles = tables.Twiddles.get();
  FKernels = &FFTKernels().front();
}

void TdspRealFFT::Process(const float* Samples, const float* Weights, float* Re, float* Im,
                          float* Norms) const {
  FKernels->RealTransform(Samples, Weights, FGroups, FTwiddles, FPower, Re, Im, Norms);
}
