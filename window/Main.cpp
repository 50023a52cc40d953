// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Main.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "window/Application.h"
#include "window/Controls.h"
#include "window/Export.h"
#include "window/Guarded.h"
#include "window/InputChooser.h"
#include "window/InputWatch.h"
#include "window/MainLayout.h"
#include "window/Readouts.h"
#include "window/Recording.h"
#include "window/TableOut.h"

// Ties the window's controls and events to the objects that do the work, holding almost no logic
// of its own. Each sound block enters through CaptureData, which feeds the spectrum and the
// readouts; the finished spectrum comes back as an event, through customEvent to SpectrumReady.
float MainFrequency = 0;
int32_t RecordedRows = 0;
OleVariant ExcelApp;
OleVariant ExcelWorkbook;

void FinalizeMain() {
  ExcelWorkbook.Clear();
  ExcelApp.Clear();
}

// Order matters: LayOut makes the controls dereferenced below it, the chooser and the recording
// need the watch, and the table's ways out need the recording. FormCreate runs last, guarded, so a
// failed opening still leaves a constructed window.
TfmMain::TfmMain(QWidget* Parent, const GUID* Input) : QWidget(Parent), TComponent(nullptr) {
  LayOut(*this);
  FSpectrum = std::make_unique<TSpectrumPanel>(*this, *Series1, *Label1);
  FReadouts = std::make_unique<TReadouts>(*Label3, *Label4, *precchk, *pitchchk);
  FInputWatch = std::make_unique<TInputWatch>(Input, SoundCapture, TdspCaptureDataEvent::Bind(this, &TfmMain::CaptureData),
                                              *NoSignal, *comfig, *FReadouts);
  FInputChooser = std::make_unique<TInputChooser>(*cominput, *FInputWatch);
  FRecording = std::make_unique<TRecording>(*hrtimer, *Timer1, *seriesf, *seriesfDrawing, *grill, *xlchk, *Label2,
                                            *TableFull, *FReadouts, *FInputWatch);
  FExport = std::make_unique<TExport>(*this, *grill);
  FTableOut = std::make_unique<TTableOut>(*this, *grill, FRecording->Recorded(), *comcopy, *comsave);
  Guarded([this] { FormCreate(this); });
}

TfmMain::~TfmMain() {
  Guarded([this] { FormDestroy(this); });
}

void TfmMain::FormCreate(QObject*) {
  FRecording->WriteHeader();
  RecordedRows = 0;
  TApplication::SetTitle("Quelvar - " + windowTitle());
  // Last, because it throws when no input opens; the header and the title are then already set.
  FInputWatch->Open();
}

// Runs in the destructor's body, so the stream ends while the watch, readouts and spectrum its
// blocks reach still exist; as a member declared before them, it would otherwise outlive them.
void TfmMain::FormDestroy(QObject*) { SoundCapture.reset(); }

void TfmMain::CaptureData(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
  // Before the channel check, so that even a block without channels restarts the silence timer.
  FInputWatch->Heard();
  if (Channels < 1) return;  // no channel to read
  FSpectrum->RunJobs(Channels, SamplesPerChannel, Buffers);
  FReadouts->Listen(Buffers[0], SamplesPerChannel);
}

void TfmMain::customEvent(QEvent* Event) {
  if (Event->type() != WM_SPECTRUM_READY) return QWidget::customEvent(Event);
  auto& message = static_cast<TSpectrumReadyMessage&>(*Event);
  Guarded([&] { SpectrumReady(message); });
}

void TfmMain::SpectrumReady(TSpectrumReadyMessage& Message) {
  FSpectrum->Show(Message);
  // The readouts heard the block in CaptureData: its left spectrum completes it.
  if (Message.Channel == 0 && FOnReadings) FOnReadings(MainFrequency, PreciseFrequency(), Pitch());
}

double TfmMain::PreciseFrequency() const noexcept { return FReadouts->PreciseFrequency(); }

double TfmMain::Pitch() const noexcept { return FReadouts->Pitch(); }

void TfmMain::trabarChange(QObject*) { FRecording->SetInterval(trabar->value()); }

void TfmMain::comstartClick(QObject*) {
  if (comstart->Down())
    FRecording->Start();
  else
    FRecording->Stop();
}

void TfmMain::comfigClick(QObject*) {
  // The click has already changed Down(). TInputWatch::Attach reads it too, so an input chosen
  // while frozen waits for Restart.
  if (comfig->Down()) {
    FInputWatch->Freeze();
    comfig->setText("Redémarrer");
  } else {
    FInputWatch->Restart();
    comfig->setText("Figer");
  }
}

void TfmMain::Timer1Timer(QObject*) { FRecording->Tick(); }

void TfmMain::videtab() { FRecording->EmptyTable(); }

void TfmMain::Button1Click(QObject*) {
  FRecording->Stop();
  // Recording ended without a click on its button, so the button is released here.
  comstart->SetDown(false);
  FExport->CopyTable();
}
