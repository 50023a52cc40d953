// SPDX-License-Identifier: GPL-3.0-or-later
// The spreadsheet server as the module "CalcServer.dll": loading it brings
// the office's libraries in, and its entry point registers the server.
#include "platform/automation/CalcServer.h"
#include "platform/automation/OleCaller.h"
#include "platform/automation/OleServers.h"

extern "C" __attribute__((visibility("default"))) void RegisterOleServers(const TOleServerHost& host) {
  SetOleCaller({.Wait = host.Wait, .Later = host.Later});  // the program's caller, as it stands at each call
  host.Register("Excel.Application", &CreateCalcApplication);
}
