// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's standard exception report: every exception that ends a
// handler without being caught there is shown through ShowException. The
// reporter is one replaceable function: by default it writes the text to
// stderr; the GUI installs its error box, tests install a collector.
//
//   TExceptionReporter old = SetExceptionReporter(&ShowErrorBox);
//   try { ... } catch (const std::exception& e) { ShowException(e); }

#include <exception>

using TExceptionReporter = void (*)(const std::exception& e);

// Passes e to the current reporter.
void ShowException(const std::exception& e);
// Installs reporter (nullptr restores the default) and returns the previous one.
TExceptionReporter SetExceptionReporter(TExceptionReporter reporter);
