#include "platform/dsound/CaptureInputs.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/dsound/PortAudioSession.h"

namespace {

uint64_t Fnv1a(const std::string& text, uint64_t hash) {
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

// Two differently seeded hashes of the host API, the name and, for a name
// met again, how often it came before.
GUID GuidOf(const std::string& key) {
  const uint64_t high = Fnv1a(key, 0xcbf29ce484222325u);
  const uint64_t low = Fnv1a(key, 0x84222325cbf29ce4u);
  GUID guid{static_cast<uint32_t>(high >> 32), static_cast<uint16_t>(high >> 16),
            static_cast<uint16_t>(high), {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  return guid;
}

bool SameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

const char* HostApiName(const PaDeviceInfo& info) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info.hostApi);
  return api ? api->name : "";
}

// Calls Visit(index, info, guid) for each capturing device in PortAudio's
// order until it returns false.
template <class F>
void ForEachInput(F&& Visit) {
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels <= 0) continue;
    std::string key = std::string(HostApiName(*info)) + '\0' + info->name;
    for (PaDeviceIndex j = 0; j < i; ++j) {
      const PaDeviceInfo* earlier = Pa_GetDeviceInfo(j);
      if (earlier && earlier->hostApi == info->hostApi && std::strcmp(earlier->name, info->name) == 0)
        key += '\0';
    }
    if (!Visit(i, *info, GuidOf(key))) return;
  }
}

}  // namespace

PaDeviceIndex FindCaptureInput(const GUID& Guid) {
  PaDeviceIndex found = paNoDevice;
  ForEachInput([&](PaDeviceIndex index, const PaDeviceInfo&, const GUID& guid) {
    if (SameGuid(guid, Guid)) found = index;
    return found == paNoDevice;
  });
  return found;
}

// First the default input without an identifier, then every input with its
// own, the default among them.
extern "C" __attribute__((visibility("default"))) HRESULT DirectSoundCaptureEnumerateA(
    LPDSENUMCALLBACKA Callback, void* Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  PortAudioSession session;
  if (!session.Ok()) return DS_OK;
  try {
    const PaDeviceIndex byDefault = Pa_GetDefaultInputDevice();
    if (const PaDeviceInfo* info = byDefault != paNoDevice ? Pa_GetDeviceInfo(byDefault) : nullptr) {
      if (!Callback(nullptr, info->name, HostApiName(*info), Context)) return DS_OK;
    }
    ForEachInput([&](PaDeviceIndex, const PaDeviceInfo& info, GUID guid) {
      return Callback(&guid, info.name, HostApiName(info), Context);
    });
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}
