// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/MulDiv.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(MulDiv, Table) {
  struct Row {
    int32_t number, numerator, denominator, expected;
  } rows[] = {
      {176400, 1000, 1000, 176400},
      {768000, 1000, 1000, 768000},
      {10, 1, 4, 3},          // 2.5 rounds away from zero
      {-10, 1, 4, -3},
      {10, -1, 4, -3},
      {-10, -1, -4, -3},
      {10, 1, 3, 3},          // 3.33 rounds down
      {20, 1, 3, 7},          // 6.67 rounds up
      {-20, 1, 3, -7},
      {kMax, kMax, kMax, kMax},  // the intermediate needs 62 bits
      {kMax, 2, 2, kMax},
      {kMin, 1, 1, kMin},
      {kMin, -1, 1, -1},      // 2^31 does not fit
      {kMax, 2, 1, -1},
      {5, 7, 0, -1},          // division by zero
      {0, 0, 0, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(MulDiv(r.number, r.numerator, r.denominator), r.expected)
        << r.number << " * " << r.numerator << " / " << r.denominator;
  }
}

}  // namespace
