// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/CaptureThread.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

#include "platform/dsound/CaptureInputs.h"
#include "platform/dsound/PulseSources.h"

namespace {

using Clock = std::chrono::steady_clock;

// The wake-up descriptor and the device's own (one, two for some plugins).
constexpr int MaxDescriptors = 8;

int Milliseconds(std::chrono::milliseconds d) { return static_cast<int>(d.count()); }

// Held by the capture thread that opens or closes a device: a sound server
// that does not answer holds one thread, not one more at each start.
std::mutex SoundSystemTurn;

}  // namespace

CaptureThread::CaptureThread(std::string device, const PcmFormat& format, uint32_t blockAlign,
                             std::shared_ptr<CaptureRing> ring)
    : FDevice(std::move(device)),
      FFormat(format),
      FBlockAlign(blockAlign),
      FRing(std::move(ring)),
      FWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      FSource(PulseSourceOf(FDevice)) {}

bool CaptureThread::SourceGone() const noexcept { return !FSource.empty() && PulseSourceGone(FSource); }

CaptureThread::~CaptureThread() {
  if (FWake >= 0) close(FWake);
}

void CaptureThread::Run() noexcept {
  pthread_setname_np(pthread_self(), "dsound capture");
  AlsaCapture pcm;
  auto lastFrames = Clock::now();
  while (!FStopping.load()) {
    if (!pcm.IsOpen()) {
      if (SourceGone()) {
        Nap(RetryInterval);
        continue;
      }
      std::unique_lock turn(SoundSystemTurn, std::try_to_lock);
      if (!turn) {
        Nap(TurnWait);  // another thread waits on the sound system
        continue;
      }
      if (pcm.Open(FDevice.c_str(), FFormat) < 0) {
        turn.unlock();
        Nap(RetryInterval);
        continue;
      }
      lastFrames = Clock::now();
    }
    pollfd fds[MaxDescriptors];
    fds[0] = {FWake, POLLIN, 0};
    const int count = pcm.PollDescriptors(fds + 1, MaxDescriptors - 1);
    poll(fds, static_cast<nfds_t>(count + 1), Milliseconds(StallLimit));
    pcm.HandBackPollEvents(fds + 1, count);
    const long frames = Pump(pcm);
    const auto now = Clock::now();
    if (frames > 0) {
      lastFrames = now;
    }
    if (frames < 0 || now - lastFrames >= StallLimit) {
      Close(pcm);  // opened again on the next turn
    }
  }
  Close(pcm);
  std::lock_guard lock(FEndLock);
  FEnded = true;
  FEndChanged.notify_all();
}

long CaptureThread::Pump(AlsaCapture& pcm) noexcept {
  std::lock_guard lock(FWriting);
  long total = 0;
  while (!FStopping.load()) {
    const CaptureRing::Piece space = FRing->Space();
    const unsigned long room = space.Bytes / FBlockAlign;
    const long frames = pcm.Read(space.Data, room);
    if (frames < 0) return frames;
    // Read from the source the server moved capture to: not the input's.
    if (SourceGone()) return -ENODEV;
    if (frames == 0) break;
    FRing->Commit(static_cast<uint32_t>(frames) * FBlockAlign);
    total += frames;
    // A read that left room took all that had arrived; one that filled the
    // space up to the ring's end goes on at its start.
    if (static_cast<unsigned long>(frames) < room) break;
  }
  return total;
}

void CaptureThread::Close(AlsaCapture& pcm) noexcept {
  if (!pcm.IsOpen()) return;
  std::lock_guard turn(SoundSystemTurn);
  pcm.Close();
}

void CaptureThread::Nap(std::chrono::milliseconds time) noexcept {
  pollfd wake{FWake, POLLIN, 0};
  poll(&wake, 1, Milliseconds(time));
}

void CaptureThread::Wake() noexcept {
  const uint64_t one = 1;
  (void)!write(FWake, &one, sizeof one);
}

bool CaptureThread::Stop(std::chrono::milliseconds wait) noexcept {
  {
    std::lock_guard lock(FWriting);
    FStopping.store(true);
  }
  Wake();
  std::unique_lock lock(FEndLock);
  return FEndChanged.wait_for(lock, wait, [this] { return FEnded; });
}
