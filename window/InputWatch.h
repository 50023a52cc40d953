// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's sound input: the capture stream on the chosen input (the
// default one when none is given) in the window's format, 2 channels, 16
// bits, 44100 Hz, its blocks routed to the window's CaptureData, started
// unless "Figer" is down. Where there is no input, opening says what to
// check and NoSignal shows; a retry every second then takes the first input
// that appears. Where the capture module is missing or does not load,
// opening says so, and NoSignal shows for good. While capture runs, NoSignal shows once no block has come
// for a second, and the readouts forget the sound; the next block hides it.
// "Figer" stops capture and the watch, "Redémarrer" starts both again.
// Without a stream, freezing and restarting do nothing. Lost() is true
// while NoSignal shows. Choose moves capture to another input at once: the
// old stream ends, the new one opens as at the start, said lost (and
// retried) where it cannot open. Made without NoSignal and "Figer", the watch only
// opens, watches and retries (the meter without its window).
//
//   TInputWatch input(Input, SoundCapture, TdspCaptureDataEvent::Bind(this, &TfmMain::CaptureData),
//                     *NoSignal, *comfig, readouts);
//   input.Open();      // FormCreate; raises when there is no input
//   input.Heard();     // CaptureData, every block

#include <QTimer>
#include <memory>
#include <optional>

#include "capture/Soundcard.h"

class QLabel;
class TReadouts;
class TSpeedButton;

class TInputWatch {
public:
  // Input: the capture module's identifier of the input; the default one
  // when nullptr. Capture is the window's stream, which the watch creates;
  // it, NoSignal, Freeze and Readouts must outlive the watch.
  TInputWatch(const GUID* Input, std::unique_ptr<TdspSoundCaptureStream>& Capture, TdspCaptureDataEvent OnData,
              QLabel& NoSignal, const TSpeedButton& Freeze, TReadouts& Readouts);
  TInputWatch(const GUID* Input, std::unique_ptr<TdspSoundCaptureStream>& Capture, TdspCaptureDataEvent OnData,
              TReadouts& Readouts);

  // Creates and starts the stream. Raises ESoundCaptureStreamError, with
  // what to check, when there is no input; the retries then go on. Raises
  // EDirectXError, with a line on the capture module, without it.
  void Open();
  // A block came.
  void Heard();
  // "Figer": capture stops; no sound is expected.
  void Freeze();
  // "Redémarrer": capture starts again.
  void Restart();
  // No input, or no sound for a second: what was heard last is no reading.
  bool Lost() const;
  // Capture from this input from now on; nullptr: the default one.
  void Choose(const GUID* Input);
  // The input chosen; nullptr for the default one.
  const GUID* Input() const noexcept { return FInput ? &*FInput : nullptr; }

private:
  std::unique_ptr<TdspSoundCaptureStream> NewStream() const;
  void Attach();
  void Retry();
  void Watch(bool On);
  void Lost();
  void ShowNoSignal(bool Shown);

  std::optional<GUID> FInput;
  std::unique_ptr<TdspSoundCaptureStream>& FCapture;
  TdspCaptureDataEvent FOnData;
  QLabel* FNoSignal = nullptr;
  const TSpeedButton* FFreeze = nullptr;
  bool FLost = false;  // NoSignal shows
  TReadouts& FReadouts;
  QTimer FSilence;
  QTimer FRetry;
};
