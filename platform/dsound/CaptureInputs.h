#pragma once
// The module's list of sound inputs: every ALSA device that captures but
// JACK's (they need a JACK server), as ALSA's configuration names it (no
// device is opened, so listing never waits on a sound server), each known by
// an identifier made from its name, so that the same device has the same
// identifier from one run to the next.
//
//   std::string name = FindCaptureInput(guid);   // empty when none has it

#include <string>

#include "platform/windows/DSound.h"

// The ALSA name of the device whose identifier this is; empty when no
// capturing device has it.
std::string FindCaptureInput(const GUID& Guid);
