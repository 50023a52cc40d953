// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message texts of the capture layer; the last two are the names
// formatted into "%s cannot be initialized" and "%s cannot be made".
//
//   throw ESoundCaptureStreamError(Format(SCannotMade, SSoundCaptureBuffer));

inline constexpr const char SLibraryNotLoaded[] = "%s not loaded";
inline constexpr const char SDirectX5Needed[] = "Necessary since DirectX 5";
inline constexpr const char SCannotInitialized[] = "%s cannot be initialized";
inline constexpr const char SCannotMade[] = "%s cannot be made";
inline constexpr const char SDirectSoundCapture[] = "DirectSoundCapture";
inline constexpr const char SSoundCaptureBuffer[] = "Sound Capture Buffer";
