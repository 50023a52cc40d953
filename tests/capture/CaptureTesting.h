#pragma once
// Shared by the capture tests: the scripted device's script, a collector for
// the exception report, and serving the main thread's handed-over calls.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/DXClass.h"
#include "platform/classes/ErrorReport.h"
#include "platform/classes/Thread.h"
#include "tests/capture/ScriptedCapture.h"
#include "tests/platform/classes/ServeUntil.h"

inline TCaptureScript& Script() {
  return *reinterpret_cast<TCaptureScriptProc>(GetLibraryProc("DSound.dll", "CaptureScript"))();
}

inline std::vector<std::string> Reports;
inline void CollectReport(const std::exception& e) { Reports.emplace_back(e.what()); }

// Ends the program when a step hangs: a dead-lock fails the test at once
// instead of holding the suite.
class TWatchdog {
public:
  explicit TWatchdog(std::chrono::seconds limit)
      : FThread([this, limit] {
          std::unique_lock lock(FLock);
          if (!FDone.wait_for(lock, limit, [this] { return FReleased; })) {
            std::fprintf(stderr, "dead-lock: step did not return within the limit\n");
            std::abort();
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(FLock);
      FReleased = true;
    }
    FDone.notify_all();
    FThread.join();
  }

private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FReleased = false;
  std::thread FThread;
};

// Every capture test starts from a fresh script and collects reports.
class CaptureFixture : public testing::Test {
protected:
  void SetUp() override {
    Script().Reset();
    Reports.clear();
    FPrevious = SetExceptionReporter(&CollectReport);
  }
  void TearDown() override {
    while (CheckSynchronize()) {
    }
    SetExceptionReporter(FPrevious);
  }

private:
  TExceptionReporter FPrevious = nullptr;
};
