// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system says about the threads of this process: their list, nice
// values and scheduling policies, and the right to raise priorities
// (CAP_SYS_NICE), which a thread can drop for itself and take back.
//
//   TWithoutNiceRight plain;   // this thread may no longer raise priorities

#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/windows/Priority.h"

// Whether the thread is listed among the process's.
inline bool Listed(pid_t thread) {
  const std::vector<pid_t> threads = ProcessThreads();
  return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

// The number of threads of the process, counted once the sanitizers'
// helper threads (which start with the first thread) are there, and the
// thread that started them is gone: joined, it may still be listed for a
// moment, longer on a busy machine.
inline std::size_t ThreadCount() {
  static const bool settled = [] {
    pid_t first = 0;
    std::thread([&first] { first = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Listed(first) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }();
  return settled ? ProcessThreads().size() : 0;
}

// A thread that has been joined may still be listed for a moment.
inline std::size_t ThreadCountSettlingAt(std::size_t expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t count = ThreadCount();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadCount();
  }
  return count;
}

inline int NiceOf(pid_t tid) {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

inline int CountThreadsWithNice(int nice) {
  int count = 0;
  for (pid_t tid : ProcessThreads()) count += NiceOf(tid) == nice ? 1 : 0;
  return count;
}

inline int PolicyOf(pthread_t thread) {
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(thread, &policy, &param);
  return policy;
}

class TCapabilities {
public:
  TCapabilities() { syscall(SYS_capget, &FHeader, FData); }
  bool Has(int cap) const { return (FData[cap / 32].effective & (1u << (cap % 32))) != 0; }
  void Set(int cap, bool on) {
    if (on) {
      FData[cap / 32].effective |= 1u << (cap % 32);
    } else {
      FData[cap / 32].effective &= ~(1u << (cap % 32));
    }
    syscall(SYS_capset, &FHeader, FData);
  }

private:
  __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FData[2]{};
};

inline bool HasNiceRight() { return TCapabilities().Has(CAP_SYS_NICE); }

class TWithoutNiceRight {
public:
  TWithoutNiceRight() : FHad(HasNiceRight()) { TCapabilities().Set(CAP_SYS_NICE, false); }
  ~TWithoutNiceRight() {
    if (FHad) TCapabilities().Set(CAP_SYS_NICE, true);
  }
  TWithoutNiceRight(const TWithoutNiceRight&) = delete;
  TWithoutNiceRight& operator=(const TWithoutNiceRight&) = delete;

private:
  bool FHad;
};

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
