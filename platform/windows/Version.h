// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The operating system's identification: its platform family and the
// version numbers of the running kernel. This system is always of the NT
// family (VER_PLATFORM_WIN32_NT).
//
//   OSVERSIONINFO v{}; v.dwOSVersionInfoSize = sizeof v; GetVersionEx(&v);

#include <cstdint>

inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
  uint32_t dwOSVersionInfoSize;  // set by the caller to sizeof(OSVERSIONINFO)
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
};

// Fills the record; false (record untouched) when its size is not set.
bool GetVersionEx(OSVERSIONINFO* info) noexcept;
