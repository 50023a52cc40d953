// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module's list of sound inputs, by the names the desktop shows: first
// the sources of the sound server that speaks PulseAudio's protocol, by
// their descriptions ("Monitor of …", "USB Audio …"), the server's default
// source first; then ALSA's hardware capture devices that open now, by card
// and device name ("HDA Intel PCH: ALC892 Analog"); ALSA's "default" too
// where no such server answers. A name that would repeat gets " (2)", " (3)"
// after it, so that every name picks one input. Each input is known by an
// identifier made from what opens it (the source's or the device's own
// name), the same from one run to the next, and is opened through ALSA: a
// server's source through ALSA's pulse plugin.
//
//   std::string device = FindCaptureInput(guid);   // the ALSA device; empty when none has it
//   std::string source = PulseSourceOf(device);    // the server's source it reaches, or empty

#include <string>

#include "platform/windows/DSound.h"

// The ALSA device that opens the input whose identifier this is; empty when
// no input has it.
std::string FindCaptureInput(const GUID& Guid);

// The sound server's source an ALSA device of this list reaches; empty for
// any other device.
std::string PulseSourceOf(const std::string& Device);
