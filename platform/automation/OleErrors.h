// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Failures of automation calls. EOleSysError carries a status code and the
// system's text for it; EOleException is a server's own error and carries
// the server's description and source.
//
//   try { app.OlePropertySet("cells", 1, 1, "x"); }
//   catch (const EOleError& e) { show(e.Message()); }

#include <string>

#include "platform/automation/Dispatch.h"
#include "platform/classes/SysUtils.h"

class EOleError : public Exception {
public:
  using Exception::Exception;
};

class EOleSysError : public EOleError {
public:
  // The message is the system's text for `code` unless one is given.
  explicit EOleSysError(HRESULT code, std::string message = {});
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

private:
  HRESULT FErrorCode;
};

class EOleException : public EOleSysError {
public:
  EOleException(std::string description, HRESULT code, std::string source);
  const std::string& Source() const noexcept { return FSource; }

private:
  std::string FSource;
};

// A variant used as something it does not hold.
class EVariantError : public Exception {
public:
  EVariantError() : Exception("Opération de variant incorrecte") {}
};

// The system's text for a status code; "Erreur OLE XXXXXXXX" for codes it
// has no text for.
std::string OleErrorText(HRESULT code);

// Raises what a call that ended with `hr` failed with: EOleException with
// the server's own error for DISP_E_EXCEPTION, EOleSysError for the other
// failures; nothing on success.
void OleCheck(HRESULT hr, const TExcepInfo& excep);
