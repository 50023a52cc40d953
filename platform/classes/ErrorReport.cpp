// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/ErrorReport.h"

#include <atomic>
#include <cstdio>

namespace {

// Sends exception reports through one atomic function pointer, so threads may report while another
// swaps it.
void WriteToStderr(const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }

std::atomic<TExceptionReporter> Reporter{&WriteToStderr};

}  // namespace

void ShowException(const std::exception& e) { Reporter.load()(e); }

TExceptionReporter SetExceptionReporter(TExceptionReporter reporter) {
  // Null is never stored, so ShowException calls unchecked.
  return Reporter.exchange(reporter != nullptr ? reporter : &WriteToStderr);
}
