// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reference counting for the objects the module hands out: each starts with
// one reference, owned by whoever created it, and deletes itself when the
// last one is released. Counts may change on any thread.
//
//   class CaptureDevice final : public RefCounted<IDirectSoundCapture> { ... };

#include <atomic>
#include <cstdint>

template <class Interface>
class RefCounted : public Interface {
public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  uint32_t AddRef() override { return FReferences.fetch_add(1, std::memory_order_relaxed) + 1; }

  uint32_t Release() override {
    const uint32_t left = FReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

protected:
  virtual ~RefCounted() = default;

private:
  std::atomic<uint32_t> FReferences{1};
};
