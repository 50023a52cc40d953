#pragma once
// The office program behind the spreadsheet server: started in a session of
// its own with its output silenced, listening on a pipe whose random name no
// other process can guess, waited for until it answers there, and stopped
// together with every process it started.
//
//   TOfficeProcess office;
//   if (Succeeded(office.Start(launch, detail)))
//     hr = office.WaitUntilAnswering([&](std::string& why) { return TryConnect(office.Pipe(), why); }, detail);

#include <functional>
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
};

// Where an office listens on `pipe`, as its --accept option and the UNO
// connection string write it.
std::string PipeAddress(const std::string& pipe);

class TOfficeProcess {
public:
  // Starts the office listening on a new pipe (visible when a display is
  // there, headless otherwise). A process started earlier that has ended is
  // collected first. CO_E_APPNOTFOUND when the office is not installed,
  // CO_E_SERVER_EXEC_FAILURE when it cannot be started; `detail` says why.
  HRESULT Start(const TOfficeLaunch& launch, std::string& detail);

  // Tries `answers` about every 100 ms until it returns true (S_OK). Fails
  // with CO_E_SERVER_EXEC_FAILURE and a French `detail` when the office ends
  // with a failure or has not answered within the launch's bound; it is then
  // stopped. `answers` describes each failed try in `why`.
  HRESULT WaitUntilAnswering(const std::function<bool(std::string& why)>& answers, std::string& detail);

  // Kills the office and what it started, and collects it.
  void Stop();

  const std::string& Pipe() const noexcept { return FPipe; }
  // The process started last, which leads its own process group; 0 when
  // none was started or it has been collected.
  pid_t Pid() const noexcept { return FPid; }

private:
  bool Ended(int& status);

  std::string FPipe;
  pid_t FPid = 0;
  int FTimeoutMs = 0;
};
