// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/SoundInputs.h"

#include <new>
#include <utility>

#include "capture/DXClass.h"

namespace {

// Gathers the module's sound inputs through a callback that fills one TListing on the caller's
// stack, which also carries a memory failure back past the module.
struct TListing {
  std::vector<TSoundInput> Inputs;
  std::string DefaultName;
  std::string DefaultSystem;
  bool Failed = false;
};

// Called from the module: it must not let an exception through.
bool Collect(GUID* Guid, const char* Description, const char* Module, void* Context) noexcept {
  auto& listing = *static_cast<TListing*>(Context);
  try {
    const std::string name = Description ? Description : "";
    const std::string system = Module ? Module : "";
    if (!Guid) {
      listing.DefaultName = name;
      listing.DefaultSystem = system;
    } else {
      // The entry without an identifier only names the default, so it must arrive before the input
      // it marks.
      const bool byDefault = name == listing.DefaultName && system == listing.DefaultSystem;
      listing.Inputs.push_back({*Guid, name, system, byDefault});
    }
    return true;
  } catch (const std::bad_alloc&) {
    listing.Failed = true;
    return false;
  }
}

}  // namespace

std::vector<TSoundInput> SoundInputs() {
  TListing listing;
  const HRESULT result = CallDirectSound<TDirectSoundCaptureEnumerate>("DirectSoundCaptureEnumerateA",
                                                                       &Collect, &listing);
  // Thrown out here because CallDirectSound would turn it into EDirectXError.
  if (listing.Failed || result == DSERR_OUTOFMEMORY) throw std::bad_alloc();
  // A member of a local is not moved implicitly; without the move the list would be copied.
  return std::move(listing.Inputs);
}
