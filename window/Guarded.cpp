// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Guarded.h"

#include <exception>

#include "platform/classes/ErrorReport.h"
#include "platform/classes/SysUtils.h"

void HandleException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      ShowException(e);
    } catch (...) {
      ShowException(Exception("Unknown exception"));
    }
  } catch (...) {
    // A reporter that fails has nowhere left to report to.
  }
}
