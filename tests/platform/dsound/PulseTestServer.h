#pragma once
// The private sound server of scripts/pulse-test-server as a test drives it:
// the process of its last start (to kill or stop), and starting it again
// with its sound once a test has killed it.
//
//   kill(PulseServerPid(), SIGKILL);  ...  ASSERT_TRUE(RestartPulseServer());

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

// Returns once the server is up and its sound plays again.
inline bool RestartPulseServer() {
  const char* restart = std::getenv("PELORIN_PULSE_RESTART");
  return restart && std::system(restart) == 0;
}
