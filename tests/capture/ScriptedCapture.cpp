// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted capture module: see ScriptedCapture.h.
#include "tests/capture/ScriptedCapture.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// The one script of the module. The device and its buffers read their orders from it and record
// their calls in it, and the tests reach the same object through CaptureScript().
TCaptureScript TheScript;

class TScriptedBuffer final : public IDirectSoundCaptureBuffer {
public:
  TScriptedBuffer() { ++TheScript.LiveBuffers; }
  uint32_t AddRef() override { return ++FReferences; }
  uint32_t Release() override {
    // Kept in a local variable, because the object is gone by the time the count is returned.
    uint32_t left = --FReferences;
    if (left == 0) {
      --TheScript.LiveBuffers;
      delete this;
    }
    return left;
  }
  HRESULT GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) override {
    ++TheScript.PositionCalls;
    // A failing call is counted but uses up no position.
    if (TheScript.PositionResult != DS_OK) return TheScript.PositionResult;
    // Positions must not be empty here. With {100, 250} the calls give 100, 250, 250 and so on.
    uint32_t p = TheScript.Positions.front();
    if (TheScript.Positions.size() > 1) TheScript.Positions.pop_front();
    if (capturePosition) *capturePosition = p;
    if (readPosition) *readPosition = p;
    return DS_OK;
  }
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** audioPtr1, uint32_t* audioBytes1, void** audioPtr2,
               uint32_t* audioBytes2, uint32_t) override {
    ++TheScript.LockCalls;
    if (TheScript.LockResult != DS_OK) return TheScript.LockResult;
    auto size = static_cast<uint32_t>(TheScript.Ring.size());
    if (offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    // Splits the request at the end of the ring: 800 bytes from offset 176200 of 176400 give a
    // piece of 200 and one of 600 from the start. A request that fits has a null second piece of 0
    // bytes.
    uint32_t first = std::min(bytes, size - offset);
    *audioPtr1 = TheScript.Ring.data() + offset;
    *audioBytes1 = first;
    *audioPtr2 = first < bytes ? TheScript.Ring.data() : nullptr;
    *audioBytes2 = bytes - first;
    return DS_OK;
  }
  HRESULT Start(uint32_t flags) override {
    ++TheScript.StartCalls;
    TheScript.StartFlags = flags;
    return DS_OK;
  }
  HRESULT Stop() override {
    ++TheScript.StopCalls;
    // Lets a test check which thread ended capture.
    TheScript.StopThread = pthread_self();
    return DS_OK;
  }
  HRESULT Unlock(void*, uint32_t, void*, uint32_t) override {
    ++TheScript.UnlockCalls;
    return DS_OK;
  }

private:
  // Private, so that buffers end through Release alone.
  ~TScriptedBuffer() = default;
  // The creator holds the first reference.
  uint32_t FReferences = 1;
};

class TScriptedDevice final : public IDirectSoundCapture {
public:
  TScriptedDevice() { ++TheScript.LiveDevices; }
  uint32_t AddRef() override { return ++FReferences; }
  uint32_t Release() override {
    uint32_t left = --FReferences;
    if (left == 0) {
      --TheScript.LiveDevices;
      delete this;
    }
    return left;
  }
  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                              IUnknown*) override {
    // Recorded before the decision, so refused requests are listed too. The copy keeps just the
    // pointer to the format, which is why the format's values are stored separately.
    TheScript.Requests.push_back(*desc);
    const WAVEFORMATEX& f = *desc->lpwfxFormat;
    TScriptedFormat asked{f.nSamplesPerSec, f.wBitsPerSample, f.nChannels};
    TheScript.RequestFormats.push_back(asked);
    bool accepted = TheScript.AcceptAll || std::find(TheScript.Accepted.begin(), TheScript.Accepted.end(),
                                                     asked) != TheScript.Accepted.end();
    if (TheScript.RefuseBuffers || !accepted) {
      *buffer = nullptr;
      return DSERR_BADFORMAT;
    }
    // Each accepted buffer starts the shared ring afresh with zeros, so pointers from an earlier
    // Lock no longer hold.
    TheScript.Ring.assign(desc->dwBufferBytes, 0);
    *buffer = new TScriptedBuffer;
    return DS_OK;
  }

private:
  ~TScriptedDevice() = default;
  uint32_t FReferences = 1;
};

}  // namespace

// Exported under its plain C name, so that a lookup by name finds it.
extern "C" __attribute__((visibility("default"))) TCaptureScript* CaptureScript() { return &TheScript; }

extern "C" __attribute__((visibility("default"))) HRESULT DirectSoundCaptureCreate(const GUID*,
                                                                                  IDirectSoundCapture** device,
                                                                                  IUnknown*) {
  // Comes before the scripted result, so CreateRaises wins over CreateResult.
  if (TheScript.CreateRaises) throw std::runtime_error("scripted failure inside the entry point");
  if (TheScript.CreateResult != DS_OK) return TheScript.CreateResult;
  *device = new TScriptedDevice;
  return DS_OK;
}
