// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A lock that many readers hold together and one writer holds alone. Each
// Begin is paired with its End on the same thread; neither side is
// re-entrant (a thread holding one side must not take either side again).
//
//   lock.BeginWrite(); value = v; lock.EndWrite();
//   lock.BeginRead();  v = value; lock.EndRead();

#include <shared_mutex>

class TMultiReadExclusiveWriteSynchronizer {
public:
  TMultiReadExclusiveWriteSynchronizer() = default;
  TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer&) = delete;
  TMultiReadExclusiveWriteSynchronizer& operator=(const TMultiReadExclusiveWriteSynchronizer&) = delete;

  void BeginRead() { FLock.lock_shared(); }
  void EndRead() { FLock.unlock_shared(); }
  void BeginWrite() { FLock.lock(); }
  void EndWrite() { FLock.unlock(); }

private:
  std::shared_mutex FLock;
};
