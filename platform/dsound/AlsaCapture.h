// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One ALSA capture handle, opened non-blocking: reading never waits, and only
// opening and closing can wait on what lies behind ALSA (a sound server that
// does not answer). A device name means what ALSA's configuration says now:
// the process-wide copy is read once, and Debian's points `default` at the
// sound server only if one answered then. The module reads its own copy,
// and reads it again once an opening fails or an open device is lost (a
// server came, went or was replaced). ALSA's own messages are kept off
// stderr once a handle has been opened; the module stays loaded, so its
// quiet handler stays valid.
//
//   AlsaCapture pcm;
//   if (pcm.Open("default", {SND_PCM_FORMAT_S16_LE, 2, 44100}) == 0) {
//     int n = pcm.PollDescriptors(fds, space);  poll(fds, n, timeout);  pcm.HandBackPollEvents(fds, n);
//     long frames = pcm.Read(into, room);   // 0: nothing yet; < 0: device lost
//   }

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct PcmFormat {
  snd_pcm_format_t Format;
  unsigned Channels;
  unsigned Rate;
};

// The ALSA sample format of a PCM record's depth (little-endian, 24 bits
// packed in three bytes, 8 bits unsigned); SND_PCM_FORMAT_UNKNOWN otherwise.
snd_pcm_format_t AlsaFormatOf(uint16_t bits) noexcept;

// ALSA's configuration read from its files now, hooks run, owned; Top() is
// null when it cannot be read.
class AlsaConfig {
public:
  AlsaConfig() noexcept;
  ~AlsaConfig();
  AlsaConfig(const AlsaConfig&) = delete;
  AlsaConfig& operator=(const AlsaConfig&) = delete;
  snd_config_t* Top() const noexcept { return FTop; }

private:
  snd_config_t* FTop = nullptr;
  snd_config_update_t* FUpdate = nullptr;
};

class AlsaCapture {
public:
  AlsaCapture() = default;
  ~AlsaCapture() { Close(); }
  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

  // Opens the device in the format and starts it, waking a poll about every
  // 5 ms. 0, or a negative error code with nothing open.
  int Open(const char* device, const PcmFormat& format) noexcept;
  // Stops and closes; may wait on a sound server that does not answer.
  void Close() noexcept;
  bool IsOpen() const noexcept { return FPcm != nullptr; }

  // Fills at most `space` descriptors to poll for captured frames; their count.
  int PollDescriptors(pollfd* fds, int space) const noexcept;
  // After the poll: hands the descriptors' events back to the handle, as
  // ALSA asks of whoever polls it (its plugins may translate them). What the
  // events say is advisory and not looked at: the non-blocking Read that
  // follows says it for itself (0 when nothing has arrived, below 0 for a
  // lost device).
  void HandBackPollEvents(pollfd* fds, int count) const noexcept;
  // Reads at most `frames` frames, those waiting; 0 when none waits. An
  // overrun is recovered from (the frames it lost are gone); a negative
  // result says the device is lost and must be opened again.
  long Read(void* into, unsigned long frames) noexcept;

  // Opens the device once and sets accepted[i] to whether it can capture
  // formats[i], for each of `count` formats. 0, or a negative error code
  // when it cannot be opened.
  static int Accepts(const char* device, const PcmFormat* formats, std::size_t count,
                     bool* accepted) noexcept;

private:
  snd_pcm_t* FPcm = nullptr;
  // What the handle was opened by, kept as long as it is open.
  std::shared_ptr<const AlsaConfig> FConfig;
};
