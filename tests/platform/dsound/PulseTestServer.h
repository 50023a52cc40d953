#pragma once
// The private sound server of scripts/pulse-test-server as a test drives it:
// the process of its last start (to kill or stop), and starting it again
// with its sound once a test has killed it (or for the first time, under
// --late), maybe another server or another sound.
//
//   kill(PulseServerPid(), SIGKILL);  ...  ASSERT_TRUE(RestartPulseServer());
//   ASSERT_TRUE(StartPulseServer("--server pipewire --tone 440,440"));

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// 0 outside scripts/pulse-test-server.
inline pid_t PulseServerPid() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !std::getenv("PELORIN_PULSE_RESTART")) return 0;
  std::ifstream file(std::string(runtime) + "/pulse/pid");
  pid_t pid = 0;
  return file >> pid ? pid : 0;
}

// Returns once the server is up and its sound plays. The options replace
// those of the last start (scripts/pulse-test-server).
inline bool StartPulseServer(const std::string& options) {
  const char* restart = std::getenv("PELORIN_PULSE_RESTART");
  return restart && std::system((std::string(restart) + " " + options).c_str()) == 0;
}

// The same server and sound again.
inline bool RestartPulseServer() { return StartPulseServer(""); }
