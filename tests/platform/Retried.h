// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A check that depends on how promptly the machine schedules what it looks
// at (a sound server and its player, the wakes of a timer), tried up to
// `tries` times: the failures of a try that a later one passes are printed,
// not counted, and those of the last try count. A fault fails every try; a
// busy machine that starves a thread at the wrong moment fails one. Each try
// starts afresh (its own capture, its own timer); failures on other threads
// are not held.
//
//   Retried(3, [&] { ASSERT_TRUE(Capture(pcm)); EXPECT_NEAR(Frequency(pcm), 1000, 15); });

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>

template <class Check>
void Retried(int tries, Check check) {
  for (int t = 1; t < tries; ++t) {
    testing::TestPartResultArray failures;
    {
      const testing::ScopedFakeTestPartResultReporter held(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      check();
    }
    if (failures.size() == 0) return;
    std::printf("try %d of %d failed, tried again:\n", t, tries);
    for (int i = 0; i < failures.size(); ++i) {
      const testing::TestPartResult& f = failures.GetTestPartResult(i);
      std::printf("  %s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(), f.message());
    }
  }
  SCOPED_TRACE(testing::Message() << "the last of " << tries << " tries");
  check();
}
