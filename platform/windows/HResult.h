// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status code the system's interfaces return: 0 and above is success,
// below 0 a failure whose value names it. The codes here are the ones every
// interface shares; each interface adds its own beside it.
//
//   HRESULT hr = buffer->Start(0);
//   if (!Succeeded(hr)) return hr;

#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
