// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/CaptureInputs.h"

#include <alsa/asoundlib.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dsound/AlsaCapture.h"
#include "platform/dsound/PulseSources.h"

namespace {

constexpr char AlsaSystem[] = "ALSA";
constexpr char PulseSystem[] = "PulseAudio";
// The pulse plugin's device, its source's name quoted.
constexpr char PulsePrefix[] = "pulse:DEVICE=\"";

// How long a listing waits for a sound server it is connecting to.
constexpr std::chrono::milliseconds ServerWait{1000};

uint64_t Fnv1a(const std::string& text, uint64_t hash) {
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

// Two differently seeded hashes of the system's and the input's own name.
GUID GuidOf(const std::string& system, const std::string& name) {
  const std::string key = system + '\0' + name;
  const uint64_t high = Fnv1a(key, 0xcbf29ce484222325u);
  const uint64_t low = Fnv1a(key, 0x84222325cbf29ce4u);
  GUID guid{static_cast<uint32_t>(high >> 32), static_cast<uint16_t>(high >> 16),
            static_cast<uint16_t>(high), {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  return guid;
}

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

struct Input {
  std::string Name;    // as listed
  std::string System;
  std::string Device;  // the ALSA device that opens it
  GUID Guid;
};

// Every input listed in this process, by identifier: opening one needs no
// new listing (which could wait on a sound server). Inputs only come in:
// one that went away opens again by the same identifier once it is back.
std::mutex KnownLock;
std::map<GUID, std::string, GuidLess> Known;

void Remember(const std::vector<Input>& inputs) {
  std::lock_guard lock(KnownLock);
  for (const Input& input : inputs) Known[input.Guid] = input.Device;
}

// The server's sources, its default first; a name ALSA's argument syntax
// cannot quote is left out.
void AddPulseSources(const TPulseListing& listing, std::vector<Input>& inputs) {
  const std::size_t first = inputs.size();
  for (const TPulseSource& source : listing.Sources) {
    if (source.Name.empty() || source.Name.find_first_of("\"\\") != std::string::npos) continue;
    Input input{source.Description.empty() ? source.Name : source.Description, PulseSystem,
                PulsePrefix + source.Name + '"', GuidOf(PulseSystem, source.Name)};
    if (source.Name == listing.DefaultSource)
      inputs.insert(inputs.begin() + static_cast<std::ptrdiff_t>(first), std::move(input));
    else
      inputs.push_back(std::move(input));
  }
}

// Each capturing device of each sound card, through the plug layer, which
// converts what the card does not capture itself.
void AddHardware(std::vector<Input>& inputs) {
  snd_ctl_card_info_t* card;
  snd_pcm_info_t* pcm;
  snd_ctl_card_info_alloca(&card);
  snd_pcm_info_alloca(&pcm);
  for (int number = -1; snd_card_next(&number) == 0 && number >= 0;) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(number)).c_str(), SND_CTL_NONBLOCK) < 0) continue;
    if (snd_ctl_card_info(ctl, card) == 0) {
      for (int device = -1; snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0;) {
        snd_pcm_info_set_device(pcm, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(pcm, 0);
        snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_CAPTURE);
        if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;  // plays only
        const std::string name = std::string(snd_ctl_card_info_get_name(card)) + ": " + snd_pcm_info_get_name(pcm);
        const std::string alsa = "plughw:CARD=" + std::string(snd_ctl_card_info_get_id(card)) +
                                 ",DEV=" + std::to_string(device);
        inputs.push_back({name, AlsaSystem, alsa, GuidOf(AlsaSystem, alsa)});
      }
    }
    snd_ctl_close(ctl);
  }
}

// " (2)", " (3)", ... after a name listed before.
void MakeNamesUnique(std::vector<Input>& inputs) {
  std::map<std::string, int> seen;
  for (Input& input : inputs) {
    const int n = ++seen[input.Name];
    if (n > 1) input.Name += " (" + std::to_string(n) + ")";
  }
}

std::vector<Input> CaptureInputs() {
  std::vector<Input> inputs;
  const TPulseListing server = PulseSources(ServerWait);
  AddPulseSources(server, inputs);
  std::vector<Input> alsa;
  if (!server.Answered) alsa.push_back({"default", AlsaSystem, "default", GuidOf(AlsaSystem, "default")});
  AddHardware(alsa);
  // A device another program holds (the sound server, a card's) is not
  // offered: it would not open.
  std::erase_if(alsa, [](const Input& i) { return AlsaCapture::Accepts(i.Device.c_str(), nullptr, 0, nullptr) < 0; });
  inputs.insert(inputs.end(), alsa.begin(), alsa.end());
  MakeNamesUnique(inputs);
  Remember(inputs);
  return inputs;
}

}  // namespace

std::string FindCaptureInput(const GUID& Guid) {
  for (int listed = 0; listed < 2; ++listed) {
    {
      std::lock_guard lock(KnownLock);
      if (const auto known = Known.find(Guid); known != Known.end()) return known->second;
    }
    if (listed == 0) CaptureInputs();
  }
  return {};
}

std::string PulseSourceOf(const std::string& Device) {
  const std::size_t prefix = sizeof PulsePrefix - 1;
  if (Device.size() <= prefix + 1 || Device.compare(0, prefix, PulsePrefix) != 0 || Device.back() != '"') return {};
  return Device.substr(prefix, Device.size() - prefix - 1);
}

// First the default input without an identifier, then every input with its
// own, the default first among them.
extern "C" __attribute__((visibility("default"))) HRESULT DirectSoundCaptureEnumerateA(
    LPDSENUMCALLBACKA Callback, void* Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  try {
    const std::vector<Input> inputs = CaptureInputs();
    if (inputs.empty()) return DS_OK;
    if (!Callback(nullptr, inputs.front().Name.c_str(), inputs.front().System.c_str(), Context)) return DS_OK;
    for (const Input& input : inputs) {
      GUID guid = input.Guid;
      if (!Callback(&guid, input.Name.c_str(), input.System.c_str(), Context)) return DS_OK;
    }
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}
