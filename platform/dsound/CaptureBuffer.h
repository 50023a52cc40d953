#pragma once
// A capture buffer: the ring it owns and, between Start and Stop, a PortAudio
// input stream with a thread of its own that moves every captured frame
// straight into the ring. The read position is where that thread last stopped
// writing; when the device fails or goes away nothing more arrives and the
// position stays, while the thread keeps asking without ever blocking, so Stop
// always returns. Holds a reference to its device, so PortAudio outlives every
// buffer.
//
//   buffer->Start(DSCBSTART_LOOPING);  buffer->GetCurrentPosition(nullptr, &end);
//   buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0);  ...  buffer->Unlock(p1, n1, p2, n2);

#include <portaudio.h>

#include <atomic>
#include <thread>

#include "capture/DirectX.h"
#include "platform/dsound/CaptureRing.h"
#include "platform/dsound/RefCounted.h"
#include "platform/windows/ComPtr.h"

class CaptureDevice;

class CaptureBuffer final : public RefCounted<IDirectSoundCaptureBuffer> {
public:
  // bytes is a whole number of frames of blockAlign bytes.
  CaptureBuffer(CaptureDevice& device, const PaStreamParameters& parameters, double rate,
                uint32_t blockAlign, uint32_t bytes);

  // False when the ring could not be allocated.
  bool HasRing() const noexcept { return FRing.Data() != nullptr; }

  HRESULT GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) override;
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** audioPtr1, uint32_t* audioBytes1,
               void** audioPtr2, uint32_t* audioBytes2, uint32_t flags) override;
  HRESULT Start(uint32_t flags) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audioPtr1, uint32_t audioBytes1, void* audioPtr2,
                 uint32_t audioBytes2) override;

private:
  ~CaptureBuffer() override;

  void Pump() noexcept;

  ComPtr<CaptureDevice> FDevice;
  PaStreamParameters FParameters;
  double FRate;
  uint32_t FBlockAlign;
  CaptureRing FRing;
  PaStream* FStream = nullptr;
  std::thread FPump;
  std::atomic<bool> FStopping{false};
};
