#pragma once
// The measuring window. Creating it lays out its two tabs, "Mesures"
// (spectrum, frequency against time, recording controls) and "Tableau"
// (results table, export), then runs FormCreate: the capture stream opens on
// the default input in 2 channels, 16 bits, 44100 Hz, and every block it
// delivers reaches CaptureData on the GUI thread. Each channel's spectrum
// travels as a WM_SPECTRUM_READY event to SpectrumReady, which draws the left
// channel and shows its strongest frequency. Handlers report their
// exceptions through the application's error box (window/Application.h).
// Destroying the window runs FormDestroy, which frees the capture stream.
//
//   TApplication Application;  TfmMain fmMain;  fmMain.show();  qt.exec();

#include <QEvent>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "capture/Soundcard.h"
#include "dsp/dspFFT.h"
#include "dsp/dspTone.h"
#include "platform/automation/OleVariant.h"
#include "platform/classes/Component.h"
#include "timing/HighResTimer.h"

class QCheckBox;
class QChart;
class QChartView;
class QFrame;
class QLabel;
class QLineSeries;
class QSlider;
class QTabWidget;
class QTimer;
class QValueAxis;
class TChartCurve;
class TSpeedButton;
class TStringGrid;
class TTimer;
class TWrappedButton;

// The strongest frequency of the last spectrum drawn, in hertz.
extern float MainFrequency;
// The table row last written by recording; 0 when none.
extern int32_t RecordedRows;
// The spreadsheet application and workbook of the last export.
extern OleVariant ExcelApp;
extern OleVariant ExcelWorkbook;

// Releases what the unit holds at program end: the workbook, then the application.
void FinalizeMain();

constexpr auto WM_SPECTRUM_READY = static_cast<QEvent::Type>(2025);

// One channel's finished transform on its way to the window; the event owns
// it, so an event never delivered frees it too.
class TSpectrumReadyMessage : public QEvent {
public:
  TSpectrumReadyMessage(int32_t AChannel, std::unique_ptr<TdspFFT> AFFT)
      : QEvent(WM_SPECTRUM_READY), Channel(AChannel), FFT(std::move(AFFT)) {}

  int32_t Channel;
  std::unique_ptr<TdspFFT> FFT;
};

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
  QCheckBox* xlchk;
  QSlider* trabar;
  QLabel* Label2;
  TSpeedButton* comstart;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  TStringGrid* grill;
  TWrappedButton* Button1;
  TSpeedButton* comfig;
  // Added: the precise frequency in the top panel, and the check box that
  // makes recording take it.
  QLabel* Label3;
  QCheckBox* precchk;
  // Beside Label1: shown while no sound arrives (none for a second, or no
  // input at all).
  QLabel* NoSignal;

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
  // The left channel's dominant tone in hertz; NaN when it holds none.
  double PreciseFrequency() const noexcept { return FTone.Frequency(); }

protected:
  void customEvent(QEvent* Event) override;

private:
  void CreateControls();
  void CreateSpectrumChart();
  void CreateFrequencyChart();
  void ShowMainFrequency();
  void DrawRecording();
  // Microseconds on hrtimer's counter.
  int64_t RecordingClock();
  void ShowPreciseFrequency();
  double RecordedFrequency() const;
  QString RecordedFrequencyText() const;
  // Routes the stream to CaptureData in the window's format, and starts it
  // unless the meter is frozen.
  void AttachCapture();
  // While no input exists: creates the stream once one does.
  void RetryCapture();
  // Shows NoSignal a second after the last delivery; off while frozen.
  void WatchInput(bool On);
  // No delivery for a second: the precise reading has no sound to stand on.
  void InputLost();

  std::optional<GUID> FInput;
  std::unique_ptr<TdspSoundCaptureStream> SoundCapture;
  QTimer* FInputWatch = nullptr;
  QTimer* FInputRetry = nullptr;

  // Two point lists in turn: the chart holds one while the other is
  // refilled in place, so a spectrum allocates nothing.
  QList<QPointF> FSpectrumPoints[2];
  int FNextSpectrum = 0;
  std::vector<float> FSpectrumLevels;  // the same points' levels, for the curve
  TChartCurve* FSpectrumCurve = nullptr;
  QValueAxis* FTimeAxis = nullptr;
  // What the frequency chart draws of seriesf, which holds the whole
  // recording: its envelope, a few points per pixel column.
  QLineSeries* FRecordingLine = nullptr;
  float FShownFrequency = std::numeric_limits<float>::quiet_NaN();
  TdspToneEstimator FTone{SampleRate, FullScale};
  long double FShownHundredths = std::numeric_limits<long double>::quiet_NaN();
};
