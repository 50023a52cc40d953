#include "platform/automation/OleServers.h"

#include <string>
#include <vector>

#ifdef PELORIN_CALC_SERVER
#include "platform/automation/CalcServer.h"
#endif

namespace {
struct TEntry {
  std::string ProgId;
  TOleServerFactory Factory;
};

std::vector<TEntry>& Registry() {
  static std::vector<TEntry> entries = [] {
    std::vector<TEntry> builtIn;
#ifdef PELORIN_CALC_SERVER
    builtIn.push_back({"Excel.Application", &CreateCalcApplication});
#endif
    return builtIn;
  }();
  return entries;
}
}  // namespace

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
  for (const TEntry& e : Registry())
    if (SameName(e.ProgId, progId)) return e.Factory;
  return nullptr;
}
