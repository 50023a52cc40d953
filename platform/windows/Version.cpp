// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Version.h"

#include <sys/utsname.h>

#include <cstdio>

// Fills the caller's record from the kernel release string that uname gives, so "6.8.0-45" yields
// 6, 8 and 0; parts that cannot be read stay zero.
bool GetVersionEx(OSVERSIONINFO* info) noexcept {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) return false;
  unsigned major = 0, minor = 0, build = 0;
  utsname names{};
  if (uname(&names) == 0) std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return true;
}
