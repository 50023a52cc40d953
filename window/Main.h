// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measuring window, with its two tabs "Mesures" (spectrum, frequency
// against time, recording controls) and "Tableau" (results table, export).
// Creating it lays its controls out (window/MainLayout.h) and runs
// FormCreate: the capture stream opens on the input in 2 channels, 16 bits,
// 44100 Hz, and every block it delivers reaches CaptureData on the GUI
// thread. Each handler is a short call into the room that does its job:
//   CaptureData, SpectrumReady        the spectrum job and panel (window/SpectrumPanel.h),
//                                     the readouts beside it (window/Readouts.h)
//   FormCreate, comfigClick           the sound input and its watch (window/InputWatch.h),
//                                     its chooser (window/InputChooser.h)
//   trabarChange, comstartClick,      the recording and its table (window/Recording.h)
//   Timer1Timer, videtab
//   Button1Click                      the export to the spreadsheet (window/Export.h)
// "Copier" and "Enregistrer le tableau…" run in the table's ways out
// without an office (window/TableOut.h).
// Handlers report their exceptions through the application's error box
// (window/Guarded.h, window/Application.h). Destroying the window runs
// FormDestroy, which frees the capture stream. OnReadings, when assigned,
// hears each block's readings once they are all made (the frequency feed).
//
//   TApplication Application;  TfmMain fmMain;  fmMain.show();  qt.exec();

#include <QWidget>
#include <cstdint>
#include <memory>

#include "capture/Soundcard.h"
#include "platform/automation/OleVariant.h"
#include "platform/classes/Component.h"
#include "platform/classes/Method.h"
#include "window/SpectrumPanel.h"

class QCheckBox;
class QChartView;
class QFrame;
class QLabel;
class QLineSeries;
class QPushButton;
class QSlider;
class QTabWidget;
class TExport;
class TInputBox;
class TInputChooser;
class THighResTimer;
class TInputWatch;
class TReadouts;
class TRecording;
class TRecordingChart;
class TSpeedButton;
class TStringGrid;
class TTableOut;
class TTimer;
class TWordWrapButton;

// The strongest frequency of the last spectrum drawn, in hertz.
extern float MainFrequency;
// The table row last written by recording; 0 when none.
extern int32_t RecordedRows;
// The spreadsheet application and workbook of the last export.
extern OleVariant ExcelApp;
extern OleVariant ExcelWorkbook;

// Releases what the unit holds at program end: the workbook, then the application.
void FinalizeMain();

// A block's readings: the strongest bin, the precise frequency and the
// pitch in hertz, NaN where there is none.
using TReadingsEvent = TMethod<void(float MainFrequency, double PreciseFrequency, double Pitch)>;

class TfmMain : public QWidget, public TComponent {
public:
  static constexpr int32_t SampleRate = 44100;  // what the window asks of the input
  static constexpr int32_t FFTPoints = 1024;
  // 43.06640625 Hz, exact in single precision.
  static constexpr float BinWidth = static_cast<float>(SampleRate) / FFTPoints;
  static constexpr float MagnitudeFloor = 0.01f;
  static constexpr float FullScale = 0.5f;         // a full-scale sine on the capture's scale
  static constexpr int32_t TableRows = 4000;       // header and 3999 data rows

  // Input: the capture module's identifier of the input to measure; the
  // default input when nullptr.
  explicit TfmMain(QWidget* Parent = nullptr, const GUID* Input = nullptr);
  ~TfmMain() override;

  QFrame* Panel2;
  THighResTimer* hrtimer;
  TTimer* Timer1;
  QLabel* Panel3;
  QLabel* Label1;
  QChartView* Chart2;
  QLineSeries* Series1;
  QChartView* Chart3;
  QLineSeries* seriesf;
  // Added: what Chart3 draws of seriesf, and where it breaks its line
  // (window/RecordingChart.h).
  TRecordingChart* seriesfDrawing;
  QCheckBox* xlchk;
  QSlider* trabar;
  QLabel* Label2;
  TSpeedButton* comstart;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  TStringGrid* grill;
  TWordWrapButton* Button1;
  TSpeedButton* comfig;
  // Added: the precise frequency in the top panel, the pitch above it at
  // the right of the tabs' row, and the check boxes that make recording
  // take the one or the other.
  QLabel* Label3;
  QCheckBox* precchk;
  QLabel* Label4;
  QCheckBox* pitchchk;
  // Beside Label1: shown while no sound arrives (none for a second, or no
  // input at all).
  QLabel* NoSignal;
  // Under the tabs, beside the table and the recording controls: shown once
  // a tick finds the table full.
  QLabel* TableFull;
  // On the "Tableau" tab, under the export's button: the whole recording to
  // the clipboard and to a CSV file.
  QPushButton* comcopy;
  QPushButton* comsave;
  // In the tabs' row, between the tabs and the pitch: the input measured.
  QLabel* Label5;
  TInputBox* cominput;

  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void CaptureData(int32_t Channels, int32_t SamplesPerChannel, float** Buffers);
  void SpectrumReady(TSpectrumReadyMessage& Message);
  void trabarChange(QObject* Sender);
  void comstartClick(QObject* Sender);
  void comfigClick(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void videtab();
  void Button1Click(QObject* Sender);

  TdspSoundCaptureStream* Capture() const noexcept { return SoundCapture.get(); }
  const TRecording& Recording() const noexcept { return *FRecording; }
  // The left channel's dominant tone in hertz; NaN when it holds none.
  double PreciseFrequency() const noexcept;
  // The left channel's pitch in hertz; NaN when it holds none.
  double Pitch() const noexcept;
  void SetOnReadings(TReadingsEvent Handler) noexcept { FOnReadings = Handler; }

protected:
  void customEvent(QEvent* Event) override;

private:
  std::unique_ptr<TdspSoundCaptureStream> SoundCapture;

  // The rooms, made once the controls they work on exist.
  std::unique_ptr<TSpectrumPanel> FSpectrum;
  std::unique_ptr<TReadouts> FReadouts;
  std::unique_ptr<TInputWatch> FInputWatch;
  std::unique_ptr<TInputChooser> FInputChooser;
  std::unique_ptr<TRecording> FRecording;
  std::unique_ptr<TExport> FExport;
  std::unique_ptr<TTableOut> FTableOut;
  TReadingsEvent FOnReadings;
};
