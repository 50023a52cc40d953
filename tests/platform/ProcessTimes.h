// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the threads of this process have had of the machine: the time they
// ran (CLOCK_PROCESS_CPUTIME_ID, threads that ended included) and the time
// each waited, ready, for a processor (/proc/self/task/*/schedstat). A
// call's wall time less what its threads had and waited for meanwhile is the
// time it waited on something else (a server, a sleep, a lock): a busy
// machine lengthens the first two, not the last.
//
//   const TProcessTimes before;  Call();  const auto waited = took - before.BusySince();
//   const auto ready = TProcessTimes::ThreadWaitedForProcessor();  // this thread's, so far

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

class TProcessTimes {
public:
  TProcessTimes() : FRan(Ran()), FWaited(Waited()) {}

  // The time the process ran, and its threads alive now waited for a
  // processor, since this snapshot; threads started since count from their
  // start. The waits of a thread that ended meanwhile are not counted, which
  // only makes the rest longer.
  std::chrono::nanoseconds BusySince() const {
    std::chrono::nanoseconds busy = Ran() - FRan;
    for (const auto& [thread, now] : Waited()) {
      const auto before = FWaited.find(thread);
      busy += now - (before == FWaited.end() ? std::chrono::nanoseconds{0} : before->second);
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
  static std::chrono::nanoseconds Ran() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }

  static std::map<std::string, std::chrono::nanoseconds> Waited() {
    std::map<std::string, std::chrono::nanoseconds> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream stat(task.path() / "schedstat");
      long long ran = 0, waited = 0;
      if (stat >> ran >> waited) threads[task.path().filename()] = std::chrono::nanoseconds{waited};
    }
    return threads;
  }

  std::chrono::nanoseconds FRan;
  std::map<std::string, std::chrono::nanoseconds> FWaited;
};
