// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/CaptureBuffer.h"

#include <system_error>
#include <utility>

#include "platform/dsound/CaptureThread.h"

CaptureBuffer::CaptureBuffer(std::string device, const PcmFormat& format, uint32_t blockAlign,
                             uint32_t bytes)
    : FDevice(std::move(device)),
      FFormat(format),
      FBlockAlign(blockAlign),
      FRing(std::make_shared<CaptureRing>(bytes)) {}

CaptureBuffer::~CaptureBuffer() { Stop(); }

HRESULT CaptureBuffer::GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) {
  // Every byte the capture thread has published is complete: both positions agree.
  const uint32_t position = FRing->Position();
  if (capturePosition) *capturePosition = position;
  if (readPosition) *readPosition = position;
  return DS_OK;
}

HRESULT CaptureBuffer::Lock(uint32_t offset, uint32_t bytes, void** audioPtr1,
                            uint32_t* audioBytes1, void** audioPtr2, uint32_t* audioBytes2,
                            uint32_t flags) {
  CaptureRing::Piece first, second;
  if (!audioPtr1 || !audioBytes1 || flags != 0 || !FRing->Pieces(offset, bytes, first, second))
    return DSERR_INVALIDPARAM;
  *audioPtr1 = first.Data;
  *audioBytes1 = first.Bytes;
  // A caller that takes no second piece gets the range up to the ring's end.
  if (audioPtr2 && audioBytes2) {
    *audioPtr2 = second.Data;
    *audioBytes2 = second.Bytes;
  }
  return DS_OK;
}

HRESULT CaptureBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
  // The ring stays mapped: a lock hands out its own memory and pins nothing.
  FRing->EndRead();
  return DS_OK;
}

// The device opens on the capture thread: a sound server that is slow or
// does not answer delays the first frames, never the caller.
HRESULT CaptureBuffer::Start(uint32_t flags) {
  if (flags != DSCBSTART_LOOPING) return DSERR_INVALIDPARAM;
  if (FCapture) return DS_OK;
  try {
    auto capture = std::make_shared<CaptureThread>(FDevice, FFormat, FBlockAlign, FRing);
    if (!capture->Usable()) return DSERR_GENERIC;
    FThread = std::thread(&CaptureThread::Run, capture);
    FCapture = std::move(capture);
    return DS_OK;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return DSERR_GENERIC;
  }
}

HRESULT CaptureBuffer::Stop() {
  if (!FCapture) return DS_OK;
  // A thread still closing the device holds its own share of the ring.
  if (std::exchange(FCapture, nullptr)->Stop(StopWait)) {
    FThread.join();
  } else {
    FThread.detach();
  }
  return DS_OK;
}
