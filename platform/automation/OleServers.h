// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry of automation servers by programmatic identifier. Each entry
// is a factory that starts the server and returns its application object
// with one reference, or fails with a status code. Identifiers compare
// case-insensitively. A registration under the same identifier replaces the
// earlier one (tests register their own stand-ins this way).
//
// Servers may live in modules beside the executable, loaded through the
// library loader (platform/windows/Library.h) the first time their
// identifier is looked for and not registered: the spreadsheet server,
// "Excel.Application", is "CalcServer.dll". A module registers its servers
// from its entry point RegisterOleServers; one that cannot be loaded (absent,
// or the office it needs is not installed) is tried again at the next look-up.
//
//   TOleServerFactory previous = RegisterOleServer("Excel.Application", &MakeFake);
//   ... CreateOleObject("Excel.Application") ...
//   RegisterOleServer("Excel.Application", previous);   // back as it was

#include <string>
#include <string_view>

#include "platform/automation/Dispatch.h"

// On success stores the new object (one reference, owned by the caller) and
// returns S_OK; otherwise returns the failure and may describe it in `detail`.
using TOleServerFactory = HRESULT (*)(IDispatch*& object, std::string& detail);

// Returns the factory registered before (null when none); a null factory
// removes the entry.
TOleServerFactory RegisterOleServer(std::string_view progId, TOleServerFactory factory);
// Null when no server is registered under the identifier and no module
// beside the executable registers one.
TOleServerFactory FindOleServer(std::string_view progId);

// What a user must install for the server of `progId`, as one French
// sentence; empty when nothing is known of it.
std::string OleServerRequirement(std::string_view progId);

// What a server module is handed when it loads: the program's registry, and
// its caller (OleCaller.h), which the module's own copy of the client code
// cannot see otherwise.
struct TOleServerHost {
  TOleServerFactory (*Register)(std::string_view progId, TOleServerFactory factory);
  bool (*Wait)(int milliseconds);
  bool (*Later)(int milliseconds, void (*call)(void* context), void* context);
};
// The entry point a server module exports under the name "RegisterOleServers".
using TRegisterOleServers = void (*)(const TOleServerHost& host);
