#include "platform/windows/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform/classes/SysUtils.h"

namespace {

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool EndsWithDll(const std::string& s) {
  return s.size() >= 4 && LowerCase(std::string_view(s).substr(s.size() - 4)) == ".dll";
}

}  // namespace

std::string LibraryFilePath(const std::string& name) {
  std::string base = EndsWithDll(name) ? name.substr(0, name.size() - 4) : name;
  if (base.empty() || base == "." || base == "..") return {};
  for (char c : base) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return {};
  }
  std::string dir = ExecutableDirectory();
  if (dir.empty()) return {};
  return dir + "/lib" + LowerCase(base) + ".so";
}

HMODULE LoadLibraryA(const char* lpLibFileName) {
  if (lpLibFileName == nullptr) return nullptr;
  std::string file = LibraryFilePath(lpLibFileName);
  if (file.empty()) return nullptr;
  // An absolute path: dlopen searches nowhere else.
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE hModule, const char* lpProcName) {
  if (hModule == nullptr || lpProcName == nullptr) return nullptr;
  return dlsym(hModule, lpProcName);
}

bool FreeLibrary(HMODULE hLibModule) { return hLibModule != nullptr && dlclose(hLibModule) == 0; }
