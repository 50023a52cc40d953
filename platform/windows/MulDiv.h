// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number × Numerator / Denominator with a 64-bit intermediate, rounded to the
// nearest integer (halves away from zero). -1 when Denominator is 0 or the
// result does not fit in 32 bits.
//
//   int32_t ring = MulDiv(176400, 1000, 1000);   // 176400

#include <cstdint>

int32_t MulDiv(int32_t nNumber, int32_t nNumerator, int32_t nDenominator) noexcept;
