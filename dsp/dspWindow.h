// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window functions that weight a block of samples before a transform. Each
// value is evaluated at extended precision and rounded to single once, so a
// table is the same to the last bit on every run. The cosine windows are
// periodic in the block length; every window is exactly 1 at index count / 2.
//
//   FillWindowTable(fwHanning, table, 1024);   // table holds 1024 singles

#include <cstdint>

enum TdspWindow : uint8_t {
  fwNone,      // constant 1: no weighting
  fwHamming,
  fwHanning,   // raised cosine
  fwBlackman,
  fwGaussian,  // standard deviation count / 2
  fwWelch,     // parabola scaled by count + 1
  fwParzen,    // triangle scaled by count + 1
};

// Weight of index i in a block of count samples; any other code gives 1.
float WindowValue(TdspWindow window, int32_t i, int32_t count);

// Writes WindowValue(window, i, count) into table[i] for i = 0..count-1;
// a count of 0 or less writes nothing.
void FillWindowTable(TdspWindow window, float* table, int32_t count);
