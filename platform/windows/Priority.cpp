// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Priority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

const HANDLE CurrentProcess = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
const HANDLE CurrentThread = reinterpret_cast<HANDLE>(~std::uintptr_t{1});

// ---- classes: nice values ----

std::optional<int> ClassNice(uint32_t cls) {
  switch (cls) {
    case IDLE_PRIORITY_CLASS: return 19;
    case NORMAL_PRIORITY_CLASS: return 0;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -20;
    default: return std::nullopt;
  }
}

struct TThreadClassState {
  int NormalNice;        // the thread's nice value in the normal class
  uint32_t OwnClass = 0;  // 0: follows the process's class
};

std::mutex ClassLock;
uint32_t ProcessClass = NORMAL_PRIORITY_CLASS;
std::map<pid_t, TThreadClassState> ClassStates;

int NiceOf(pid_t tid) {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 0;
}

int Clamped(int nice) { return std::clamp(nice, -20, 19); }

// A thread that has ended in the meantime needs nothing.
bool SetNice(pid_t tid, int nice) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 || errno == ESRCH;
}

// The state of a thread seen for the first time: its nice value now belongs
// to the class it is in.
TThreadClassState& StateOf(pid_t tid) {
  auto it = ClassStates.find(tid);
  if (it == ClassStates.end()) {
    it = ClassStates.emplace(tid, TThreadClassState{NiceOf(tid) - *ClassNice(ProcessClass)}).first;
  }
  return it->second;
}

// ---- thread priorities: scheduling policies ----

struct TPolicy {
  int Policy;
  int Level;  // real-time level, 0 for the others
};

std::optional<TPolicy> PolicyOf(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return TPolicy{SCHED_IDLE, 0};
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL: return TPolicy{SCHED_BATCH, 0};
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST: return TPolicy{SCHED_OTHER, 0};
    case THREAD_PRIORITY_TIME_CRITICAL: return TPolicy{SCHED_FIFO, sched_get_priority_min(SCHED_FIFO)};
    default: return std::nullopt;
  }
}

// What a policy set by someone else stands for.
int PriorityOfPolicy(int policy) {
  switch (policy) {
    case SCHED_IDLE: return THREAD_PRIORITY_IDLE;
    case SCHED_BATCH: return THREAD_PRIORITY_BELOW_NORMAL;
    case SCHED_FIFO:
    case SCHED_RR: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return THREAD_PRIORITY_NORMAL;
  }
}

// Several priorities share a policy: the one last set is remembered, and
// believed while the thread's policy still matches it.
std::mutex PriorityLock;
std::vector<std::pair<pthread_t, int>> PrioritiesSet;

bool NativeThread(HANDLE hThread, pthread_t* thread) {
  if (hThread == CurrentThread) {
    *thread = pthread_self();
    return true;
  }
  return hThread != CurrentProcess && GetHandleThread(hThread, thread);
}

auto FindPriority(pthread_t thread) {
  return std::find_if(PrioritiesSet.begin(), PrioritiesSet.end(),
                      [thread](const auto& p) { return pthread_equal(p.first, thread); });
}

// What a listed thread may be doing to the listing: a thread inside clone
// has copied its nice value into a child that is not listed yet; one on a
// processor does not say which call it is in, so it may be in clone too.
enum class TCreator { None, OnAProcessor, InClone };

TCreator Creator(const std::vector<pid_t>& tids) {
  const pid_t self = gettid();
  TCreator found = TCreator::None;
  for (pid_t tid : tids) {
    if (tid == self) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    FILE* f = std::fopen(path, "re");
    if (!f) continue;  // ended
    char word[16] = {};
    const bool read = std::fscanf(f, "%15s", word) == 1;
    std::fclose(f);
    if (!read) continue;
    if (std::strcmp(word, "running") == 0) {
      found = TCreator::OnAProcessor;
      continue;
    }
    const long call = std::strtol(word, nullptr, 10);
    if (call == SYS_clone || call == SYS_clone3) return TCreator::InClone;
  }
  return found;
}

// A clone on a processor ends within microseconds, a thread that computes
// all along is not waited for; one waiting inside clone is waited for, on a
// busy machine too, up to a bound for a machine that has stopped.
constexpr auto OnAProcessorWait = std::chrono::milliseconds(2);
constexpr auto InCloneWait = std::chrono::seconds(1);
constexpr auto CreatorsLook = std::chrono::microseconds(100);

// Whether to list the threads again.
bool LookAgain(const std::vector<pid_t>& tids, std::chrono::steady_clock::time_point Since) {
  const auto waited = std::chrono::steady_clock::now() - Since;
  switch (Creator(tids)) {
    case TCreator::InClone: return waited < InCloneWait;
    case TCreator::OnAProcessor: return waited < OnAProcessorWait;
    case TCreator::None: return false;
  }
  return false;
}

}  // namespace

std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> tids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(dir);
  }
  return tids;
}

HANDLE GetCurrentProcess() noexcept { return CurrentProcess; }
HANDLE GetCurrentThread() noexcept { return CurrentThread; }

uint32_t GetPriorityClass(HANDLE hProcess) {
  if (hProcess != CurrentProcess) return 0;
  std::lock_guard lock(ClassLock);
  return ProcessClass;
}

bool SetPriorityClass(HANDLE hProcess, uint32_t dwPriorityClass) {
  std::optional<int> nice = ClassNice(dwPriorityClass);
  if (hProcess != CurrentProcess || !nice) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard lock(ClassLock);
  if (dwPriorityClass == ProcessClass) return true;

  std::vector<pid_t> tids = ProcessThreads();
  std::erase_if(ClassStates, [&tids](const auto& s) {
    return std::find(tids.begin(), tids.end(), s.first) == tids.end();
  });
  // A thread created meanwhile took its nice value from its creator, before
  // or after the creator's change: it is given the caller's normal nice value
  // in the new class. Threads are listed again until none of the new ones
  // needed that in a listing made while no thread was inside clone: then no
  // creator was left behind.
  const int callerNormal = StateOf(gettid()).NormalNice;
  std::vector<pid_t> seen;
  std::vector<std::pair<pid_t, int>> changed;  // tid, nice before
  const auto since = std::chrono::steady_clock::now();
  bool creatorsQuiet = false;  // as the threads looked at were listed
  for (bool first = true;; first = false) {
    bool moved = false;
    for (pid_t tid : tids) {
      if (std::find(seen.begin(), seen.end(), tid) != seen.end()) continue;
      seen.push_back(tid);
      if (!first) ClassStates.insert_or_assign(tid, TThreadClassState{callerNormal});
      TThreadClassState& state = StateOf(tid);
      if (state.OwnClass != 0) continue;
      const int before = NiceOf(tid);
      const int target = Clamped(state.NormalNice + *nice);
      if (before == target) continue;
      if (!SetNice(tid, target)) {
        int error = errno;
        for (auto [t, n] : changed) SetNice(t, n);  // lowering back is always allowed
        errno = error;
        return false;
      }
      changed.emplace_back(tid, before);
      moved = true;
    }
    if (!first && !moved && creatorsQuiet) break;
    // Asked before listing: a clone that ends after the listing would leave
    // its child out of it.
    creatorsQuiet = !LookAgain(tids, since);
    if (!creatorsQuiet) std::this_thread::sleep_for(CreatorsLook);
    tids = ProcessThreads();
  }
  ProcessClass = dwPriorityClass;
  if (dwPriorityClass == NORMAL_PRIORITY_CLASS) {
    std::erase_if(ClassStates, [](const auto& s) { return s.second.OwnClass == 0; });
  }
  return true;
}

bool SetThreadPriorityClass(HANDLE hThread, uint32_t dwPriorityClass) {
  std::optional<int> nice = ClassNice(dwPriorityClass);
  pthread_t thread;
  if (!nice || !NativeThread(hThread, &thread) || !pthread_equal(thread, pthread_self())) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard lock(ClassLock);
  pid_t tid = gettid();
  TThreadClassState& state = StateOf(tid);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), Clamped(state.NormalNice + *nice)) != 0) return false;
  state.OwnClass = dwPriorityClass;
  return true;
}

int GetThreadPriority(HANDLE hThread) {
  pthread_t thread;
  int policy;
  sched_param param{};
  if (!NativeThread(hThread, &thread) || pthread_getschedparam(thread, &policy, &param) != 0) {
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  std::lock_guard lock(PriorityLock);
  auto it = FindPriority(thread);
  if (it != PrioritiesSet.end() && PolicyOf(it->second)->Policy == policy) return it->second;
  return PriorityOfPolicy(policy);
}

bool SetThreadPriority(HANDLE hThread, int nPriority) {
  std::optional<TPolicy> policy = PolicyOf(nPriority);
  pthread_t thread;
  if (!policy || !NativeThread(hThread, &thread)) {
    errno = EINVAL;
    return false;
  }
  std::lock_guard lock(PriorityLock);
  sched_param param{};
  param.sched_priority = policy->Level;
  if (int error = pthread_setschedparam(thread, policy->Policy, &param); error != 0) {
    errno = error;
    return false;
  }
  auto it = FindPriority(thread);
  if (nPriority == PriorityOfPolicy(policy->Policy)) {
    if (it != PrioritiesSet.end()) PrioritiesSet.erase(it);
  } else if (it != PrioritiesSet.end()) {
    it->second = nPriority;
  } else {
    PrioritiesSet.emplace_back(thread, nPriority);
  }
  return true;
}
