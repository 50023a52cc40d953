// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number writes to one sheet, gathered so that they reach the office as a
// few range writes instead of one call per cell: Take hands out rectangles
// that cover exactly the cells written, each with its values row by row, a
// cell written twice holding its last value. Rows and columns are 0-based.
//
//   TCellBatch batch;
//   batch.Add(1, 1, 440.0);  batch.Add(1, 0, 1.0);   // ...
//   for (const TCellBlock& b : batch.Take()) range(b.Top, b.Left, ...).setDataArray(b.Values);

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

struct TCellBlock {
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;  // inclusive
  std::vector<std::vector<double>> Values;            // Bottom - Top + 1 rows of Right - Left + 1
};

class TCellBatch {
public:
  void Add(int32_t row, int32_t column, double value);
  bool Empty() const noexcept { return FCells.empty(); }
  // Cells waiting, each counted once.
  std::size_t Size() const noexcept { return FCells.size(); }
  // The waiting cells as rectangles; the batch is empty afterwards.
  std::vector<TCellBlock> Take();

private:
  std::map<std::pair<int32_t, int32_t>, double> FCells;  // (row, column), in row order
};

// True when `text`, typed into a cell, is a plain decimal number in the
// notation whose decimal separator is `decimal`: an optional minus, at most
// 15 digits with at most one separator between digits, nothing else. Such a
// text reads as that number in any locale with that separator; every other
// text (grouping, signs, exponents, dates, words) is for the office to read.
bool ReadPlainNumber(std::string_view text, std::string_view decimal, double& value);
