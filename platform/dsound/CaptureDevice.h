// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture object over one ALSA capture device, the default one unless
// an identifier from the module's list names another. Opening it asks the
// device once which of the formats a stream probes (ProbedRates, ProbedDepths
// and ProbedChannels of platform/windows/DSound.h) it can capture; buffer
// requests are then answered from that, exactly when the device can capture
// the format, with no further question to the device.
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

#include "platform/windows/DSound.h"
#include "platform/dsound/AlsaCapture.h"
#include "platform/dsound/RefCounted.h"

class CaptureDevice final : public RefCounted<IDirectSoundCapture> {
public:
  static constexpr std::chrono::milliseconds ProbeWait{60};
  static constexpr std::chrono::milliseconds ProbeStep{5};
  static constexpr std::chrono::milliseconds ProbeLimit{1000};
  // For each probed format, in the order of the probe: can the device capture it?
  using AcceptedFormats = std::array<bool, ProbedFormatCount>;

  // DS_OK and a device holding one reference, or DSERR_NODRIVER when the
  // device cannot be opened or does not answer in time.
  static HRESULT Open(const char* name, CaptureDevice** device);

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                              IUnknown* outer) override;

private:
  CaptureDevice(std::string name, const AcceptedFormats& accepted) : FName(std::move(name)), FAccepted(accepted) {}

  bool Accepts(const WAVEFORMATEX& format) const noexcept;

  const std::string FName;
  const AcceptedFormats FAccepted;
};
