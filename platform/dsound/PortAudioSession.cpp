#include "platform/dsound/PortAudioSession.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <mutex>

namespace {

std::mutex Guard;
int Sessions = 0;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

using TJackReport = void (*)(const char*);
using TSetJackReport = void (*)(TJackReport);

// PortAudio may be built with a JACK client; its library is then already
// loaded, and its reporters are set through it without linking it here.
void SetJackReports(TJackReport report) {
  void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!jack) return;
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<TSetJackReport>(dlsym(jack, name))) set(report);
  }
  dlclose(jack);
}

// The reporters point into this module: they are put back before the module
// can be unloaded, a null pointer restoring each library's own.
void Silence(bool on) {
  snd_lib_error_set_handler(on ? QuietAlsa : nullptr);
  SetJackReports(on ? QuietJack : nullptr);
}

}  // namespace

PortAudioSession::PortAudioSession() {
  std::lock_guard lock(Guard);
  if (Sessions == 0) Silence(true);
  FOk = Pa_Initialize() == paNoError;
  if (FOk) {
    ++Sessions;
  } else if (Sessions == 0) {
    Silence(false);
  }
}

PortAudioSession::~PortAudioSession() {
  if (!FOk) return;
  std::lock_guard lock(Guard);
  Pa_Terminate();
  if (--Sessions == 0) Silence(false);
}
