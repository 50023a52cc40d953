#pragma once
// The module's list of sound inputs: every PortAudio device that captures,
// each known by an identifier made from its host API and name, so that the
// same device has the same identifier from one run to the next.
//
//   PortAudioSession session;  PaDeviceIndex i = FindCaptureInput(guid);

#include <portaudio.h>

#include "capture/DirectX.h"

// The device whose identifier this is; paNoDevice when no capturing device
// has it. PortAudio must be initialised.
PaDeviceIndex FindCaptureInput(const GUID& Guid);
