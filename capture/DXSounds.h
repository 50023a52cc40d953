// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound capture through the run-time bound capture module. The stream opens
// the device when created and lists the formats it accepts; BeginCapture runs
// a looping one-second ring in Formats[FormatIndex], and while capture runs
// with a block handler, a notification thread hands a poll to the main thread
// every 20 ms: when captured bytes wait, the handler (OnBlockReady) runs there
// and reads them with Read/ReadData. Everything but the notification thread's
// waiting runs on the main thread, which must serve handed-over calls
// (CheckSynchronize, platform/classes/Thread.h).
//
//   TSoundCaptureStream s(nullptr);              // default device
//   s.SetOnBlockReady(TSoundCaptureBlockEvent::Bind(&owner, &TOwner::Block));
//   s.BeginCapture();  ...  s.EndCapture();
//
// A handler that raises is reported (ShowException) and ends capture until
// the owner begins again. Changing the handler while capture runs keeps the
// capture running: the new handler gets the next blocks; no handler means no
// notification thread. A handler may end or begin capture, or change the
// handler, from inside its own delivery; the thread that delivered it then
// ends once the delivery has returned.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "capture/DirectX.h"
#include "capture/Wave.h"
#include "platform/classes/Collection.h"
#include "platform/classes/Method.h"
#include "platform/classes/Thread.h"
#include "platform/windows/ComPtr.h"

class TSoundCaptureStream;
class TSoundCaptureStreamNotify;

class ESoundCaptureStreamError : public EWaveStreamError {
public:
  using EWaveStreamError::EWaveStreamError;
};

// The capture module's DirectSoundCaptureCreate, bound at run time. Sets
// *Device to nullptr first; raises EDirectXError "Necessary since DirectX 5"
// when the module or its entry point is missing or the call raises.
HRESULT CreateCaptureDevice(const GUID* DeviceGuid, IDirectSoundCapture** Device, IUnknown* Outer);

class TSoundCaptureFormat : public TCollectionItem {
public:
  using TCollectionItem::TCollectionItem;
  int32_t SampleBits() const noexcept { return FSampleBits; }
  void SetSampleBits(int32_t v) noexcept { FSampleBits = v; }
  int32_t ChannelCount() const noexcept { return FChannelCount; }
  void SetChannelCount(int32_t v) noexcept { FChannelCount = v; }
  int32_t SampleRate() const noexcept { return FSampleRate; }
  void SetSampleRate(int32_t v) noexcept { FSampleRate = v; }

private:
  int32_t FSampleBits = 0;
  int32_t FChannelCount = 0;
  int32_t FSampleRate = 0;
};

class TSoundCaptureFormats : public TCollection {
public:
  TSoundCaptureFormat* Add() { return new TSoundCaptureFormat(this); }
  TSoundCaptureFormat* Items(int32_t Index) const {
    return static_cast<TSoundCaptureFormat*>(TCollection::Items(Index));
  }
};

using TSoundCaptureBlockEvent = TMethod<void(TSoundCaptureStream* Sender)>;

class TSoundCaptureStream : public TCustomWaveStream2 {
public:
  // Raises EDirectXError when the module cannot be bound, and
  // ESoundCaptureStreamError "DirectSoundCapture cannot be initialized" when
  // the device cannot be created.
  explicit TSoundCaptureStream(const GUID* DeviceGuid);
  ~TSoundCaptureStream() override;

  // Captured bytes not read yet; 0 when not running or the ring cannot tell.
  int32_t AvailableBytes() override;
  // Copies Count bytes out of the ring, beginning capture first if needed,
  // and returns how many it copied (0 for a negative Count). Waits (50 ms
  // steps) for bytes still to come: on the main thread MainThreadReadWait in
  // all, elsewhere until the ring makes no progress for BufferMilliseconds;
  // then it returns fewer than Count, the bytes that came. When locking
  // fails, the rest is silence and the result Count.
  int32_t ReadData(void* Buffer, int32_t Count) override;
  static constexpr std::chrono::milliseconds MainThreadReadWait{80};
  // Calls OnBlockReady with this stream.
  virtual void BlockReady();

  // Ends running capture, then runs the ring in Formats[FormatIndex]. Raises
  // the list's EListError for an index outside Formats and
  // ESoundCaptureStreamError "Sound Capture Buffer cannot be made".
  void BeginCapture();
  // Ends the notification thread (serving a poll it has handed over; from
  // inside that thread's own delivery it is told to end instead of waited
  // for), stops and releases the ring. Does nothing when not running.
  void EndCapture();

  IDirectSoundCaptureBuffer* CaptureBuffer() const noexcept { return FCaptureBuffer.Get(); }
  int32_t BufferMilliseconds() const noexcept { return FBufferMilliseconds; }
  uint32_t ReadOffset() const noexcept { return FReadOffset; }
  uint32_t RingSize() const noexcept { return FRingSize; }
  IDirectSoundCapture* CaptureDevice() const noexcept { return FCaptureDevice.Get(); }
  // The format of the next BeginCapture.
  int32_t FormatIndex() const noexcept { return FFormatIndex; }
  void SetFormatIndex(int32_t Index) noexcept { FFormatIndex = Index; }
  bool Running() const noexcept { return FRunning; }
  TSoundCaptureStreamNotify* Poller() const noexcept { return FPoller; }
  TSoundCaptureBlockEvent OnBlockReady() const noexcept { return FOnBlockReady; }
  void SetOnBlockReady(TSoundCaptureBlockEvent Handler);
  TSoundCaptureFormats* Formats() const noexcept { return FFormats.get(); }

private:
  friend class TSoundCaptureStreamNotify;
  void ProbeFormats();
  void StartPoller();
  void EndPoller();

  ComPtr<IDirectSoundCaptureBuffer> FCaptureBuffer;
  int32_t FBufferMilliseconds = 1000;
  uint32_t FReadOffset = 0;
  uint32_t FRingSize = 0;
  ComPtr<IDirectSoundCapture> FCaptureDevice;
  int32_t FFormatIndex = 0;
  bool FRunning = false;
  TSoundCaptureStreamNotify* FPoller = nullptr;
  TSoundCaptureBlockEvent FOnBlockReady;
  std::unique_ptr<TSoundCaptureFormats> FFormats;
  // Counts BeginCapture calls: tells EndCapture whether a handler it served
  // while waiting began or ended capture itself.
  uint32_t FBeginCount = 0;
};

// The notification thread of one running capture. It owns its stop event;
// the stream's poller field and the end of capture are only touched on the
// main thread: when the thread ends by itself (a failing handler), it hands
// that over with Synchronize before it frees itself. The stream destroys it,
// or, from inside its poll, ends it unwaited: it then ends and frees itself
// without touching the stream again.
class TSoundCaptureStreamNotify : public TThread {
public:
  explicit TSoundCaptureStreamNotify(TSoundCaptureStream* Stream);
  ~TSoundCaptureStreamNotify() override;

  TSoundCaptureStream* CaptureStream() const noexcept { return FCaptureStream; }
  uint32_t PollInterval() const noexcept { return FPollInterval; }

  // For tests only: run by the destructor once the thread can no longer free
  // itself and before the body is told to end (on the main thread when the
  // stream destroys it), so that a test can make the body end by itself at
  // that moment.
  static inline std::atomic<void (*)()> ClaimedHook{nullptr};

protected:
  void Execute() override;

private:
  friend class TSoundCaptureStream;
  void Poll();
  // The body's last step, on the main thread: a thread the stream still
  // holds ended by itself and takes capture down with it.
  void EndOnMainThread();
  // From inside its own poll: the thread ends and frees itself, waited for
  // by no one.
  void EndUnwaited();

  TSoundCaptureStream* FCaptureStream;
  HANDLE FStopSignal;
  uint32_t FPollInterval = 20;
  // Written on the main thread while the body waits for its poll; the body
  // reads them once the poll has returned.
  bool FPolling = false;   // its poll runs
  bool FUnwaited = false;  // told during its poll to end unwaited
};
