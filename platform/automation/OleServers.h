#pragma once
// The registry of automation servers by programmatic identifier. Each entry
// is a factory that starts the server and returns its application object
// with one reference, or fails with a status code. Identifiers compare
// case-insensitively. The servers built into the program are registered on
// first use; a registration under the same identifier replaces the earlier
// one (tests register their own stand-ins this way).
//
//   TOleServerFactory previous = RegisterOleServer("Excel.Application", &MakeFake);
//   ... CreateOleObject("Excel.Application") ...
//   RegisterOleServer("Excel.Application", previous);   // back as it was

#include <string_view>

#include "platform/automation/Dispatch.h"

// On success stores the new object (one reference, owned by the caller) and
// returns S_OK; otherwise returns the failure and may describe it in `detail`.
using TOleServerFactory = HRESULT (*)(IDispatch*& object, std::string& detail);

// Returns the factory registered before (null when none); a null factory
// removes the entry.
TOleServerFactory RegisterOleServer(std::string_view progId, TOleServerFactory factory);
TOleServerFactory FindOleServer(std::string_view progId);
