// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thread that keeps one device delivering into a capture ring: it opens
// the device, reads every frame that arrives straight into the ring, and
// when the device is lost (the sound server died) or stalls (nothing for a
// second) closes it and opens it again every half second until it answers.
// A sound server's source that goes away is lost too, and opened again once
// the server lists it again.
// Told to stop, it writes nothing more from that moment on; closing the
// device, which can wait on a sound server that does not answer, is its own
// affair: whoever stops it waits a bounded time, never longer. One capture
// thread at a time opens or closes a device: while one waits on a server
// that does not answer, the others stand aside, and stop at once when told.
//
//   auto capture = std::make_shared<CaptureThread>("default", format, 4, ring);
//   std::thread(&CaptureThread::Run, capture).detach();
//   ...  capture->Stop(std::chrono::milliseconds(80));

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dsound/AlsaCapture.h"
#include "platform/dsound/CaptureRing.h"

class CaptureThread {
public:
  // The device's own buffer gives the stall limit room: a second without a
  // frame is a device that stopped.
  static constexpr std::chrono::milliseconds StallLimit{1000};
  static constexpr std::chrono::milliseconds RetryInterval{500};
  // How often a thread standing aside looks whether its turn has come.
  static constexpr std::chrono::milliseconds TurnWait{20};

  CaptureThread(std::string device, const PcmFormat& format, uint32_t blockAlign,
                std::shared_ptr<CaptureRing> ring);
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // False when the thread's wake-up descriptor could not be made.
  bool Usable() const noexcept { return FWake >= 0; }

  // The thread's body: returns once stopped and the device is closed.
  void Run() noexcept;

  // From any other thread: nothing more is written into the ring once this
  // returns. True when the device was closed and Run returned within `wait`.
  bool Stop(std::chrono::milliseconds wait) noexcept;

private:
  // Reads what has arrived into the ring; frames read, or negative when the
  // device is lost.
  long Pump(AlsaCapture& pcm) noexcept;
  // The sound server's source this device reaches has gone: the server
  // moves what it captured to another source, which is not this input.
  bool SourceGone() const noexcept;
  // Closes the device in its turn, waiting for it.
  static void Close(AlsaCapture& pcm) noexcept;
  // Sleeps for at most `time`, less when told to stop.
  void Nap(std::chrono::milliseconds time) noexcept;
  void Wake() noexcept;

  const std::string FDevice;
  const PcmFormat FFormat;
  const uint32_t FBlockAlign;
  const std::shared_ptr<CaptureRing> FRing;
  const int FWake;  // eventfd that ends a poll early
  const std::string FSource;  // the server's source FDevice reaches, if any
  std::mutex FWriting;  // held while frames go into the ring
  std::atomic<bool> FStopping{false};
  std::mutex FEndLock;
  std::condition_variable FEndChanged;
  bool FEnded = false;
};
