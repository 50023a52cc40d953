// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture stream the measuring window owns: it captures from the default
// device and, for every block the ring delivers, splits the interleaved PCM
// into one float buffer per channel and raises OnData with (channel count,
// samples per channel, buffers). 16-bit samples are scaled by 1/65536 (full
// scale ±0.5), 8-bit bytes by 1/256 without re-centring. The buffers belong
// to the stream and are valid during the call only. Nothing is allocated per
// delivery. Main thread only.
//
//   auto* s = new TdspSoundCaptureStream();   // loads the module, lists formats
//   s->SetOnData(TdspCaptureDataEvent::Bind(&form, &TfmMain::CaptureData));
//   s->SetFormat(2, 16, 44100);  s->Start();  ...  s->Stop();  delete s;
//
// OnData is raised only when a conversion took place (a selected format of 8
// or 16 bits); exceptions raised by the conversion or the receiver are
// dropped, the next delivery comes as usual. SetFormat while capturing
// restarts capture in the new format. The receiver may call SetFormat, Stop
// and Start from inside its delivery (after SetFormat the buffers it was
// given are gone).

#include <cstdint>
#include <memory>

#include "capture/DXSounds.h"
#include "platform/classes/Method.h"

using TdspCaptureDataEvent = TMethod<void(int32_t Channels, int32_t SamplesPerChannel, float** Buffers)>;

class TdspSoundCaptureStream : public TSoundCaptureStream {
public:
  // Opens the device (the default one for nullptr) and selects 2 channels,
  // 16 bits, 44100 Hz when the device offers it. Failures of the base
  // constructor pass on.
  explicit TdspSoundCaptureStream(const GUID* DeviceGuid = nullptr);
  ~TdspSoundCaptureStream() override;

  // Selects the first listed format with these values and allocates the
  // channel buffers; false, with nothing changed, when none is listed.
  bool SetFormat(int32_t Channels, int32_t Bits, int32_t Rate);
  // (Re)starts capture; the exception of a failing start reaches the caller.
  void Start();
  void Stop();

  TdspCaptureDataEvent OnData() const noexcept { return FOnData; }
  void SetOnData(TdspCaptureDataEvent Handler) noexcept { FOnData = Handler; }

  const unsigned char* RawBlock() const noexcept { return FRawBlock.get(); }
  int32_t RawBlockSize() const noexcept { return FRawBlockSize; }
  float SampleScale() const noexcept { return FSampleScale; }
  int32_t ChannelCount() const noexcept { return FChannelCount; }
  int32_t SampleRate() const noexcept { return FSampleRate; }
  int32_t SampleBits() const noexcept { return FSampleBits; }
  float** ChannelBuffers() const noexcept { return FChannelBuffers.get(); }
  // Floats in each channel buffer.
  int32_t ChannelBufferLength() const noexcept { return FChannelBufferLength; }

private:
  void AllocateChannelBuffers(int32_t Channels, int32_t Bits, int32_t Rate);
  void FreeRawBlock() noexcept;
  // The block handler: reads what the ring holds, converts, raises OnData.
  void ConvertBlock(TSoundCaptureStream* Sender);
  // Each returns the samples per channel taken from ByteCount raw bytes.
  int32_t Convert8(int32_t ByteCount) noexcept;
  int32_t Convert16(int32_t ByteCount) noexcept;

  std::unique_ptr<unsigned char[]> FRawBlock;
  int32_t FRawBlockSize = 0;
  float FSampleScale = 0.0f;
  int32_t FChannelCount = 0;
  int32_t FSampleRate = 0;
  int32_t FSampleBits = 0;
  std::unique_ptr<float*[]> FChannelBuffers;
  std::unique_ptr<float[]> FSamples;  // storage the channel buffers point into
  int32_t FChannelBufferLength = 0;
  TdspCaptureDataEvent FOnData;
};
