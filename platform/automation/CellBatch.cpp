// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/CellBatch.h"

#include <charconv>
#include <string>

void TCellBatch::Add(int32_t row, int32_t column, double value) { FCells[{row, column}] = value; }

std::vector<TCellBlock> TCellBatch::Take() {
  std::vector<TCellBlock> blocks;
  // Rectangles that ended on the row above, by (left, right): a run of the
  // same columns on the next row extends them.
  std::map<std::pair<int32_t, int32_t>, std::size_t> open, next;
  int32_t row = -1;
  for (auto cell = FCells.begin(); cell != FCells.end();) {
    if (cell->first.first != row) {
      if (cell->first.first != row + 1) next.clear();  // a row without writes breaks them all
      open.swap(next);
      next.clear();
      row = cell->first.first;
    }
    // One run of consecutive columns on this row.
    const int32_t left = cell->first.second;
    std::vector<double> values;
    int32_t right = left;
    do {
      values.push_back(cell->second);
      right = cell->first.second;
      ++cell;
    } while (cell != FCells.end() && cell->first.first == row && cell->first.second == right + 1);

    auto above = open.find({left, right});
    std::size_t index;
    if (above != open.end()) {
      index = above->second;
      blocks[index].Bottom = row;
    } else {
      index = blocks.size();
      blocks.push_back({.Top = row, .Left = left, .Bottom = row, .Right = right, .Values = {}});
    }
    blocks[index].Values.push_back(std::move(values));
    next[{left, right}] = index;
  }
  FCells.clear();
  return blocks;
}

bool ReadPlainNumber(std::string_view text, std::string_view decimal, double& value) {
  std::string plain;  // in the notation from_chars reads, whatever the process's locale
  std::size_t at = 0, digits = 0;
  bool separated = false, digitBefore = false;
  if (at < text.size() && text[at] == '-') plain += text[at++];
  while (at < text.size()) {
    if (text[at] >= '0' && text[at] <= '9') {
      plain += text[at++];
      ++digits;
      digitBefore = true;
    } else if (!separated && digitBefore && !decimal.empty() && text.substr(at, decimal.size()) == decimal) {
      plain += '.';
      at += decimal.size();
      separated = true;
      digitBefore = false;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15 || !digitBefore) return false;
  double read = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), read);
  if (error != std::errc() || end != plain.data() + plain.size()) return false;
  value = read;  // "-0,0" is a negative zero, typed or not
  return true;
}
