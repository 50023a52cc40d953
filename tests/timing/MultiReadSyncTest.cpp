/*
 * Checks a readers-writer lock from two threads: a held read lock admits another reader but keeps
 * a writer out, and a held write lock keeps a reader out. Flags set inside the lock show whether
 * the second thread got in.
 */
#include "platform/classes/MultiReadSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/windows/Events.h"

namespace {

TEST(MultiReadExclusiveWrite, ReadersShareAndTheWriterWaitsForThem) {
  TMultiReadExclusiveWriteSynchronizer lock;
  lock.BeginRead();
  std::atomic<bool> secondReader{false};
  std::thread reader([&] {
    lock.BeginRead();
    secondReader = true;
    lock.EndRead();
  });
  // Joined while the first read lock is still held, so a lock that did not share would hang here.
  reader.join();
  EXPECT_TRUE(secondReader) << "a second reader got in while the first held the lock";

  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.BeginWrite();
    written = true;
    lock.EndWrite();
  });
  Sleep(50);
  EXPECT_FALSE(written) << "the writer waits for the reader";
  lock.EndRead();
  writer.join();
  EXPECT_TRUE(written);
}

TEST(MultiReadExclusiveWrite, WriterExcludesReaders) {
  TMultiReadExclusiveWriteSynchronizer lock;
  lock.BeginWrite();
  std::atomic<bool> read{false};
  std::thread reader([&] {
    lock.BeginRead();
    read = true;
    lock.EndRead();
  });
  Sleep(50);
  EXPECT_FALSE(read);
  lock.EndWrite();
  reader.join();
  EXPECT_TRUE(read);
}

}  // namespace
