// SPDX-License-Identifier: GPL-3.0-or-later
// A module that tells the test when it is unloaded, so the order in which
// the library cache frees its libraries can be seen.
using TUnloadHook = void (*)(const char* name);

namespace {
TUnloadHook Hook = nullptr;
__attribute__((destructor)) void Unloaded() {
  if (Hook) Hook(PROBE_NAME);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void SetUnloadHook(TUnloadHook hook) { Hook = hook; }
