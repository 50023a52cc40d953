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

HRESULT TOfficeProcess::Start(const TOfficeLaunch& launch, std::string& detail) {
  int status = 0;
  Ended(status);
  FPid = 0;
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
  const auto deadline = Clock::now() + std::chrono::milliseconds(FTimeoutMs);
  for (;;) {
    if (answers(detail)) return S_OK;
    // An office that hands its arguments to one already running ends at
    // once with success; that one then answers on the pipe.
    if (int status = 0; Ended(status) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      detail = "soffice s'est arrêté au démarrage (" + HowItEnded(status) + ")";
      return CO_E_SERVER_EXEC_FAILURE;
    }
    if (Clock::now() >= deadline) {
      Stop();
      detail = "soffice ne répond pas après " + std::to_string(FTimeoutMs / 1000) + " s";
      return CO_E_SERVER_EXEC_FAILURE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TOfficeProcess::Stop() {
  if (FPid == 0) return;
  kill(-FPid, SIGKILL);
  waitpid(FPid, nullptr, 0);
  FPid = 0;
}

// Collects the process once it has ended; true then.
bool TOfficeProcess::Ended(int& status) {
  if (FPid == 0 || waitpid(FPid, &status, WNOHANG) != FPid) return false;
  FPid = 0;
  return true;
}
