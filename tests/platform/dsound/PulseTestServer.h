// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The private sound server of scripts/pulse-test-server as a test drives it:
// the process of its last start (to kill or stop), and starting it again
// with its sound once a test has killed it (or for the first time, under
// --late), maybe another server or another sound.
//
//   kill(PulseServerPid(), SIGKILL);  ...  ASSERT_TRUE(RestartPulseServer());
//   ASSERT_TRUE(StartPulseServer("--server pipewire --tone 440,440"));

#include <sys/types.h>

#include <cstdio>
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

// A null sink of its own on the private server, so a source of its own (its
// monitor, "Monitor of " and the description), with a sine of `Hz` playing
// into it (none at 0), its monitor delivering promptly. Unload() ends the player, then the sink: the source
// goes away (the player first, or the server would move it to another sink).
//
//   TToneSink second("deux", "Deuxième", 1000);  ...  second.Unload();
class TToneSink {
public:
  TToneSink(const std::string& Name, const std::string& Description, double Hz) {
    FModule = Output("pactl load-module module-null-sink sink_name=" + Name +
                     " \"sink_properties='device.description=\\\"" + Description + "\\\"'\"");
    if (Hz > 0)
      FPlayer = Output("sox -q -n -t raw -r 44100 -c 2 -b 16 -e signed-integer - synth 86400 sine " +
                       std::to_string(Hz) + " vol 0.5 | pacat --playback --raw --format=s16le --rate=44100 "
                       "--channels=2 --latency-msec=50 --device=" + Name + " >/dev/null 2>&1 & echo $!");
    // A new sink runs about two seconds behind its player at first, and so
    // does its monitor: playing once that is down to what a recorder asks.
    if (!FPlayer.empty())
      std::system(("for i in $(seq 100); do l=$(pactl list sinks | sed -n '/^[[:space:]]*Name: " + Name +
                   "$/,/Latency:/s/^[[:space:]]*Latency: \\([0-9]*\\) usec.*/\\1/p'); "
                   "[ -n \"$l\" ] && [ \"$l\" -lt 100000 ] && break; sleep 0.1; done")
                      .c_str());
  }
  ~TToneSink() { Unload(); }
  TToneSink(const TToneSink&) = delete;
  TToneSink& operator=(const TToneSink&) = delete;

  bool Loaded() const { return !FModule.empty(); }
  void Unload() {
    if (!FPlayer.empty()) std::system(("kill " + FPlayer + " 2>/dev/null; while kill -0 " + FPlayer + " 2>/dev/null; do sleep 0.05; done").c_str());
    if (!FModule.empty()) std::system(("pactl unload-module " + FModule).c_str());
    FPlayer.clear();
    FModule.clear();
  }

private:
  // The command's first line of output, empty when it failed.
  static std::string Output(const std::string& Command) {
    FILE* out = popen(Command.c_str(), "r");
    if (!out) return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    const int status = pclose(out);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return status == 0 ? text : std::string();
  }

  std::string FModule;  // the sink's module index
  std::string FPlayer;  // the player's pid
};
