// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OleServers.h"

#include <vector>

#include "platform/automation/OleCaller.h"
#include "platform/windows/Library.h"

namespace {
struct TEntry {
  std::string ProgId;
  TOleServerFactory Factory;
};

// The vector is built on the first call, so a registration made while another file's static
// objects are being initialised already finds it.
std::vector<TEntry>& Registry() {
  static std::vector<TEntry> entries;
  return entries;
}

TOleServerFactory Registered(std::string_view progId) {
  for (const TEntry& e : Registry())
    if (SameName(e.ProgId, progId)) return e.Factory;
  return nullptr;
}

struct TServerModule {
  std::string_view ProgId;
  const char* Library;
  std::string_view Requirement;
};

constexpr TServerModule ServerModules[] = {
    {"Excel.Application", "CalcServer.dll",
     "LibreOffice Calc est nécessaire pour l'export ; installez-le, par exemple avec : "
     "sudo apt install libreoffice-calc"},
};

// Loads the module and lets it register; a module once loaded stays.
void LoadServerModule(const TServerModule& module) {
  // Handles of the modules whose entry point was called. They are kept loaded because the registry
  // may hold factories that point into their code.
  static std::vector<HMODULE> loaded;
  HMODULE library = LoadLibraryA(module.Library);
  if (!library) return;
  for (HMODULE m : loaded) {
    // Gives back only the load just made. The entry point is not run again, so a server removed
    // from the registry since then does not come back through a lookup.
    if (m == library) {  // it has registered already
      FreeLibrary(library);
      return;
    }
  }
  auto entry = reinterpret_cast<TRegisterOleServers>(GetProcAddress(library, "RegisterOleServers"));
  // Nothing is remembered here, so the next lookup tries the module afresh.
  if (!entry) {
    FreeLibrary(library);
    return;
  }
  loaded.push_back(library);
  // The module reaches this registry and the caller in force through these pointers; its factories
  // arrive by calls to RegisterOleServer.
  entry(TOleServerHost{.Register = &RegisterOleServer, .Wait = &OleWait, .Later = &OleLater});
}
}  // namespace

// A null factory removes the entry, and does nothing for an unknown name. Passing the returned
// value back in restores the earlier state, including "not registered", which is null.
TOleServerFactory RegisterOleServer(std::string_view progId, TOleServerFactory factory) {
  auto& entries = Registry();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (SameName(it->ProgId, progId)) {
      TOleServerFactory previous = it->Factory;
      if (factory)
        it->Factory = factory;
      else
        entries.erase(it);
      return previous;
    }
  }
  if (factory) entries.push_back({std::string(progId), factory});
  return nullptr;
}

TOleServerFactory FindOleServer(std::string_view progId) {
  // A factory already registered wins, and the module is then not loaded at all.
  if (TOleServerFactory factory = Registered(progId)) return factory;
  for (const TServerModule& module : ServerModules) {
    if (SameName(module.ProgId, progId)) {
      LoadServerModule(module);
      // Loading reports no result, so the registry is asked again; null here covers a module that
      // did not load or did not register this name.
      return Registered(progId);
    }
  }
  return nullptr;
}

std::string OleServerRequirement(std::string_view progId) {
  for (const TServerModule& module : ServerModules)
    if (SameName(module.ProgId, progId)) return std::string(module.Requirement);
  return {};
}
