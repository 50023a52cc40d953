// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DXClass.h"

#include <algorithm>
#include <mutex>

#include "capture/DXConsts.h"
#include "platform/classes/Format.h"

std::vector<TLoadedLibrary>* LoadedLibraries = nullptr;

namespace {

// The window's input chooser lists inputs on a thread of its own while the
// main thread opens capture: both may be first to look a library up.
std::mutex LibrariesLock;

// The unit's finalisation.
struct TFinalization {
  ~TFinalization() { FreeLoadedLibraries(); }
} Finalization;

}  // namespace

void* GetLibraryProc(const std::string& LibraryName, const std::string& ProcName) {
  const std::lock_guard lock(LibrariesLock);
  if (LoadedLibraries == nullptr) LoadedLibraries = new std::vector<TLoadedLibrary>;
  std::string name = LowerCase(LibraryName);
  auto it = std::find_if(LoadedLibraries->begin(), LoadedLibraries->end(),
                         [&name](const TLoadedLibrary& l) { return l.Name == name; });
  HMODULE handle;
  if (it == LoadedLibraries->end()) {
    handle = LoadLibraryA(LibraryName.c_str());
    if (handle == nullptr) throw Exception(Format(SLibraryNotLoaded, LibraryName));
    LoadedLibraries->push_back({name, handle});
  } else {
    handle = it->Handle;
  }
  void* proc = GetProcAddress(handle, ProcName.c_str());
  if (proc == nullptr) throw Exception(Format(SLibraryNotLoaded, LibraryName));
  return proc;
}

void FreeLoadedLibraries() {
  const std::lock_guard lock(LibrariesLock);
  if (LoadedLibraries == nullptr) return;
  for (const TLoadedLibrary& l : *LoadedLibraries) FreeLibrary(l.Handle);
  delete LoadedLibraries;
  LoadedLibraries = nullptr;
}
