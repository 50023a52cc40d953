// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Holds the window functions to fixed numbers at two levels. Single values are compared with
// results worked out by hand for blocks of four and eight, then whole tables with Formula, a
// separate evaluation in long double that is rounded to float once. The loops over AllWindows take
// the powers of two from 4 to 32768 as block sizes. The remaining cases take numeric codes that
// should give one, blocks whose squared length passes 32 bits, and the limits of what a table fill
// may write.
const TdspWindow AllWindows[] = {fwNone,     fwHamming, fwHanning, fwBlackman,
                                 fwGaussian, fwWelch,   fwParzen};

// The values of every window for a block of four, rounded once to single.
TEST(WindowValue, BlockOfFour) {
  struct Case {
    TdspWindow window;
    long double value[4];
  };
  const Case cases[] = {
      {fwNone, {1, 1, 1, 1}},
      {fwHamming, {0.08L, 0.54L, 1, 0.54L}},
      {fwHanning, {0, 0.5L, 1, 0.5L}},
      {fwBlackman, {0, 0.34L, 1, 0.34L}},
      {fwGaussian, {std::exp(-0.5L), std::exp(-0.125L), 1, std::exp(-0.125L)}},
      {fwWelch, {0.36L, 0.84L, 1, 0.84L}},
      {fwParzen, {0.2L, 0.6L, 1, 0.6L}},
  };
  for (const Case& c : cases) {
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "window " << int(c.window) << ", index " << i);
      const float value = WindowValue(c.window, i, 4);
      if (c.window == fwBlackman && i == 0)
        EXPECT_NEAR(value, 0.0f, 1e-16f);  // 0.42 - 0.5 + 0.08 is not quite 0
      else
        EXPECT_EQ(value, static_cast<float>(c.value[i]));
    }
  }
}

TEST(WindowValue, WelchAndParzenScaledByCountPlusOne) {
  const long double parzen[8] = {1.0L / 9, 3.0L / 9, 5.0L / 9, 7.0L / 9,
                                 1,        7.0L / 9, 5.0L / 9, 3.0L / 9};
  // With a count of 8 the Parzen value is 1 - |2i - 8| / 9, so index 0 gives 1/9 and index 3 gives
  // 7/9. A division by 8 would give 0 at the first entry.
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WindowValue(fwParzen, i, 8), static_cast<float>(parzen[i]));
  }
  // The sign of (2 * 0 - 8) / 9 drops out in the square, which leaves 1 - 64/81 = 17/81.
  const long double q = 8.0L / 9;
  EXPECT_EQ(WindowValue(fwWelch, 0, 8), static_cast<float>(1 - q * q));
}

TEST(WindowValue, CentreIsExactlyOneForEveryBlockSize) {
  for (const TdspWindow window : AllWindows) {
    for (int32_t n = 4; n <= 32768; n *= 2) {
      SCOPED_TRACE(testing::Message() << "window " << int(window) << ", count " << n);
      // At n / 2 the cosine windows take cos(pi) = -1, for Hamming 0.54 + 0.46, while Gaussian,
      // Welch and Parzen have 2i - n = 0.
      EXPECT_EQ(WindowValue(window, n / 2, n), 1.0f);
    }
  }
}

// Each window written out from its formula at extended precision, in the
// order that fixes its last bits, and rounded to single once.
float Formula(TdspWindow window, int32_t i, int32_t n) {
  const auto cosine = [&](int32_t multiple) {
    return std::cos(static_cast<long double>(multiple * i) * std::numbers::pi_v<long double> / n);
  };
  // Runs from -n at index 0 through 0 at the centre to n - 2 at the last entry.
  const int32_t d = 2 * i - n;
  const long double q = static_cast<long double>(d) / (n + 1);
  long double value = 1;
  switch (window) {
    case fwHamming: value = 0.54L - 0.46L * cosine(2); break;
    case fwHanning: value = 0.5L - cosine(2) * 0.5L; break;
    case fwBlackman: {
      const long double first = 0.42L - 0.5L * cosine(2);
      value = first + 0.08L * cosine(4);
      break;
    }
    // Both products are plain int32_t: for n up to 32768 they are at most 2^30 and fit, but from n
    // = 46341 they would overflow.
    case fwGaussian: value = std::exp(-0.5L / (n * n) * (d * d)); break;
    case fwWelch: value = 1 - q * q; break;
    case fwParzen: value = 1 - std::fabs(q); break;
    default: break;
  }
  volatile float single = static_cast<float>(value);  // rounded through memory
  return single;
}

// Every entry of every table from 4 to 32768 entries, to the last bit: an
// evaluation in double, or with the terms in another order, moves some.
TEST(FillWindowTable, EveryEntryAsItsFormulaToTheLastBit) {
  for (const TdspWindow window : AllWindows) {
    for (int32_t n = 4; n <= 32768; n *= 2) {
      std::vector<float> table(static_cast<std::size_t>(n));
      FillWindowTable(window, table.data(), n);
      int32_t differences = 0;
      int32_t first = -1;
      for (int32_t i = 0; i < n; ++i) {
        const float expected = Formula(window, i, n);
        // The bytes are compared because == would take -0.0 for 0.0.
        if (std::memcmp(&table[static_cast<std::size_t>(i)], &expected, sizeof expected) != 0) {
          if (differences++ == 0) first = i;
        }
      }
      // GoogleTest evaluates the streamed text just on failure, so first is a real index by then
      // and its initial -1 is not used on table.
      EXPECT_EQ(differences, 0) << "window " << int(window) << ", count " << n << ": first at "
                                << first << ", " << table[static_cast<std::size_t>(first)]
                                << " instead of " << Formula(window, first, n);
    }
  }
}

TEST(WindowValue, UnknownCodeGivesOne) {
  for (const int code : {7, 100, 255}) {
    SCOPED_TRACE(code);
    // Indices 0 and 3 lie off the centre. At index 2 every window gives one, so a code mistaken
    // for a listed window would pass unseen.
    EXPECT_EQ(WindowValue(static_cast<TdspWindow>(code), 0, 4), 1.0f);
    EXPECT_EQ(WindowValue(static_cast<TdspWindow>(code), 3, 4), 1.0f);
  }
}

// Beyond 46340 samples count * count no longer fits 32 bits; the first entry
// stays exp(-1/2) all the same.
TEST(WindowValue, GaussianOfLongBlocks) {
  // 46341 squared is 2147488281, just past the int32_t maximum of 2147483647.
  for (const int32_t n : {46341, 65536, 1 << 30}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(WindowValue(fwGaussian, 0, n), static_cast<float>(std::exp(-0.5L)));
  }
}

TEST(FillWindowTable, WritesExactlyCountEntries) {
  // A Hanning value lies between 0 and 1, so -7 can't be mistaken for a written entry.
  const float sentinel = -7.0f;
  std::vector<float> table(10, sentinel);
  FillWindowTable(fwHanning, table.data(), 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(table[i], WindowValue(fwHanning, i, 8)) << i;
  EXPECT_EQ(table[8], sentinel);
  EXPECT_EQ(table[9], sentinel);
}

TEST(FillWindowTable, CountOfZeroOrLessWritesNothing) {
  for (const int32_t count : {0, -1, -32768}) {
    SCOPED_TRACE(count);
    std::vector<float> table(4, -7.0f);
    FillWindowTable(fwHamming, table.data(), count);
    EXPECT_EQ(table, std::vector<float>(4, -7.0f));
  }
}

}  // namespace
