// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/MultiReadSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/windows/Events.h"

namespace {

// A thread that takes one side of the lock once and notes that it got in.
std::thread TakingOnce(TMultiReadExclusiveWriteSynchronizer& lock, bool write, std::atomic<bool>& got) {
  // The lock and the flag are captured by reference, so the caller must join the thread before
  // either goes out of scope.
  return std::thread([&lock, write, &got] {
    write ? lock.BeginWrite() : lock.BeginRead();
    got = true;
    write ? lock.EndWrite() : lock.EndRead();
  });
}

TEST(MultiReadExclusiveWrite, ReadersShareAndTheWriterWaitsForThem) {
  TMultiReadExclusiveWriteSynchronizer lock;
  lock.BeginRead();
  std::atomic<bool> secondReader{false};
  std::thread reader = TakingOnce(lock, false, secondReader);
  // Joined while the first read lock is still held: a lock that shut out the second reader would
  // hang here.
  reader.join();
  EXPECT_TRUE(secondReader) << "a second reader got in while the first held the lock";

  std::atomic<bool> written{false};
  std::thread writer = TakingOnce(lock, true, written);
  // Gives the writer time to try; a slow start leaves the flag false and cannot fail the check.
  Sleep(50);
  EXPECT_FALSE(written) << "the writer waits for the reader";
  // Must come before the join, since the writer cannot finish until this reader leaves.
  lock.EndRead();
  writer.join();
  EXPECT_TRUE(written);
}

TEST(MultiReadExclusiveWrite, WriterExcludesReaders) {
  TMultiReadExclusiveWriteSynchronizer lock;
  lock.BeginWrite();
  std::atomic<bool> read{false};
  std::thread reader = TakingOnce(lock, false, read);
  Sleep(50);
  EXPECT_FALSE(read);
  lock.EndWrite();
  reader.join();
  EXPECT_TRUE(read);
}

}  // namespace
