// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/CellBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Feeds single cell writes to a TCellBatch and checks the rectangles that Take returns, then
// checks which texts ReadPlainNumber accepts as numbers. Each grouping case adds its writes in the
// order listed, and Describe turns the resulting blocks into one line of text, so position,
// extent, values and block order are compared at once. Rows and columns count from zero.
struct TWrite {
  int32_t Row, Column;
  double Value;
};

// Writes a block as its inclusive corners and then its rows, with commas between cells and a space
// before each row: rows 0 to 1 of column 0 holding 1 and 4 give "[0,0-1,0: 1 4]". Values are cut
// to int, so a case with fractions would lose them here.
std::string Describe(const std::vector<TCellBlock>& blocks) {
  std::string text;
  for (const TCellBlock& b : blocks) {
    // A literal first in a sum of strings makes g++ 12 warn wrongly
    // (-Wrestrict) in a release build; these sums start from a string.
    text += std::string("[") + std::to_string(b.Top) + "," + std::to_string(b.Left) + "-" +
            std::to_string(b.Bottom) + "," + std::to_string(b.Right) + ":";
    for (const auto& row : b.Values) {
      for (std::size_t c = 0; c < row.size(); ++c)
        text.append(c ? "," : " ").append(std::to_string(static_cast<int>(row[c])));
    }
    text += "]";
  }
  return text;
}

TEST(CellBatch, WritesBecomeTheRectanglesThatCoverThem) {
  struct Case {
    const char* Name;
    std::vector<TWrite> Writes;
    const char* Blocks;
  };
  // A block grows downward just while the next row covers the same columns. In the last case
  // column 0 is filled in all three rows, yet the narrower middle row still makes three blocks.
  const Case cases[] = {
      // The export's order: column 2, then column 1, row after row.
      {"two columns row by row", {{1, 1, 41}, {1, 0, 1}, {2, 1, 42}, {2, 0, 2}, {3, 1, 43}, {3, 0, 3}},
       "[1,0-3,1: 1,41 2,42 3,43]"},
      {"a cell written again keeps its last value", {{0, 0, 1}, {0, 1, 2}, {0, 0, 3}}, "[0,0-0,1: 3,2]"},
      {"a row without writes splits", {{0, 0, 1}, {2, 0, 3}}, "[0,0-0,0: 1][2,0-2,0: 3]"},
      {"a gap in a row makes two runs", {{0, 0, 1}, {0, 2, 3}, {1, 0, 4}, {1, 2, 6}},
       "[0,0-1,0: 1 4][0,2-1,2: 3 6]"},
      {"a row of other columns starts a new block", {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {2, 0, 5}, {2, 1, 6}},
       "[0,0-0,1: 1,2][1,0-1,0: 3][2,0-2,1: 5,6]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellBatch batch;
    for (const TWrite& w : c.Writes) batch.Add(w.Row, w.Column, w.Value);
    EXPECT_EQ(Describe(batch.Take()), c.Blocks);
    EXPECT_TRUE(batch.Empty());
  }
}

TEST(CellBatch, FullTableIsOneBlock) {
  TCellBatch batch;
  for (int32_t r = 1; r < 4000; ++r) {
    // Column 1 goes in before column 0, so the last row {3999, 3999.5} also shows that values are
    // placed by column, not by arrival.
    batch.Add(r, 1, r + 0.5);
    batch.Add(r, 0, r);
  }
  EXPECT_EQ(batch.Size(), 7998u);
  const auto blocks = batch.Take();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Values.size(), 3999u);
  EXPECT_EQ(blocks[0].Values.back(), (std::vector<double>{3999, 3999.5}));
}

TEST(CellBatch, PlainNumbersAreReadAndEverythingElseIsLeftToTheOffice) {
  struct Case {
    const char* Text;
    const char* Decimal;
    bool Plain;
    double Value;
  };
  // The separator decides: "07,5" is 7.5 with a comma and refused with a point. Fifteen digits are
  // accepted, sixteen are not.
  const Case cases[] = {
      {"07,5", ",", true, 7.5},      {"00,0", ",", true, 0},       {"-0,0", ",", true, -0.0},
      {"1033,6", ",", true, 1033.6}, {"-21,25", ",", true, -21.25}, {"440", ",", true, 440},
      {"1.5", ".", true, 1.5},       {"123456789012345", ",", true, 123456789012345.0},
      {"1234567890123456", ",", false, 0},  // more digits than a double keeps
      {"07,5", ".", false, 0},       {"1.5", ",", false, 0},       {"1,2,3", ",", false, 0},
      {",5", ",", false, 0},         {"5,", ",", false, 0},        {"+5", ",", false, 0},
      {"--5", ",", false, 0},        {"-", ",", false, 0},         {"", ",", false, 0},
      {" 5", ",", false, 0},         {"1e3", ",", false, 0},       {"50%", ",", false, 0},
      {"1 234,5", ",", false, 0},    {"t (s)", ",", false, 0},     {"=1+1", ",", false, 0},
      {"VRAI", ",", false, 0},       {"12:30", ",", false, 0},     {"01/02", ",", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " with " + c.Decimal);
    // No case expects -1, so a call that returns true without setting the value is caught.
    double value = -1;
    EXPECT_EQ(ReadPlainNumber(c.Text, c.Decimal, value), c.Plain);
    if (c.Plain) {
      EXPECT_EQ(value, c.Value);
      // -0.0 == 0.0 holds, so the sign of "-0,0" needs its own check.
      EXPECT_EQ(std::signbit(value), std::signbit(c.Value));
    }
  }
}

}  // namespace
