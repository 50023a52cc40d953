#pragma once
// The capture object over one ALSA capture device, the default one unless
// an identifier from the module's list names another. Opening it asks the
// device once which of the formats a stream probes it can capture (rates
// 8000 to 96000 Hz, 8 to 32 bits, mono and stereo); buffer requests are then
// answered from that, exactly when the device can capture the format, with
// no further question to the device.
//
// Asking can wait on a sound server that does not answer: it runs on a
// thread of its own, and Open gives up once the process has been idle for
// ProbeWait, waiting on the device (ProbeLimit in all, however busy the
// machine). A device that has not answered by then counts as absent; later
// Opens wait for that same question, and once it is older than ProbeLimit
// they do not wait at all.
//
//   CaptureDevice* device;  if (CaptureDevice::Open("default", &device) == DS_OK) ...

#include <array>
#include <chrono>
#include <string>

#include "capture/DirectX.h"
#include "platform/dsound/AlsaCapture.h"
#include "platform/dsound/RefCounted.h"

class CaptureDevice final : public RefCounted<IDirectSoundCapture> {
public:
  static constexpr std::chrono::milliseconds ProbeWait{60};
  static constexpr std::chrono::milliseconds ProbeStep{5};
  static constexpr std::chrono::milliseconds ProbeLimit{1000};
  static constexpr std::array<uint32_t, 7> Rates{8000, 11025, 22050, 33075, 44100, 48000, 96000};
  static constexpr std::array<uint16_t, 4> Depths{8, 16, 24, 32};
  static constexpr uint16_t MaxChannels = 2;
  static constexpr std::size_t FormatCount = Rates.size() * Depths.size() * MaxChannels;
  using Answers = std::array<bool, FormatCount>;

  // DS_OK and a device holding one reference, or DSERR_NODRIVER when the
  // device cannot be opened or does not answer in time.
  static HRESULT Open(const char* name, CaptureDevice** device);

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                              IUnknown* outer) override;

private:
  CaptureDevice(std::string name, const Answers& answers) : FName(std::move(name)), FAccepted(answers) {}

  bool Accepts(const WAVEFORMATEX& format) const noexcept;

  const std::string FName;
  const Answers FAccepted;
};
