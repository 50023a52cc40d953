// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/ErrorReport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks where ShowException sends an exception's text: to stderr with a newline by default, or to
// the function installed through SetExceptionReporter, which returns the one it replaces. The
// reporter outlasts a single test, so a test that installs one puts the default back before it
// ends.
std::vector<std::string> Reported;
void Collect(const std::exception& e) { Reported.emplace_back(e.what()); }

TEST(ErrorReport, DefaultWritesTheTextToStderr) {
  testing::internal::CaptureStderr();
  ShowException(std::runtime_error("Sound Capture Buffer cannot be made"));
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "Sound Capture Buffer cannot be made\n");
}

TEST(ErrorReport, ReplacedReporterGetsEveryReportUntilRestored) {
  Reported.clear();
  TExceptionReporter previous = SetExceptionReporter(&Collect);
  ShowException(std::runtime_error("first"));
  ShowException(std::logic_error("second"));
  // The return value also proves that Collect was the reporter in force.
  EXPECT_EQ(SetExceptionReporter(previous), &Collect);
  EXPECT_EQ(Reported, (std::vector<std::string>{"first", "second"}));

  testing::internal::CaptureStderr();
  ShowException(std::runtime_error("third"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "third\n");
  // Still 2, so the third report did not reach Collect as well.
  EXPECT_EQ(Reported.size(), 2u);
}

TEST(ErrorReport, NullReporterRestoresTheDefault) {
  SetExceptionReporter(&Collect);
  EXPECT_EQ(SetExceptionReporter(nullptr), &Collect);
  testing::internal::CaptureStderr();
  ShowException(std::runtime_error("back on stderr"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back on stderr\n");
}

}  // namespace
