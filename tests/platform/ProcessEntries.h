// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many threads or open descriptors this process has, as /proc/self
// lists them.
//
//   const std::size_t threads = ProcessEntries("task"), descriptors = ProcessEntries("fd");

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

inline std::size_t ProcessEntries(const char* folder) {
  const std::filesystem::directory_iterator entries(std::string("/proc/self/") + folder), end;
  return static_cast<std::size_t>(std::distance(entries, end));
}
