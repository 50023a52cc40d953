// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture buffer: the ring it owns and, between Start and Stop, a capture
// thread (CaptureThread.h) that moves every captured frame straight into the
// ring and opens the device again whenever it is lost. The read position is
// where that thread last stopped writing: while the device is gone it stays,
// and it moves on by itself when the device is back. Start and Stop return
// at once; Stop, Release and the destructor wait at most StopWait for the
// device to close and leave a device that does not answer to the thread.
//
//   buffer->Start(DSCBSTART_LOOPING);  buffer->GetCurrentPosition(nullptr, &end);
//   buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0);  ...  buffer->Unlock(p1, n1, p2, n2);

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/windows/DSound.h"
#include "platform/dsound/AlsaCapture.h"
#include "platform/dsound/CaptureRing.h"
#include "platform/dsound/RefCounted.h"

class CaptureThread;

class CaptureBuffer final : public RefCounted<IDirectSoundCaptureBuffer> {
public:
  static constexpr std::chrono::milliseconds StopWait{50};

  // bytes is a whole number of frames of blockAlign bytes.
  CaptureBuffer(std::string device, const PcmFormat& format, uint32_t blockAlign, uint32_t bytes);

  // False when the ring could not be allocated.
  bool HasRing() const noexcept { return FRing->Data() != nullptr; }

  HRESULT GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) override;
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** audioPtr1, uint32_t* audioBytes1,
               void** audioPtr2, uint32_t* audioBytes2, uint32_t flags) override;
  HRESULT Start(uint32_t flags) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audioPtr1, uint32_t audioBytes1, void* audioPtr2,
                 uint32_t audioBytes2) override;

private:
  ~CaptureBuffer() override;

  const std::string FDevice;
  const PcmFormat FFormat;
  const uint32_t FBlockAlign;
  // Shared with the capture threads, which may outlive the buffer while a
  // device that does not answer keeps them closing it.
  const std::shared_ptr<CaptureRing> FRing;
  std::shared_ptr<CaptureThread> FCapture;
  std::thread FThread;
};
