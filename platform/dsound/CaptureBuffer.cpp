#include "platform/dsound/CaptureBuffer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/dsound/CaptureDevice.h"

CaptureBuffer::CaptureBuffer(CaptureDevice& device, const PaStreamParameters& parameters,
                             double rate, uint32_t blockAlign, uint32_t bytes)
    : FParameters(parameters), FRate(rate), FBlockAlign(blockAlign), FRing(bytes) {
  device.AddRef();
  FDevice = ComPtr<CaptureDevice>::Attach(&device);
}

CaptureBuffer::~CaptureBuffer() { Stop(); }

HRESULT CaptureBuffer::GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) {
  // Every byte the capture thread has published is complete: both positions agree.
  const uint32_t position = FRing.Position();
  if (capturePosition) *capturePosition = position;
  if (readPosition) *readPosition = position;
  return DS_OK;
}

HRESULT CaptureBuffer::Lock(uint32_t offset, uint32_t bytes, void** audioPtr1,
                            uint32_t* audioBytes1, void** audioPtr2, uint32_t* audioBytes2,
                            uint32_t flags) {
  CaptureRing::Piece first, second;
  if (!audioPtr1 || !audioBytes1 || flags != 0 || !FRing.Pieces(offset, bytes, first, second))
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
  return DS_OK;
}

HRESULT CaptureBuffer::Start(uint32_t flags) {
  if (flags != DSCBSTART_LOOPING) return DSERR_INVALIDPARAM;
  if (FStream) return DS_OK;
  // No dither: the meter wants the device's own samples, not added noise.
  if (Pa_OpenStream(&FStream, &FParameters, nullptr, FRate, paFramesPerBufferUnspecified,
                    paDitherOff, nullptr, nullptr) != paNoError) {
    FStream = nullptr;
    return DSERR_NODRIVER;
  }
  if (Pa_StartStream(FStream) != paNoError) {
    Pa_CloseStream(FStream);
    FStream = nullptr;
    return DSERR_GENERIC;
  }
  FStopping.store(false, std::memory_order_relaxed);
  try {
    FPump = std::thread(&CaptureBuffer::Pump, this);
  } catch (const std::system_error&) {
    Pa_CloseStream(FStream);
    FStream = nullptr;
    return DSERR_GENERIC;
  }
  return DS_OK;
}

HRESULT CaptureBuffer::Stop() {
  if (!FStream) return DS_OK;
  FStopping.store(true, std::memory_order_relaxed);
  FPump.join();
  Pa_StopStream(FStream);
  Pa_CloseStream(FStream);
  FStream = nullptr;
  return DS_OK;
}

// The capture thread. PortAudio's callback thread can spin on a sound server
// behind ALSA without ever delivering, so this thread asks how much has
// arrived and reads exactly that into the ring: a read never waits, and a
// device that fails only ever answers "nothing". This thread's own work
// allocates nothing, takes no lock and reports nothing.
void CaptureBuffer::Pump() noexcept {
  constexpr auto Idle = std::chrono::milliseconds(10);
  pthread_setname_np(pthread_self(), "dsound capture");
  while (!FStopping.load(std::memory_order_relaxed)) {
    const long waiting = Pa_GetStreamReadAvailable(FStream);
    const CaptureRing::Piece space = FRing.Space();
    const unsigned long frames = std::min<unsigned long>(waiting > 0 ? waiting : 0,
                                                         space.Bytes / FBlockAlign);
    if (frames == 0) {
      std::this_thread::sleep_for(Idle);
      continue;
    }
    // An overflow still delivers the frames asked for; the lost ones are gone.
    const PaError read = Pa_ReadStream(FStream, space.Data, frames);
    if (read == paNoError || read == paInputOverflowed) {
      FRing.Commit(static_cast<uint32_t>(frames * FBlockAlign));
    } else {
      std::this_thread::sleep_for(Idle);
    }
  }
}
