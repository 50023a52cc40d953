#include "platform/dsound/CaptureDevice.h"

#include <new>

#include "platform/dsound/CaptureBuffer.h"
#include "platform/dsound/CaptureInputs.h"

namespace {

// The largest ring a caller may ask for, as on the original platform.
constexpr uint32_t MaxRingBytes = 0x0FFFFFFF;

PaSampleFormat SampleFormatOf(uint16_t bits) {
  switch (bits) {
    case 8: return paUInt8;
    case 16: return paInt16;
    case 24: return paInt24;
    case 32: return paInt32;
    default: return 0;
  }
}

// A PCM record whose derived fields agree with its channels, rate and depth.
bool IsConsistentPcm(const WAVEFORMATEX& f) {
  const uint64_t block = uint64_t{f.nChannels} * (f.wBitsPerSample / 8);
  return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels > 0 && f.nSamplesPerSec > 0 &&
         SampleFormatOf(f.wBitsPerSample) != 0 && f.nBlockAlign == block &&
         f.nAvgBytesPerSec == block * f.nSamplesPerSec;
}

}  // namespace

CaptureDevice::CaptureDevice(const GUID* guid) {
  if (!FSession.Ok()) return;
  FInput = guid ? FindCaptureInput(*guid) : Pa_GetDefaultInputDevice();
  if (FInput == paNoDevice) return;
  const PaDeviceInfo& info = *Pa_GetDeviceInfo(FInput);
  // The capture thread polls every few milliseconds: the device's own buffer
  // must hold several polls' worth, which its low latency (a 10 ms buffer
  // behind the sound server) does not.
  FLatency = info.defaultHighInputLatency;
  FMaxChannels = info.maxInputChannels;
}

HRESULT CaptureDevice::Open(const GUID* guid, CaptureDevice** device) {
  *device = nullptr;
  auto* opened = new CaptureDevice(guid);
  if (opened->FInput == paNoDevice) {
    opened->Release();
    return DSERR_NODRIVER;
  }
  *device = opened;
  return DS_OK;
}

HRESULT CaptureDevice::CreateCaptureBuffer(const DSCBUFFERDESC* desc,
                                           IDirectSoundCaptureBuffer** buffer, IUnknown* outer) {
  if (!buffer) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (outer || !desc || desc->dwSize != DSCBUFFERDESC_SIZE || desc->dwFlags != 0 ||
      desc->dwReserved != 0 || !desc->lpwfxFormat)
    return DSERR_INVALIDPARAM;
  const WAVEFORMATEX& format = *desc->lpwfxFormat;
  if (!IsConsistentPcm(format)) return DSERR_BADFORMAT;
  const uint32_t bytes = desc->dwBufferBytes;
  if (bytes < format.nBlockAlign || bytes % format.nBlockAlign != 0 || bytes > MaxRingBytes)
    return DSERR_INVALIDPARAM;

  const PaStreamParameters parameters{FInput, format.nChannels,
                                      SampleFormatOf(format.wBitsPerSample), FLatency, nullptr};
  const double rate = format.nSamplesPerSec;
  try {
    if (!Accepts(parameters, rate)) return DSERR_BADFORMAT;
    auto* made = new CaptureBuffer(*this, parameters, rate, format.nBlockAlign, bytes);
    if (!made->HasRing()) {
      made->Release();
      return DSERR_OUTOFMEMORY;
    }
    *buffer = made;
    return DS_OK;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
}

// Each question opens the device once (a round trip to the sound server
// behind ALSA, some milliseconds). PortAudio converts between all of its
// integer sample formats on every host, so the answer rests on the rate and
// the channel count alone: asking once per pair keeps the 56-format probe of
// a new stream to 14 opens.
bool CaptureDevice::Accepts(const PaStreamParameters& parameters, double rate) {
  // PortAudio would refuse too, but with a line on stderr.
  if (parameters.channelCount > FMaxChannels) return false;
  for (const Answer& a : FAnswers) {
    if (a.Rate == rate && a.Channels == parameters.channelCount) return a.Accepted;
  }
  const bool accepted = Pa_IsFormatSupported(&parameters, nullptr, rate) == paFormatIsSupported;
  FAnswers.push_back({rate, parameters.channelCount, accepted});
  return accepted;
}

extern "C" __attribute__((visibility("default"))) HRESULT DirectSoundCaptureCreate(
    const GUID* deviceGuid, IDirectSoundCapture** device, IUnknown* outer) {
  if (!device) return DSERR_INVALIDPARAM;
  *device = nullptr;
  if (outer) return DSERR_INVALIDPARAM;
  try {
    CaptureDevice* opened;
    const HRESULT result = CaptureDevice::Open(deviceGuid, &opened);
    *device = opened;
    return result;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
}
