// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture interfaces the sound streams speak to: the sound-card
// interface of the platform (platform/windows/DSound.h), implemented by a
// module the program loads at run time (DirectSoundLibrary, libdsound.so
// beside the executable) and binds through the library cache (DXClass.h).
//
//   ComPtr<IDirectSoundCapture> device;
//   CreateCaptureDevice(nullptr, device.Put(), nullptr);   // DXSounds.h

#include "platform/windows/DSound.h"
