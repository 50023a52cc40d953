// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OfficeProcess.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string FileUrl(const std::string& path) {
  std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
  std::string url = "file://";
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// Random, so that no other process can guess the pipe.
std::string NewPipeName() {
  static int started = 0;
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    std::memset(bytes, 0, sizeof bytes);  // the pid and counter still keep it unique
  std::string name = "pelorin-" + std::to_string(getpid()) + "-" + std::to_string(++started) + "-";
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}

std::string HowItEnded(int status) {
  return WIFEXITED(status) ? "code " + std::to_string(WEXITSTATUS(status))
                           : "signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

std::string PipeAddress(const std::string& pipe) { return "pipe,name=" + pipe + ";urp;StarOffice.ComponentContext"; }

TOfficeProcess::~TOfficeProcess() {
  int status = 0;
  Ended(status);
}

HRESULT TOfficeProcess::Start(const TOfficeLaunch& launch, std::string& detail) {
  std::lock_guard lock(FLock);
  if (FStopping) return E_ABORT;
  FPipe = NewPipeName();
  FTimeoutMs = launch.StartTimeoutMs;

  const std::string program = launch.Program.empty() ? PELORIN_LIBREOFFICE_PROGRAM "/soffice" : launch.Program;
  std::vector<std::string> args = {program, "--norestore", "--nologo", "--nodefault",
                                   "--accept=" + PipeAddress(FPipe)};
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    args.push_back("--headless");
    args.push_back("--invisible");
  }
  if (!launch.Profile.empty()) args.push_back("-env:UserInstallation=" + FileUrl(launch.Profile));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // The office outlives the meter: it must not keep the meter's files open.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: a signal to the meter's terminal does not reach the
  // office, whose documents outlive the meter.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (err != 0) {
    detail = program + " : " + std::strerror(err);
    return err == ENOENT ? CO_E_APPNOTFOUND : CO_E_SERVER_EXEC_FAILURE;
  }
  FPid = pid;
  return S_OK;
}

HRESULT TOfficeProcess::WaitUntilAnswering(const std::function<bool(std::string& why)>& answers,
                                          std::string& detail) {
  using Clock = std::chrono::steady_clock;
  // An office that hands its arguments to one already running on the same
  // profile ends at once with success; that one answers on the pipe within
  // a few tens of milliseconds.
  constexpr auto HandOver = std::chrono::milliseconds(500);
  const auto deadline = Clock::now() + std::chrono::milliseconds(FTimeoutMs);
  std::optional<Clock::time_point> endedWell;
  for (;;) {
    if (answers(detail)) return S_OK;
    int status = 0;
    const bool ended = Ended(status);
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) endedWell = Clock::now();
    if ((ended && !endedWell) || (endedWell && Clock::now() >= *endedWell + HandOver)) {
      detail = "soffice s'est arrêté au démarrage (" + HowItEnded(status) + ")";
      return CO_E_SERVER_EXEC_FAILURE;
    }
    if (Clock::now() >= deadline) {
      Stop();
      detail = "soffice ne répond pas après " + std::to_string(FTimeoutMs / 1000) + " s";
      return CO_E_SERVER_EXEC_FAILURE;
    }
    std::unique_lock lock(FLock);
    if (FStopped.wait_for(lock, std::chrono::milliseconds(endedWell ? 20 : 100), [this] { return FStopping; })) {
      detail.clear();
      return E_ABORT;
    }
  }
}

void TOfficeProcess::Stop() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    if (const pid_t pid = FPid.exchange(0); pid != 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      // A killed office leaves the socket of its pipe behind.
      for (const char* dir : {"/tmp", "/var/tmp"})
        unlink((std::string(dir) + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + FPipe).c_str());
    }
  }
  FStopped.notify_all();
}

// Collects the process once it has ended; true then.
bool TOfficeProcess::Ended(int& status) {
  std::lock_guard lock(FLock);
  const pid_t pid = FPid.load();
  if (pid == 0 || waitpid(pid, &status, WNOHANG) != pid) return false;
  FPid = 0;
  return true;
}
