// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Libraries loaded at run time, each once, kept until program end and then
// freed in the order they were loaded. Names compare lower-cased. Looking
// up is safe from any thread. The capture module's entry points are called
// through CallDirectSound.
//
//   void* f = GetLibraryProc(DirectSoundLibrary, "DirectSoundCaptureCreate");
//   HRESULT hr = CallDirectSound<TDirectSoundCaptureEnumerate>("DirectSoundCaptureEnumerateA", cb, ctx);

#include <string>
#include <utility>
#include <vector>

#include "capture/DXConsts.h"
#include "capture/DirectX.h"
#include "platform/classes/SysUtils.h"
#include "platform/windows/Library.h"

// Its message is the system's; Reason() says why the capture module could
// not be bound, as the loader put it (empty when the module's own call
// failed).
class EDirectXError : public Exception {
public:
  explicit EDirectXError(std::string Message, std::string Reason = {})
      : Exception(std::move(Message)), FReason(std::move(Reason)) {}
  const std::string& Reason() const noexcept { return FReason; }

private:
  std::string FReason;
};

struct TLoadedLibrary {
  std::string Name;  // lower-cased
  HMODULE Handle;
};

// Created by the first GetLibraryProc; nullptr before that and after
// FreeLoadedLibraries.
extern std::vector<TLoadedLibrary>* LoadedLibraries;

// Address of ProcName in LibraryName, loading the library the first time.
// Raises Exception "<LibraryName> not loaded" when the library cannot be
// loaded or lacks the function.
void* GetLibraryProc(const std::string& LibraryName, const std::string& ProcName);

// Program end: frees every library in list order and destroys the list.
void FreeLoadedLibraries();

// Calls the capture module's entry point ProcName, of type TProc, with Args.
// Raises EDirectXError "Necessary since DirectX 5" when the module or the
// entry point is missing (with the loader's reason), or the call raises.
template <class TProc, class... TArgs>
HRESULT CallDirectSound(const char* ProcName, TArgs... Args) {
  void* proc = nullptr;
  try {
    proc = GetLibraryProc(DirectSoundLibrary, ProcName);
    return reinterpret_cast<TProc>(proc)(Args...);
  } catch (...) {
    throw EDirectXError(SDirectX5Needed, proc ? std::string() : LibraryError());
  }
}
