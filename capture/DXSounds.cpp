// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DXSounds.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "capture/DXClass.h"
#include "capture/DXConsts.h"
#include "platform/classes/ErrorReport.h"
#include "platform/classes/Format.h"
#include "platform/windows/MulDiv.h"

HRESULT CreateCaptureDevice(const GUID* DeviceGuid, IDirectSoundCapture** Device, IUnknown* Outer) {
  *Device = nullptr;
  return CallDirectSound<TDirectSoundCaptureCreate>("DirectSoundCaptureCreate", DeviceGuid, Device, Outer);
}

TSoundCaptureStream::TSoundCaptureStream(const GUID* DeviceGuid)
    : FFormats(std::make_unique<TSoundCaptureFormats>()) {
  FBufferMilliseconds = 1000;
  // A device reported created but not handed out cannot be used either.
  if (CreateCaptureDevice(DeviceGuid, FCaptureDevice.Put(), nullptr) != DS_OK || !FCaptureDevice) {
    throw ESoundCaptureStreamError(Format(SCannotInitialized, SDirectSoundCapture));
  }
  ProbeFormats();
}

TSoundCaptureStream::~TSoundCaptureStream() {
  EndCapture();
  FFormats.reset();
  ResizeFormatRecord(0);
  FCaptureDevice.Clear();
}

void TSoundCaptureStream::ProbeFormats() {
  for (uint32_t rate : ProbedRates) {
    for (uint16_t bits : ProbedDepths) {
      for (uint16_t channels : ProbedChannels) {
        WAVEFORMATEX format;
        FillPcmFormat(format, rate, bits, channels);
        DSCBUFFERDESC desc{DSCBUFFERDESC_SIZE, 0, format.nAvgBytesPerSec, 0, &format};
        ComPtr<IDirectSoundCaptureBuffer> probe;
        if (FCaptureDevice->CreateCaptureBuffer(&desc, probe.Put(), nullptr) != DS_OK || !probe) continue;
        probe.Clear();
        TSoundCaptureFormat* item = FFormats->Add();
        item->SetSampleRate(static_cast<int32_t>(format.nSamplesPerSec));
        item->SetSampleBits(format.wBitsPerSample);
        item->SetChannelCount(format.nChannels);
      }
    }
  }
}

void TSoundCaptureStream::SetOnBlockReady(TSoundCaptureBlockEvent Handler) {
  if (Handler == FOnBlockReady) return;
  FOnBlockReady = Handler;
  if (!FRunning) return;
  // Running capture goes on; only whether a thread polls for the handler changes.
  if (FOnBlockReady && FPoller == nullptr) {
    StartPoller();
  } else if (!FOnBlockReady && FPoller != nullptr) {
    EndPoller();
  }
}

void TSoundCaptureStream::StartPoller() {
  FPoller = new TSoundCaptureStreamNotify(this);
  FPoller->Resume();
}

void TSoundCaptureStream::EndPoller() {
  TSoundCaptureStreamNotify* poller = std::exchange(FPoller, nullptr);
  // From inside its own poll the thread cannot be waited for: it waits for
  // this very call to return.
  if (poller->FPolling) {
    poller->EndUnwaited();
  } else {
    delete poller;
  }
}

void TSoundCaptureStream::BeginCapture() {
  // Repeated in case a block handler served during the end began capture.
  while (FRunning) EndCapture();
  FRunning = true;
  ++FBeginCount;
  try {
    TSoundCaptureFormat* format = FFormats->Items(FFormatIndex);
    ResizeFormatRecord(sizeof(WAVEFORMATEX));
    WAVEFORMATEX* record = FormatRecord();
    FillPcmFormat(*record, static_cast<uint32_t>(format->SampleRate()),
                  static_cast<uint16_t>(format->SampleBits()), static_cast<uint16_t>(format->ChannelCount()));
    FRingSize = static_cast<uint32_t>(
        std::max(8000, MulDiv(static_cast<int32_t>(record->nAvgBytesPerSec), FBufferMilliseconds, 1000)));
    DSCBUFFERDESC desc{DSCBUFFERDESC_SIZE, 0, FRingSize, 0, record};
    if (FCaptureDevice->CreateCaptureBuffer(&desc, FCaptureBuffer.Put(), nullptr) != DS_OK || !FCaptureBuffer) {
      throw ESoundCaptureStreamError(Format(SCannotMade, SSoundCaptureBuffer));
    }
    FReadOffset = 0;
    FCaptureBuffer->Start(DSCBSTART_LOOPING);
    if (FOnBlockReady) StartPoller();
  } catch (...) {
    EndCapture();
    throw;
  }
}

void TSoundCaptureStream::EndCapture() {
  if (!FRunning) return;
  if (FPoller != nullptr) {
    const uint32_t begun = FBeginCount;
    // Ending the thread serves a poll it has already handed over; its handler
    // may have ended or begun capture itself, which then stands.
    EndPoller();
    if (!FRunning || FBeginCount != begun) return;
  }
  FRunning = false;
  if (FCaptureBuffer) {
    FCaptureBuffer->Stop();
    FCaptureBuffer.Clear();
  }
}

int32_t TSoundCaptureStream::AvailableBytes() {
  if (!FCaptureBuffer) return 0;
  uint32_t capturePosition = 0;
  uint32_t readPosition = 0;
  if (FCaptureBuffer->GetCurrentPosition(&capturePosition, &readPosition) != DS_OK) return 0;
  // A position outside the ring is as unreadable as a failed query.
  if (readPosition >= FRingSize) return 0;
  if (FReadOffset > readPosition) return static_cast<int32_t>(FRingSize - FReadOffset + readPosition);
  return static_cast<int32_t>(readPosition - FReadOffset);
}

int32_t TSoundCaptureStream::ReadData(void* Buffer, int32_t Count) {
  using Clock = std::chrono::steady_clock;
  if (!FRunning) BeginCapture();
  if (Count <= 0) return 0;
  auto* out = static_cast<unsigned char*>(Buffer);
  const uint32_t wanted = static_cast<uint32_t>(Count);
  uint32_t done = 0;
  const auto stallLimit = std::chrono::milliseconds(FBufferMilliseconds);
  const auto begun = Clock::now();
  auto lastProgress = begun;
  while (done < wanted) {
    uint32_t n = std::min(wanted - done, static_cast<uint32_t>(std::max(0, AvailableBytes())));
    if (n > 0) {
      void* piece1 = nullptr;
      void* piece2 = nullptr;
      uint32_t length1 = 0;
      uint32_t length2 = 0;
      if (FCaptureBuffer->Lock(FReadOffset, n, &piece1, &length1, &piece2, &length2, 0) != DS_OK) {
        // The ring cannot be read: the rest of the request is silence.
        WAVEFORMATEX* record = FormatRecord();
        unsigned char silence = record != nullptr && record->wBitsPerSample == 8 ? 128 : 0;
        std::memset(out + done, silence, wanted - done);
        return Count;
      }
      // Never more than was asked for, whatever the ring answers.
      uint32_t copy1 = piece1 ? std::min(length1, n) : 0;
      uint32_t copy2 = piece2 ? std::min(length2, n - copy1) : 0;
      std::memcpy(out + done, piece1, copy1);
      done += copy1;
      if (copy2 > 0) {
        std::memcpy(out + done, piece2, copy2);
        done += copy2;
      }
      FCaptureBuffer->Unlock(piece1, length1, piece2, length2);
      FReadOffset = (FReadOffset + copy1 + copy2) % FRingSize;
      if (copy1 + copy2 > 0) lastProgress = Clock::now();
    }
    if (done < wanted) {
      // A device that stopped delivering (unplugged, server gone) must not
      // hold a reader for ever, and the main thread, which keeps the window
      // drawn and answering, waits for sound still to come only briefly:
      // either gets the sound that came, and a count that says how much.
      const auto now = Clock::now();
      const bool drawing = IsMainThread();
      if (now - lastProgress >= stallLimit) break;
      if (drawing && now - begun >= MainThreadReadWait) break;
      Sleep(drawing ? 10 : 50);
    }
  }
  return static_cast<int32_t>(done);
}

void TSoundCaptureStream::BlockReady() {
  if (FOnBlockReady) FOnBlockReady(this);
}

TSoundCaptureStreamNotify::TSoundCaptureStreamNotify(TSoundCaptureStream* Stream)
    : FCaptureStream(Stream), FStopSignal(CreateEventA(nullptr, false, false, nullptr)) {
  if (FStopSignal == nullptr) throw EOutOfMemory();
  FPollInterval = 20;
  SetFreeOnTerminate(true);
}

TSoundCaptureStreamNotify::~TSoundCaptureStreamNotify() {
  // First of all: a body that ends by itself from here on can no longer free
  // itself under the destructor.
  SetFreeOnTerminate(false);
  if (void (*hook)() = ClaimedHook.load()) hook();
  SetEvent(FStopSignal);
  if (!Suspended()) WaitFor();
  CloseHandle(FStopSignal);
}

void TSoundCaptureStreamNotify::Execute() {
  try {
    while (WaitForSingleObject(FStopSignal, FPollInterval) == WAIT_TIMEOUT) {
      Synchronize(TThreadMethod::Bind(this, &TSoundCaptureStreamNotify::Poll));
    }
  } catch (...) {
    // Polling ends like after a failing handler.
  }
  // The end is handed to the main thread, which alone decides who frees this
  // thread: EndOnMainThread finds the stream still holding it (it ended by
  // itself) or not (the stream is destroying it). A thread told to end
  // unwaited ends unseen.
  if (!FUnwaited) Synchronize(TThreadMethod::Bind(this, &TSoundCaptureStreamNotify::EndOnMainThread));
}

void TSoundCaptureStreamNotify::Poll() {
  FPolling = true;
  // However the poll ends, it no longer runs afterwards.
  struct TClearOnExit {
    bool& Flag;
    ~TClearOnExit() { Flag = false; }
  } clearPolling{FPolling};
  try {
    if (FCaptureStream->AvailableBytes() > 0) FCaptureStream->BlockReady();
  } catch (const std::exception& e) {
    SetEvent(FStopSignal);
    ShowException(e);
  } catch (...) {
    SetEvent(FStopSignal);
    ShowException(EWaveStreamError("Unknown exception in the block handler"));
  }
}

void TSoundCaptureStreamNotify::EndUnwaited() {
  FUnwaited = true;
  SetEvent(FStopSignal);
}

void TSoundCaptureStreamNotify::EndOnMainThread() {
  TSoundCaptureStream* stream = FCaptureStream;
  if (stream->FPoller != this) return;  // the stream is destroying this thread
  stream->FPoller = nullptr;
  if (stream->FOnBlockReady) stream->EndCapture();
}
