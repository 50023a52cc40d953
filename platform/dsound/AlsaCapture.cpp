// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/AlsaCapture.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>

namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

// A dying device makes ALSA's plugins report on stderr by default, and so
// does reading a configuration that names devices this machine lacks.
void Silence() noexcept {
  static std::once_flag silenced;
  std::call_once(silenced, [] { snd_lib_error_set_handler(Quiet); });
}

// ALSA's configuration as last read, shared by every opening until one with
// it fails or a device opened with it is lost; null: read it again.
std::mutex ConfigLock;
std::shared_ptr<const AlsaConfig> Config;

// Reading can wait on a sound server (a hook asks whether one answers):
// never under the lock.
std::shared_ptr<const AlsaConfig> CurrentConfig() noexcept {
  {
    std::lock_guard lock(ConfigLock);
    if (Config) return Config;
  }
  try {
    auto fresh = std::make_shared<const AlsaConfig>();
    if (!fresh->Top()) return nullptr;
    std::lock_guard lock(ConfigLock);
    if (!Config) Config = fresh;
    return fresh;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The world behind ALSA has changed (a server came, went or was replaced):
// the next opening reads the configuration again.
void Outdated(const std::shared_ptr<const AlsaConfig>& config) noexcept {
  std::lock_guard lock(ConfigLock);
  if (Config == config) Config.reset();
}

// Opens the device as the current configuration defines it; a failure
// outdates that configuration.
int OpenQuietly(snd_pcm_t** pcm, const char* device, const std::shared_ptr<const AlsaConfig>& config) noexcept {
  if (!config) return -ENOMEM;
  const int e = snd_pcm_open_lconf(pcm, device, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK, config->Top());
  if (e < 0) Outdated(config);
  return e;
}

// Narrows the device's whole configuration space to the format; false when
// the device cannot capture it.
bool Restrict(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const PcmFormat& format) noexcept {
  return format.Format != SND_PCM_FORMAT_UNKNOWN &&
         snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
         snd_pcm_hw_params_set_format(pcm, params, format.Format) == 0 &&
         snd_pcm_hw_params_set_channels(pcm, params, format.Channels) == 0 &&
         snd_pcm_hw_params_set_rate(pcm, params, format.Rate, 0) == 0;
}

// The capture thread reads about once a period, a quarter of the 20 ms
// between two polls of the stream: each poll then finds about one poll's
// worth of sound, where periods as long as the polls' interval beat with it
// (a poll finding nothing, the next two blocks). The buffer holds 200 ms,
// enough for a thread that is late.
constexpr unsigned PeriodMicroseconds = 5000;
constexpr unsigned BufferMicroseconds = 200000;

int Configure(snd_pcm_t* pcm, const PcmFormat& format) noexcept {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (int e = snd_pcm_hw_params_any(pcm, hw); e < 0) return e;
  if (!Restrict(pcm, hw, format)) return -EINVAL;
  // Wishes only: a device that cannot come near them keeps the sizes ALSA
  // chooses, and the capture thread reads whatever has arrived at each wake.
  unsigned buffer = BufferMicroseconds, period = PeriodMicroseconds;
  (void)snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
  (void)snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr);
  if (int e = snd_pcm_hw_params(pcm, hw); e < 0) return e;
  snd_pcm_uframes_t periodFrames = 0;
  if (int e = snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr); e < 0) return e;
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (int e = snd_pcm_sw_params_current(pcm, sw); e < 0) return e;
  // A poll wakes once a period has arrived, not at every frame.
  if (int e = snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames); e < 0) return e;
  if (int e = snd_pcm_sw_params(pcm, sw); e < 0) return e;
  return snd_pcm_start(pcm);
}

}  // namespace

snd_pcm_format_t AlsaFormatOf(uint16_t bits) noexcept {
  switch (bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

AlsaConfig::AlsaConfig() noexcept {
  // Files, hooks and all, as a process starting now would read them.
  if (snd_config_update_r(&FTop, &FUpdate, nullptr) < 0) FTop = nullptr;
}

AlsaConfig::~AlsaConfig() {
  if (FTop) snd_config_delete(FTop);
  if (FUpdate) snd_config_update_free(FUpdate);
}

int AlsaCapture::Open(const char* device, const PcmFormat& format) noexcept {
  Close();
  Silence();
  auto config = CurrentConfig();
  snd_pcm_t* pcm = nullptr;
  if (int e = OpenQuietly(&pcm, device, config); e < 0) return e;
  if (int e = Configure(pcm, format); e < 0) {
    snd_pcm_close(pcm);
    Outdated(config);
    return e;
  }
  FPcm = pcm;
  FConfig = std::move(config);
  return 0;
}

void AlsaCapture::Close() noexcept {
  if (!FPcm) return;
  snd_pcm_drop(FPcm);
  snd_pcm_close(FPcm);
  FPcm = nullptr;
  FConfig.reset();
}

int AlsaCapture::PollDescriptors(pollfd* fds, int space) const noexcept {
  if (!FPcm || space <= 0) return 0;
  const int count = snd_pcm_poll_descriptors(FPcm, fds, static_cast<unsigned>(space));
  return count > 0 ? count : 0;
}

void AlsaCapture::HandBackPollEvents(pollfd* fds, int count) const noexcept {
  unsigned short events = 0;
  if (FPcm && count > 0)
    (void)snd_pcm_poll_descriptors_revents(FPcm, fds, static_cast<unsigned>(count), &events);
}

long AlsaCapture::Read(void* into, unsigned long frames) noexcept {
  if (!FPcm) return -EBADFD;
  if (frames == 0) return 0;
  const snd_pcm_sframes_t got = snd_pcm_readi(FPcm, into, frames);
  if (got >= 0) return got;
  if (got == -EAGAIN) return 0;
  // An overrun stops the device until it is prepared and started again; a
  // lost sound server fails there too.
  if (got == -EPIPE || got == -ESTRPIPE) {
    if (snd_pcm_prepare(FPcm) == 0 && snd_pcm_start(FPcm) == 0) return 0;
  }
  Outdated(FConfig);
  return got == -EPIPE || got == -ESTRPIPE ? -EIO : got;
}

int AlsaCapture::Accepts(const char* device, const PcmFormat* formats, std::size_t count,
                         bool* accepted) noexcept {
  Silence();
  snd_pcm_t* pcm = nullptr;
  if (int e = OpenQuietly(&pcm, device, CurrentConfig()); e < 0) return e;
  snd_pcm_hw_params_t* all;
  snd_pcm_hw_params_t* one;
  snd_pcm_hw_params_alloca(&all);
  snd_pcm_hw_params_alloca(&one);
  const int e = snd_pcm_hw_params_any(pcm, all);
  for (std::size_t i = 0; i < count; ++i) {
    snd_pcm_hw_params_copy(one, all);
    accepted[i] = e >= 0 && Restrict(pcm, one, formats[i]);
  }
  snd_pcm_close(pcm);
  return e < 0 ? e : 0;
}
