// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound inputs the capture module lists, each with the identifier that
// opens it (TSoundCaptureStream's DeviceGuid). The default input is among
// them, marked; a null identifier opens it too.
//
//   for (const TSoundInput& i : SoundInputs()) puts(i.Name.c_str());

#include <string>
#include <vector>

#include "capture/DirectX.h"

struct TSoundInput {
  GUID Guid;
  std::string Name;
  std::string SoundSystem;
  bool Default = false;
};

// In the module's order; empty when there is no input. Raises EDirectXError
// "Necessary since DirectX 5" when the module or its entry point is missing.
std::vector<TSoundInput> SoundInputs();
