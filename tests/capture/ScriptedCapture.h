// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scripted capture device of the tests: a real module (libdsound.so
// beside the test program) exporting DirectSoundCaptureCreate, whose device
// does what the script says and records what it was asked. The test reaches
// the script through the exported CaptureScript(), looked up with
// GetLibraryProc like the entry point. Main thread only, like the stream.
//
//   TCaptureScript& s = Script();  s.Reset();  s.AcceptOnly({{44100, 16, 1}});
//   TSoundCaptureStream stream(nullptr);   ...  s.Positions = {600};

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/windows/DSound.h"

struct TScriptedFormat {
  uint32_t Rate;
  uint16_t Bits;
  uint16_t Channels;
  friend bool operator==(const TScriptedFormat&, const TScriptedFormat&) = default;
};

struct TCaptureScript {
  // What the device does.
  HRESULT CreateResult = DS_OK;       // result of DirectSoundCaptureCreate
  bool CreateRaises = false;          // the entry point raises instead
  bool AcceptAll = true;              // otherwise only the formats in Accepted
  std::vector<TScriptedFormat> Accepted;
  bool RefuseBuffers = false;         // CreateCaptureBuffer fails from now on
  HRESULT PositionResult = DS_OK;     // result of GetCurrentPosition
  // Read positions, one per GetCurrentPosition; the last one stays.
  std::deque<uint32_t> Positions{0};
  HRESULT LockResult = DS_OK;
  std::vector<unsigned char> Ring;    // the bytes of the newest buffer

  // What the device was asked.
  std::vector<DSCBUFFERDESC> Requests;        // every CreateCaptureBuffer
  std::vector<TScriptedFormat> RequestFormats;
  int LiveDevices = 0;
  int LiveBuffers = 0;
  int StartCalls = 0;
  uint32_t StartFlags = 0;
  int StopCalls = 0;
  pthread_t StopThread{};             // the thread of the latest Stop
  int PositionCalls = 0;
  int LockCalls = 0;
  int UnlockCalls = 0;

  void Reset() { *this = TCaptureScript(); }
  void AcceptOnly(std::vector<TScriptedFormat> formats) {
    AcceptAll = false;
    Accepted = std::move(formats);
  }
};

extern "C" TCaptureScript* CaptureScript();
using TCaptureScriptProc = TCaptureScript* (*)();
