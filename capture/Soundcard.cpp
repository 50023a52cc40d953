// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Soundcard.h"

#include <algorithm>
#include <new>

TdspSoundCaptureStream::TdspSoundCaptureStream(const GUID* DeviceGuid)
    : TSoundCaptureStream(DeviceGuid) {
  SetOnBlockReady(TSoundCaptureBlockEvent::Bind(this, &TdspSoundCaptureStream::ConvertBlock));
  SetFormat(2, 16, 44100);
}

TdspSoundCaptureStream::~TdspSoundCaptureStream() {
  Stop();
  AllocateChannelBuffers(0, 0, 0);
}

bool TdspSoundCaptureStream::SetFormat(int32_t Channels, int32_t Bits, int32_t Rate) {
  TSoundCaptureFormats* formats = Formats();
  for (int32_t i = 0; i < formats->Count(); ++i) {
    TSoundCaptureFormat* f = formats->Items(i);
    if (f->ChannelCount() != Channels || f->SampleRate() != Rate || f->SampleBits() != Bits) continue;
    const bool capturing = Running();
    if (capturing && i == FormatIndex() && Channels == FChannelCount && Bits == FSampleBits &&
        Rate == FSampleRate) {
      return true;  // already capturing in this format
    }
    // The ring must deliver what the buffers are laid out for: capture
    // restarts in the new format.
    if (capturing) Stop();
    SetFormatIndex(i);
    AllocateChannelBuffers(Channels, Bits, Rate);
    if (capturing) Start();
    return true;
  }
  return false;
}

void TdspSoundCaptureStream::FreeRawBlock() noexcept {
  FRawBlock.reset();
  FRawBlockSize = 0;
}

void TdspSoundCaptureStream::Start() {
  FreeRawBlock();
  BeginCapture();
  const int64_t size = int64_t{FormatRecord()->nAvgBytesPerSec} * BufferMilliseconds() / 1000;
  // No delivery may find capture running without a block to read into.
  try {
    FRawBlock.reset(new unsigned char[static_cast<std::size_t>(size)]());
  } catch (const std::bad_alloc&) {
    Stop();
    throw EOutOfMemory();
  }
  FRawBlockSize = static_cast<int32_t>(size);
}

void TdspSoundCaptureStream::Stop() {
  EndCapture();
  FreeRawBlock();
}

void TdspSoundCaptureStream::AllocateChannelBuffers(int32_t Channels, int32_t Bits, int32_t Rate) {
  FChannelBuffers.reset();
  FSamples.reset();
  FChannelBufferLength = 0;
  FChannelCount = 0;
  FSampleBits = 0;
  FSampleRate = 0;
  if (Channels != 0) {
    const int64_t length = int64_t{Rate} * Channels * BufferMilliseconds() / 1000;
    try {
      FSamples.reset(new float[static_cast<std::size_t>(length * Channels)]);
      FChannelBuffers.reset(new float*[static_cast<std::size_t>(Channels)]);
    } catch (const std::bad_alloc&) {
      FSamples.reset();
      throw EOutOfMemory();
    }
    for (int32_t c = 0; c < Channels; ++c) FChannelBuffers[c] = FSamples.get() + c * length;
    FChannelBufferLength = static_cast<int32_t>(length);
    FSampleScale = static_cast<float>(1.0L / static_cast<long double>(int64_t{1} << Bits));
  }
  FChannelCount = Channels;
  FSampleBits = Bits;
  FSampleRate = Rate;
}

void TdspSoundCaptureStream::ConvertBlock(TSoundCaptureStream*) {
  // Capture begun without Start (a bare BeginCapture or Read) has no block.
  if (!FRawBlock) return;
  const int32_t byteCount = std::min(AvailableBytes(), FRawBlockSize);
  Read(FRawBlock.get(), byteCount);
  try {
    int32_t samples;
    if (FSampleBits == 8) {
      samples = Convert8(byteCount);
    } else if (FSampleBits == 16) {
      samples = Convert16(byteCount);
    } else {
      return;  // nothing converted, nothing to tell
    }
    if (FOnData) FOnData(FChannelCount, samples, FChannelBuffers.get());
  } catch (...) {
    // A failing receiver loses this delivery only.
  }
}

namespace {

// Splits frames of Channels interleaved samples of SampleBytes bytes each
// into one buffer per channel; Decode reads one sample at a byte pointer.
// Returns the samples per channel, at most Capacity.
template <int32_t SampleBytes, class TDecode>
int32_t Deinterleave(const unsigned char* Raw, int32_t ByteCount, float* const* Buffers,
                     int32_t Channels, int32_t Capacity, float Scale, TDecode Decode) noexcept {
  const int32_t frameBytes = Channels * SampleBytes;
  const int32_t samples = std::min(ByteCount / frameBytes, Capacity);
  for (int32_t c = 0; c < Channels; ++c) {
    float* out = Buffers[c];
    const unsigned char* in = Raw + SampleBytes * c;
    for (int32_t k = 0; k < samples; ++k) out[k] = static_cast<float>(Decode(in + k * frameBytes)) * Scale;
  }
  return samples;
}

}  // namespace

int32_t TdspSoundCaptureStream::Convert8(int32_t ByteCount) noexcept {
  return Deinterleave<1>(FRawBlock.get(), ByteCount, FChannelBuffers.get(), FChannelCount,
                         FChannelBufferLength, FSampleScale, [](const unsigned char* s) { return s[0]; });
}

int32_t TdspSoundCaptureStream::Convert16(int32_t ByteCount) noexcept {
  return Deinterleave<2>(FRawBlock.get(), ByteCount, FChannelBuffers.get(), FChannelCount,
                         FChannelBufferLength, FSampleScale, [](const unsigned char* s) {
                           return static_cast<int16_t>(s[0] | (s[1] << 8));  // little-endian
                         });
}
