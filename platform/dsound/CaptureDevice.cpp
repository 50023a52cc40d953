// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/CaptureDevice.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/dsound/CaptureBuffer.h"
#include "platform/dsound/CaptureInputs.h"

namespace {

// The largest ring a caller may ask for, as on the original platform.
constexpr uint32_t MaxRingBytes = 0x0FFFFFFF;

// A PCM record whose derived fields agree with its channels, rate and depth.
bool IsConsistentPcm(const WAVEFORMATEX& f) {
  const uint64_t block = uint64_t{f.nChannels} * (f.wBitsPerSample / 8);
  return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels > 0 && f.nSamplesPerSec > 0 &&
         AlsaFormatOf(f.wBitsPerSample) != SND_PCM_FORMAT_UNKNOWN && f.nBlockAlign == block &&
         f.nAvgBytesPerSec == block * f.nSamplesPerSec;
}

// Index of a format in the probe's order, or ProbedFormatCount when it is
// not probed.
std::size_t IndexOf(uint32_t rate, uint16_t bits, uint16_t channels) {
  const auto r = std::find(ProbedRates.begin(), ProbedRates.end(), rate);
  const auto d = std::find(ProbedDepths.begin(), ProbedDepths.end(), bits);
  const auto c = std::find(ProbedChannels.begin(), ProbedChannels.end(), channels);
  if (r == ProbedRates.end() || d == ProbedDepths.end() || c == ProbedChannels.end()) return ProbedFormatCount;
  return (std::size_t(r - ProbedRates.begin()) * ProbedDepths.size() + std::size_t(d - ProbedDepths.begin())) *
             ProbedChannels.size() +
         std::size_t(c - ProbedChannels.begin());
}

// One question to the device, shared by whoever asked and the thread asking.
struct Probe {
  const std::chrono::steady_clock::time_point Asked = std::chrono::steady_clock::now();
  std::mutex Lock;
  std::condition_variable Answered;
  bool Done = false;
  int Result = 0;
  CaptureDevice::AcceptedFormats Accepted{};
};

// The question still open, if any: a device that does not answer is not
// asked again until it has.
std::mutex PendingLock;
std::weak_ptr<Probe> Pending;

// The probe's own thread: opens the device once, records which probed
// formats it can capture, and wakes whoever waits for the answer.
void ProbeDevice(const std::shared_ptr<Probe>& probe, const std::string& name) noexcept {
  PcmFormat formats[ProbedFormatCount];
  for (uint32_t rate : ProbedRates)
    for (uint16_t bits : ProbedDepths)
      for (uint16_t channels : ProbedChannels)
        formats[IndexOf(rate, bits, channels)] = {AlsaFormatOf(bits), channels, rate};
  CaptureDevice::AcceptedFormats accepted{};
  const int result = AlsaCapture::Accepts(name.c_str(), formats, accepted.size(), accepted.data());
  std::lock_guard lock(probe->Lock);
  probe->Result = result;
  probe->Accepted = accepted;
  probe->Done = true;
  probe->Answered.notify_all();
}

// CPU time the process has used so far.
std::chrono::nanoseconds ProcessCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

// Reading ALSA's configuration, loading its plugins and the sound server's
// client library setting up its own thread is work done in this process, and
// takes longer on a busy machine: the wait goes on while the process works.
// What it does not outlast is the process idle, waiting on the device, for
// ProbeWait. A question still open from an earlier Open is waited for in the
// same way while it is younger than ProbeLimit, and not at all after that.
HRESULT CaptureDevice::Open(const char* name, CaptureDevice** device) {
  using Clock = std::chrono::steady_clock;
  *device = nullptr;
  std::shared_ptr<Probe> probe;
  {
    std::lock_guard lock(PendingLock);
    probe = Pending.lock();
    if (probe) {
      std::lock_guard answered(probe->Lock);
      if (probe->Done) probe.reset();
      else if (Clock::now() - probe->Asked >= ProbeLimit) return DSERR_NODRIVER;
    }
    if (!probe) {
      probe = std::make_shared<Probe>();
      try {
        std::thread(ProbeDevice, probe, std::string(name)).detach();
      } catch (const std::system_error&) {
        return DSERR_NODRIVER;
      }
      Pending = probe;
    }
  }
  const auto limit = probe->Asked + ProbeLimit;
  auto idleSince = Clock::now();
  auto worked = ProcessCpuTime();
  std::unique_lock lock(probe->Lock);
  while (!probe->Answered.wait_for(lock, ProbeStep, [&] { return probe->Done; })) {
    const auto now = Clock::now();
    const auto cpu = ProcessCpuTime();
    // Half a millisecond of CPU in a step is work, not a thread looking up.
    if (cpu - worked >= std::chrono::microseconds(500)) idleSince = now;
    worked = cpu;
    if (now - idleSince >= ProbeWait || now >= limit) return DSERR_NODRIVER;
  }
  if (probe->Result < 0) return DSERR_NODRIVER;
  *device = new CaptureDevice(name, probe->Accepted);
  return DS_OK;
}

bool CaptureDevice::Accepts(const WAVEFORMATEX& format) const noexcept {
  const std::size_t i = IndexOf(format.nSamplesPerSec, format.wBitsPerSample, format.nChannels);
  return i < ProbedFormatCount && FAccepted[i];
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
  if (!Accepts(format)) return DSERR_BADFORMAT;
  try {
    const PcmFormat pcm{AlsaFormatOf(format.wBitsPerSample), format.nChannels, format.nSamplesPerSec};
    auto* made = new CaptureBuffer(FName, pcm, format.nBlockAlign, bytes);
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

extern "C" __attribute__((visibility("default"))) HRESULT DirectSoundCaptureCreate(
    const GUID* deviceGuid, IDirectSoundCapture** device, IUnknown* outer) {
  if (!device) return DSERR_INVALIDPARAM;
  *device = nullptr;
  if (outer) return DSERR_INVALIDPARAM;
  try {
    const std::string name = deviceGuid ? FindCaptureInput(*deviceGuid) : "default";
    if (name.empty()) return DSERR_NODRIVER;
    CaptureDevice* opened;
    const HRESULT result = CaptureDevice::Open(name.c_str(), &opened);
    *device = opened;
    return result;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
}
