// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "capture/DXClass.h"
#include "capture/Soundcard.h"

namespace {

TEST(NoModule, StreamCannotBeCreatedWithoutTheCaptureModule) {
  try {
    TdspSoundCaptureStream stream;
    ADD_FAILURE() << "created without a module";
  } catch (const EDirectXError& e) {
    EXPECT_EQ(e.Message(), "Necessary since DirectX 5");
    // The loader says which file it did not find.
    EXPECT_NE(e.Reason().find(LibraryFilePath(DirectSoundLibrary)), std::string::npos) << e.Reason();
  }
  // Starts as a pointer that is not null and is never followed, so the null found afterwards shows
  // that CreateCaptureDevice cleared it although it raised. The constructor test above could not
  // show this.
  IDirectSoundCapture* device = reinterpret_cast<IDirectSoundCapture*>(1);
  EXPECT_THROW(CreateCaptureDevice(nullptr, &device, nullptr), EDirectXError);
  EXPECT_EQ(device, nullptr);
}

}  // namespace
