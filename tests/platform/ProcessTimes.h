// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the threads of this process have had of the machine: for each, the
// time it ran and the time it waited, ready, for a processor, as
// /proc/self/task/*/schedstat tells them. A call's wall time less what its
// threads had and waited for meanwhile is the time it waited on something
// else (a server, a sleep, a lock): a busy machine lengthens the first two,
// not the last.
//
//   const TProcessTimes before;  Call();  const auto waited = took - before.BusySince();
//   const auto ready = TProcessTimes::ThreadWaitedForProcessor();  // this thread's, so far

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

class TProcessTimes {
public:
  TProcessTimes() : FThreads(Read()) {}

  // The time the threads alive now ran or waited for a processor since this
  // snapshot; those started since count from their start. A thread that
  // ended meanwhile counts for nothing, which only makes the rest longer.
  std::chrono::nanoseconds BusySince() const {
    std::chrono::nanoseconds busy{0};
    for (const auto& [thread, now] : Read()) {
      const auto before = FThreads.find(thread);
      busy += now - (before == FThreads.end() ? std::chrono::nanoseconds{0} : before->second);
    }
    return busy;
  }

  // The time the calling thread has waited, ready, for a processor since it
  // started.
  static std::chrono::nanoseconds ThreadWaitedForProcessor() {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long ran = 0, waited = 0;
    stat >> ran >> waited;
    return std::chrono::nanoseconds{waited};
  }

private:
  static std::map<std::string, std::chrono::nanoseconds> Read() {
    std::map<std::string, std::chrono::nanoseconds> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream stat(task.path() / "schedstat");
      long long ran = 0, waited = 0;
      if (stat >> ran >> waited) threads[task.path().filename()] = std::chrono::nanoseconds{ran + waited};
    }
    return threads;
  }

  std::map<std::string, std::chrono::nanoseconds> FThreads;
};
