// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The office program behind the spreadsheet server: started in a session of
// its own with its output silenced, listening on a pipe whose random name no
// other process can guess, waited for until it answers there, and stopped
// together with every process it started.
//
//   TOfficeProcess office;
//   if (Succeeded(office.Start(launch, detail)))
//     hr = office.WaitUntilAnswering([&](std::string& why) { return TryConnect(office.Pipe(), why); }, detail);
//   ...   office.Stop();   // from any thread: the wait ends with E_ABORT

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/automation/Dispatch.h"

struct TOfficeLaunch {
  // The office program; empty: LibreOffice's soffice.
  std::string Program;
  // Directory of a private user profile; empty: the user's own profile.
  std::string Profile;
  // How long a starting office has to answer on its pipe.
  int StartTimeoutMs = 30000;
  // How long a call into an office that has answered may wait for it.
  int AnswerTimeoutMs = 5000;
};

// Where an office listens on `pipe`, as its --accept option and the UNO
// connection string write it.
std::string PipeAddress(const std::string& pipe);

// One start of the office. Stop may come from another thread than the one
// that starts and waits, at any moment: the waiting then ends at once, and a
// start not yet made is not made.
class TOfficeProcess {
public:
  TOfficeProcess() = default;
  // Collects the process if it has ended; a running office is left running.
  ~TOfficeProcess();
  TOfficeProcess(const TOfficeProcess&) = delete;
  TOfficeProcess& operator=(const TOfficeProcess&) = delete;

  // Starts the office listening on a new pipe (visible when a display is
  // there, headless otherwise). CO_E_APPNOTFOUND when the office is not
  // installed, CO_E_SERVER_EXEC_FAILURE when it cannot be started (`detail`
  // says why), E_ABORT once stopped.
  HRESULT Start(const TOfficeLaunch& launch, std::string& detail);

  // Tries `answers` about every 100 ms until it returns true (S_OK). Fails
  // with CO_E_SERVER_EXEC_FAILURE and a French `detail` when the office ends
  // with a failure or has not answered within the launch's bound (it is then
  // stopped), and with E_ABORT when stopped. `answers` describes each failed
  // try in `why`.
  HRESULT WaitUntilAnswering(const std::function<bool(std::string& why)>& answers, std::string& detail);

  // Kills the office and what it started, and collects it.
  void Stop();

  // Set by Start.
  const std::string& Pipe() const noexcept { return FPipe; }
  // The process, which leads its own process group; 0 before the start and
  // once it has been collected.
  pid_t Pid() const noexcept { return FPid.load(); }

private:
  bool Ended(int& status);

  std::mutex FLock;
  std::condition_variable FStopped;
  bool FStopping = false;
  std::string FPipe;
  std::atomic<pid_t> FPid{0};
  int FTimeoutMs = 0;
};
