#include "platform/dsound/CaptureInputs.h"

#include <alsa/asoundlib.h>

#include "platform/dsound/AlsaCapture.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char HostName[] = "ALSA";

uint64_t Fnv1a(const std::string& text, uint64_t hash) {
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

// Two differently seeded hashes of the host's and the device's name.
GUID GuidOf(const std::string& name) {
  const std::string key = std::string(HostName) + '\0' + name;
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

struct Input {
  std::string Name;
};

// ALSA's hint text, freed here.
std::string Hint(const void* hint, const char* id) {
  char* text = snd_device_name_get_hint(hint, id);
  std::string value = text ? text : "";
  std::free(text);
  return value;
}

// The plugin type of the PCM device ALSA's configuration defines under this
// name ("pulse", "hw", "jack", ...); empty when it defines none.
std::string PcmType(const std::string& name) {
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0) return {};
  std::string type;
  snd_config_t* pcm = nullptr;
  if (snd_config_search_definition(top, "pcm", name.c_str(), &pcm) >= 0) {
    snd_config_t* field = nullptr;
    const char* text = nullptr;
    if (snd_config_search(pcm, "type", &field) >= 0 && snd_config_get_string(field, &text) >= 0) type = text;
    snd_config_delete(pcm);
  }
  snd_config_unref(top);
  return type;
}

// The devices ALSA's configuration lists for capture, in its order. JACK's
// devices are left out: opening one with no JACK server running prints
// libjack's complaints on stderr (and may start a server).
std::vector<Input> CaptureInputs() {
  std::vector<Input> inputs;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return inputs;
  for (void** h = hints; *h; ++h) {
    const std::string direction = Hint(*h, "IOID");
    if (!direction.empty() && direction != "Input") continue;
    Input input{Hint(*h, "NAME")};
    if (input.Name.empty() || input.Name == "null" || PcmType(input.Name) == "jack") continue;
    inputs.push_back(std::move(input));
  }
  snd_device_name_free_hint(hints);
  return inputs;
}

}  // namespace

std::string FindCaptureInput(const GUID& Guid) {
  for (const Input& input : CaptureInputs())
    if (SameGuid(GuidOf(input.Name), Guid)) return input.Name;
  return {};
}

// First the default input without an identifier, then every input with its
// own, the default among them; each by its ALSA name, and only those that
// open now (listing asks each device, as opening one does).
extern "C" __attribute__((visibility("default"))) HRESULT DirectSoundCaptureEnumerateA(
    LPDSENUMCALLBACKA Callback, void* Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  try {
    std::vector<Input> inputs = CaptureInputs();
    std::erase_if(inputs, [](const Input& i) { return AlsaCapture::Accepts(i.Name.c_str(), nullptr, 0, nullptr) < 0; });
    for (const Input& input : inputs) {
      if (input.Name != "default") continue;
      if (!Callback(nullptr, input.Name.c_str(), HostName, Context)) return DS_OK;
    }
    for (const Input& input : inputs) {
      GUID guid = GuidOf(input.Name);
      if (!Callback(&guid, input.Name.c_str(), HostName, Context)) return DS_OK;
    }
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}
