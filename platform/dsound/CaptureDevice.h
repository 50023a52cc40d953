#pragma once
// The capture object over one PortAudio input device, the default one unless
// an identifier from the module's list names another. It keeps
// PortAudio initialised for as long as it or any buffer it made lives, and
// answers a buffer request exactly when the device can capture the format.
//
//   CaptureDevice* device;  if (CaptureDevice::Open(&device) == DS_OK) ...

#include <portaudio.h>

#include <vector>

#include "capture/DirectX.h"
#include "platform/dsound/PortAudioSession.h"
#include "platform/dsound/RefCounted.h"

class CaptureDevice final : public RefCounted<IDirectSoundCapture> {
public:
  // DS_OK and a device holding one reference, or DSERR_NODRIVER when PortAudio
  // cannot start or has no such input device (the default one for a null guid).
  static HRESULT Open(const GUID* guid, CaptureDevice** device);

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                              IUnknown* outer) override;

private:
  explicit CaptureDevice(const GUID* guid);

  bool Accepts(const PaStreamParameters& parameters, double rate);

  struct Answer {
    double Rate;
    int Channels;
    bool Accepted;
  };

  PortAudioSession FSession;
  PaDeviceIndex FInput = paNoDevice;
  double FLatency = 0;
  int FMaxChannels = 0;
  std::vector<Answer> FAnswers;
};
