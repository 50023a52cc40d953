// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time loaded libraries. A library is named the way the system names it
// ("DSound.dll") and is looked for in one place only: the directory of the
// running executable, as lib<name lower-cased, without ".dll">.so
// ("DSound.dll" -> <executable's directory>/libdsound.so). Names holding a
// directory part are refused; the working directory and the loader's search
// path are never consulted, so a file planted there cannot run in the program.
//
//   HMODULE m = LoadLibraryA("DSound.dll");
//   void* f = m ? GetProcAddress(m, "DirectSoundCaptureCreate") : nullptr;
//   if (!f) puts(LibraryError().c_str());   // the loader's reason
//   ...  FreeLibrary(m);

#include <string>

using HMODULE = void*;

// nullptr when the name is refused or the file cannot be loaded.
HMODULE LoadLibraryA(const char* lpLibFileName);
// nullptr when the module has no such symbol.
void* GetProcAddress(HMODULE hModule, const char* lpProcName);
bool FreeLibrary(HMODULE hLibModule);

// The file LoadLibraryA opens for a name; empty when the name is refused.
std::string LibraryFilePath(const std::string& name);

// Why the last LoadLibraryA or GetProcAddress of this thread that failed did
// so, as the loader says it ("...: cannot open shared object file: ...");
// empty while none has failed.
std::string LibraryError();
