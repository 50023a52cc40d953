// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform/classes/SysUtils.h"

namespace {

// Turns a bare library name into one absolute path beside the running executable, loads that file
// with dlopen and looks up symbols in it. A failed load or lookup stores its reason in a
// per-thread string, which later successes do not clear.
std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  // readlink writes no terminator, so the length it returned bounds the string.
  std::string exe(path, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

thread_local std::string LastError;

// The loader's own text for the failure that just happened.
void KeepLoaderError(const char* fallback) {
  // dlerror hands over its text once and clears it, so it is read a single time here.
  const char* reason = dlerror();
  LastError = reason ? reason : fallback;
}

bool EndsWithDll(const std::string& s) {
  return s.size() >= 4 && LowerCase(std::string_view(s).substr(s.size() - 4)) == ".dll";
}

}  // namespace

std::string LibraryFilePath(const std::string& name) {
  // "DSound.DLL" becomes "DSound", while a bare ".dll" becomes empty and is refused next.
  std::string base = EndsWithDll(name) ? name.substr(0, name.size() - 4) : name;
  if (base.empty() || base == "." || base == "..") return {};
  for (char c : base) {
    // An embedded null is refused too, since c_str() would end the path there and drop the ".so".
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return {};
  }
  std::string dir = ExecutableDirectory();
  if (dir.empty()) return {};
  return dir + "/lib" + LowerCase(base) + ".so";
}

HMODULE LoadLibraryA(const char* lpLibFileName) {
  const std::string file = lpLibFileName ? LibraryFilePath(lpLibFileName) : std::string();
  if (file.empty()) {
    LastError = "a library name without a directory is expected";
    return nullptr;
  }
  // An absolute path: dlopen searches nowhere else.
  HMODULE module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) KeepLoaderError("the library cannot be loaded");
  return module;
}

void* GetProcAddress(HMODULE hModule, const char* lpProcName) {
  if (hModule == nullptr || lpProcName == nullptr) {
    LastError = "no library or no name to look up";
    return nullptr;
  }
  (void)dlerror();  // a symbol may be null without failing
  void* proc = dlsym(hModule, lpProcName);
  // A symbol whose value is null leaves no loader text, so the fallback is stored.
  if (!proc) KeepLoaderError("the library lacks the function");
  return proc;
}

std::string LibraryError() { return LastError; }

bool FreeLibrary(HMODULE hLibModule) { return hLibModule != nullptr && dlclose(hLibModule) == 0; }
