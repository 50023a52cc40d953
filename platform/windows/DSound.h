// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound-card capture interface: the library that implements it
// (DirectSoundLibrary, loaded at run time; libdsound.so beside the
// executable), its two entry points with C linkage, the capture objects they
// hand out, their status codes, and the formats a stream probes a device for.
//
//   IDirectSoundCapture* dev;  DirectSoundCaptureCreate(nullptr, &dev, nullptr);
//   DSCBUFFERDESC d{DSCBUFFERDESC_SIZE, 0, bytes, 0, &fmt};
//   IDirectSoundCaptureBuffer* buf;  dev->CreateCaptureBuffer(&d, &buf, nullptr);
//   buf->Start(DSCBSTART_LOOPING); ... GetCurrentPosition / Lock / Unlock ...
//   buf->Stop(); buf->Release(); dev->Release();
//
// DirectSoundCaptureEnumerateA(callback, context) lists the inputs: first the
// default one with a null identifier, then each input with the identifier
// that DirectSoundCaptureCreate opens it by.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/windows/HResult.h"
#include "platform/windows/WaveFormat.h"

// The name the program loads the implementation by (platform/windows/Library.h).
inline constexpr char DirectSoundLibrary[] = "DSound.dll";

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);

// The formats a capture stream asks a device for, in the order it asks:
// rates outermost, then depths, then channel counts. The implementation
// answers for these and refuses every other format.
inline constexpr std::array<uint32_t, 7> ProbedRates{8000, 11025, 22050, 33075, 44100, 48000, 96000};
inline constexpr std::array<uint16_t, 4> ProbedDepths{8, 16, 24, 32};
inline constexpr std::array<uint16_t, 2> ProbedChannels{1, 2};
inline constexpr std::size_t ProbedFormatCount = ProbedRates.size() * ProbedDepths.size() * ProbedChannels.size();

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// The capture buffer description record in its first, 20-byte layout: its
// size field reads 20 whatever the pointer width of this build.
struct DSCBUFFERDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwBufferBytes;
  uint32_t dwReserved;
  WAVEFORMATEX* lpwfxFormat;
};
constexpr uint32_t DSCBUFFERDESC_SIZE = 20;

constexpr uint32_t DSCBSTART_LOOPING = 1;

// Reference counting shared by every object the implementation hands out.
struct IUnknown {
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;
};

struct IDirectSoundCaptureBuffer : IUnknown {
  virtual HRESULT GetCurrentPosition(uint32_t* capturePosition, uint32_t* readPosition) = 0;
  virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** audioPtr1, uint32_t* audioBytes1,
                       void** audioPtr2, uint32_t* audioBytes2, uint32_t flags) = 0;
  virtual HRESULT Start(uint32_t flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* audioPtr1, uint32_t audioBytes1, void* audioPtr2,
                         uint32_t audioBytes2) = 0;

protected:
  ~IDirectSoundCaptureBuffer() = default;
};

struct IDirectSoundCapture : IUnknown {
  virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                      IUnknown* outer) = 0;

protected:
  ~IDirectSoundCapture() = default;
};

using TDirectSoundCaptureCreate = HRESULT (*)(const GUID* deviceGuid, IDirectSoundCapture** device,
                                              IUnknown* outer);

extern "C" HRESULT DirectSoundCaptureCreate(const GUID* deviceGuid, IDirectSoundCapture** device,
                                            IUnknown* outer);

// Called once per input with its identifier (null for the default input),
// its name and its sound system; returns false to end the listing.
using LPDSENUMCALLBACKA = bool (*)(GUID* Guid, const char* Description, const char* Module,
                                   void* Context);
using TDirectSoundCaptureEnumerate = HRESULT (*)(LPDSENUMCALLBACKA Callback, void* Context);

extern "C" HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA Callback, void* Context);
