// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/InputWatch.h"

#include <QLabel>
#include <filesystem>
#include <string>

#include "capture/DXClass.h"

#include "window/Controls.h"
#include "window/Guarded.h"
#include "window/Main.h"
#include "window/Readouts.h"

namespace {

// A delivery comes every 20 ms: a second without one is sound lost.
constexpr int InputSilenceMs = 1000;
constexpr int InputRetryMs = 1000;
const char NoInputHint[] =
    "Aucune entrée son n'a été trouvée : un micro est-il branché, le serveur de son est-il lancé ?";

// The capture module could not be bound: what the user can do about it.
std::string NoModuleHint(const EDirectXError& e) {
  const std::string file = LibraryFilePath(DirectSoundLibrary);
  if (!std::filesystem::exists(file))
    return "Le module de capture libdsound.so est introuvable à côté du programme (" + file +
           ") : réinstallez Pelorin.";
  return "Le module de capture " + file + " ne peut être chargé (" + e.Reason() + ") : réinstallez Pelorin.";
}

}  // namespace

TInputWatch::TInputWatch(const GUID* Input, std::unique_ptr<TdspSoundCaptureStream>& Capture,
                         TdspCaptureDataEvent OnData, QLabel& NoSignal, const TSpeedButton& Freeze,
                         TReadouts& Readouts)
    : TInputWatch(Input, Capture, OnData, Readouts) {
  FNoSignal = &NoSignal;
  FFreeze = &Freeze;
}

TInputWatch::TInputWatch(const GUID* Input, std::unique_ptr<TdspSoundCaptureStream>& Capture,
                         TdspCaptureDataEvent OnData, TReadouts& Readouts)
    : FInput(Input ? std::optional(*Input) : std::nullopt), FCapture(Capture), FOnData(OnData), FReadouts(Readouts) {
  FSilence.setSingleShot(true);
  FSilence.setInterval(InputSilenceMs);
  QObject::connect(&FSilence, &QTimer::timeout, [this] { Lost(); });
  FRetry.setInterval(InputRetryMs);
  QObject::connect(&FRetry, &QTimer::timeout, [this] { Guarded([this] { Retry(); }); });
}

std::unique_ptr<TdspSoundCaptureStream> TInputWatch::NewStream() const {
  return std::make_unique<TdspSoundCaptureStream>(FInput ? &*FInput : nullptr);
}

void TInputWatch::Open() {
  try {
    FCapture = NewStream();
  } catch (const ESoundCaptureStreamError& e) {
    // No input now: say what to check, and take one as soon as it appears.
    ShowNoSignal(true);
    FRetry.start();
    throw ESoundCaptureStreamError(std::string(e.what()) + "\n" + NoInputHint);
  } catch (const EDirectXError& e) {
    // No module, no input: nothing heard is a reading.
    ShowNoSignal(true);
    throw EDirectXError(std::string(e.what()) + "\n" + NoModuleHint(e), e.Reason());
  }
  Attach();
}

void TInputWatch::Attach() {
  FCapture->SetOnData(FOnData);
  FCapture->SetFormat(2, 16, TfmMain::SampleRate);
  if (FFreeze && FFreeze->Down()) return;
  FCapture->Start();
  Watch(true);
}

void TInputWatch::Retry() {
  try {
    FCapture = NewStream();
  } catch (const ESoundCaptureStreamError&) {
    return;  // still none
  }
  FRetry.stop();
  Attach();
}

void TInputWatch::Choose(const GUID* Input) {
  FInput = Input ? std::optional(*Input) : std::nullopt;
  FRetry.stop();
  Watch(false);
  FCapture.reset();
  FReadouts.CaptureRestarted();
  try {
    Open();
  } catch (const ESoundCaptureStreamError&) {
    // Said by NoSignal; the retries take the input once it opens.
    FReadouts.InputLost();
  }
}

void TInputWatch::Heard() {
  ShowNoSignal(false);
  FSilence.start();
}

void TInputWatch::Freeze() {
  if (!FCapture) return;
  FCapture->Stop();
  Watch(false);
}

void TInputWatch::Restart() {
  if (!FCapture) return;
  FReadouts.CaptureRestarted();
  FCapture->Start();
  Watch(true);
}

bool TInputWatch::Lost() const { return FLost; }

// Off, as while frozen, nothing is missed.
void TInputWatch::Watch(bool On) {
  if (On) {
    FSilence.start();
  } else {
    FSilence.stop();
    ShowNoSignal(false);
  }
}

void TInputWatch::Lost() {
  ShowNoSignal(true);
  FReadouts.InputLost();
}

void TInputWatch::ShowNoSignal(bool Shown) {
  FLost = Shown;
  if (FNoSignal) FNoSignal->setVisible(Shown);
}
