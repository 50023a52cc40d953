#pragma once
// Libraries loaded at run time, each once, kept until program end and then
// freed in the order they were loaded. Names compare lower-cased.
//
//   auto create = reinterpret_cast<TDirectSoundCaptureCreate>(
//       GetLibraryProc("DSound.dll", "DirectSoundCaptureCreate"));

#include <string>
#include <vector>

#include "platform/classes/SysUtils.h"
#include "platform/windows/Library.h"

class EDirectXError : public Exception {
public:
  using Exception::Exception;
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
