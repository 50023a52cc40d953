// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ctime>

#include "platform/windows/PerformanceCounter.h"
#include "platform/windows/Processor.h"
#include "platform/windows/Version.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
// XOR flips the ID bit alone. The first value is written back before the expectations run, so a
// failed one cannot leave the flag inverted.
TEST(Processor, IdFlagCanBeInvertedAndRestored) {
  uintptr_t first = ReadFlags();
  WriteFlags(first ^ FLAGS_ID);
  uintptr_t second = ReadFlags();
  WriteFlags(first);
  uintptr_t restored = ReadFlags();
  EXPECT_EQ(second ^ first, FLAGS_ID);
  EXPECT_EQ(restored & FLAGS_ID, first & FLAGS_ID);
}

TEST(Processor, IdentificationAndTimeStampCounter) {
  uint32_t eax, ebx, ecx, edx;
  CpuIdentify(0, eax, ebx, ecx, edx);
  // Leaf 0 gives the highest supported leaf in EAX. Read as signed, a value with the top bit set
  // counts as negative and fails.
  EXPECT_GE(static_cast<int32_t>(eax), 1);
  int64_t before = ReadTimeStamp();
  timespec pause{0, 1'000'000};
  nanosleep(&pause, nullptr);
  EXPECT_GT(ReadTimeStamp(), before);
}
#endif

TEST(PerformanceCounter, CountsTheMonotonicClockInNanoseconds) {
  int64_t frequency = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency, 1'000'000'000);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t count = 0;
  ASSERT_TRUE(QueryPerformanceCounter(&count));
  int64_t clock = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  // The clock was read before the counter, so the count cannot be smaller. The upper bound leaves
  // 100 ms for the thread being preempted in between.
  EXPECT_GE(count, clock);
  EXPECT_LT(count - clock, 100'000'000);
}

TEST(Version, NtFamilyOnlyWithTheRecordSizeSet) {
  OSVERSIONINFO version{};
  // The record size is still zero here, so the call must refuse and leave the platform field
  // alone.
  EXPECT_FALSE(GetVersionEx(&version));
  EXPECT_EQ(version.dwPlatformId, 0u);
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(GetVersionEx(&version));
  EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_GE(version.dwMajorVersion, 2u);
}

}  // namespace
