// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds one reference to a reference-counted platform object and releases it
// when cleared, replaced or destroyed.
//
//   ComPtr<IDirectSoundCapture> device;
//   DirectSoundCaptureCreate(nullptr, device.Put(), nullptr);
//   device.Clear();   // Release()

#include <utility>

template <class T>
class ComPtr {
public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes over a reference the caller already holds.
  static ComPtr Attach(T* p) noexcept { ComPtr c; c.FPtr = p; return c; }
  ComPtr(const ComPtr& other) noexcept : FPtr(other.FPtr) { if (FPtr) FPtr->AddRef(); }
  ComPtr(ComPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept { std::swap(FPtr, other.FPtr); return *this; }
  ~ComPtr() { Clear(); }

  void Clear() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }
  // Out argument for a creating call: the old reference is dropped first.
  T** Put() noexcept { Clear(); return &FPtr; }

  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }

private:
  T* FPtr = nullptr;
};
