// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Stream.h"

#include <limits>

namespace {

// Adapts 64-bit sizes and offsets to the 32-bit virtuals, refusing what does not fit rather than
// truncating it.
bool Fits32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

int64_t TStream::GetSize() {
  int64_t position = Seek(int64_t{0}, soCurrent);
  int64_t size = Seek(int64_t{0}, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t NewSize) {
  if (!Fits32(NewSize)) throw ERangeError();
  // The cast selects the 32-bit overload; without it this function would call itself without end.
  SetSize(static_cast<int32_t>(NewSize));
}

int64_t TStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!Fits32(Offset)) throw ERangeError();
  return Seek(static_cast<int32_t>(Offset), static_cast<uint16_t>(Origin));
}
