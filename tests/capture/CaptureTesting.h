// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the capture tests: the scripted device's script, a collector for
// the exception report, serving the main thread's handed-over calls and a
// guard against dead-locks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/DXClass.h"
#include "platform/classes/ErrorReport.h"
#include "platform/classes/Thread.h"
#include "tests/capture/ScriptedCapture.h"
#include "tests/platform/classes/ServeUntil.h"
#include "tests/platform/classes/Watchdog.h"

inline TCaptureScript& Script() {
  return *reinterpret_cast<TCaptureScriptProc>(GetLibraryProc(DirectSoundLibrary, "CaptureScript"))();
}

inline std::vector<std::string> Reports;
inline void CollectReport(const std::exception& e) { Reports.emplace_back(e.what()); }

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
