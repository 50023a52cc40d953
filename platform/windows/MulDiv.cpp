// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/MulDiv.h"

#include <cstdlib>
#include <limits>

// Scales on unsigned 64-bit magnitudes and puts the sign back last.
int32_t MulDiv(int32_t nNumber, int32_t nNumerator, int32_t nDenominator) noexcept {
  if (nDenominator == 0) return -1;
  int64_t product = int64_t{nNumber} * nNumerator;
  // Rounded on magnitudes, so that halves go away from zero on both sides.
  uint64_t magnitude = static_cast<uint64_t>(std::llabs(product));
  uint64_t divisor = static_cast<uint64_t>(std::llabs(int64_t{nDenominator}));
  // Adding half the divisor rounds: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4.
  uint64_t quotient = (magnitude + divisor / 2) / divisor;
  bool negative = (product < 0) != (nDenominator < 0);
  // A negative result may reach 2147483648, one more than a positive one.
  uint64_t limit = negative ? uint64_t{1} << 31 : uint64_t{std::numeric_limits<int32_t>::max()};
  if (quotient > limit) return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient)) : static_cast<int32_t>(quotient);
}
