// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/Dispatch.h"

#include "platform/classes/SysUtils.h"

// Deletes a server object when its last reference is released, and resolves member names by
// scanning its table in order, so the first match wins.
uint32_t TDispatchObject::AddRef() noexcept { return ++FRefCount; }

uint32_t TDispatchObject::Release() noexcept {
  // Held in a local because FRefCount is gone once the object is deleted.
  uint32_t left = --FRefCount;
  if (left == 0) delete this;
  return left;
}

HRESULT TDispatchObject::GetIDOfName(std::string_view name, DISPID& id) noexcept {
  for (const TMember& m : FMembers) {
    if (SameName(m.Name, name)) {
      id = m.Id;
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

bool SameName(std::string_view a, std::string_view b) noexcept {
  // Equal lengths keep b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerCase(a[i]) != LowerCase(b[i])) return false;
  return true;
}
