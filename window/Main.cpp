#include "window/Main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/automation/OleErrors.h"
#include "window/Application.h"
#include "window/Chart.h"
#include "window/Controls.h"
#include "window/FormatFloat.h"
#include "window/OfficeWait.h"
#include "window/StringGrid.h"

float MainFrequency = 0;
int32_t RecordedRows = 0;
OleVariant ExcelApp;
OleVariant ExcelWorkbook;

void FinalizeMain() {
  ExcelWorkbook.Clear();
  ExcelApp.Clear();
}

namespace {

constexpr int SpeedButtonGroup = 1;
// A delivery comes every 20 ms: a second without one is sound lost.
constexpr int InputSilenceMs = 1000;
constexpr int InputRetryMs = 1000;
const char NoInputHint[] =
    "Aucune entrée son n'a été trouvée : un micro est-il branché, le serveur de son est-il lancé ?";
constexpr float InitialPeak = -150.0f;

// 20 log10(m), worked out in extended precision and stored as a single.
float DecibelLevel(float m) { return static_cast<float>(20.0L * std::log10(static_cast<long double>(m))); }

const float FloorLevel = DecibelLevel(TfmMain::MagnitudeFloor);
// Shown, and recorded, in place of a precise frequency when there is no tone.
const QString NoTone = QStringLiteral("—");

// The design size when the screen's free area holds it, else that area (a
// large scale factor): the whole window is on the screen, centred there,
// and the controls scroll. A window that does not fit opens maximised, so
// that a window manager fits its frame in too.
void PlaceOnScreen(QWidget& window, QSize design) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    window.resize(design);
    return;
  }
  const QRect area = screen->availableGeometry();
  QRect placed({}, design.boundedTo(area.size()));
  placed.moveCenter(area.center());
  window.setGeometry(placed);
  if (placed.size() != design) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

}  // namespace

TfmMain::TfmMain(QWidget* Parent, const GUID* Input)
    : QWidget(Parent), TComponent(nullptr), FInput(Input ? std::optional(*Input) : std::nullopt) {
  setWindowTitle("Pelorin");
  setFont(QFont("DejaVu Sans Condensed", 8));
  PlaceOnScreen(*this, {800, 567});
  CreateControls();
  Guarded([this] { FormCreate(this); });
}

TfmMain::~TfmMain() {
  Guarded([this] { FormDestroy(this); });
}

void TfmMain::CreateControls() {
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* controls = new QWidget;
  controls->setFixedSize(800, 567);
  scroll->setWidget(controls);
  (new QVBoxLayout(this))->addWidget(scroll);
  layout()->setContentsMargins({});
  PageControl1 = new QTabWidget(controls);
  PageControl1->setGeometry(2, 2, 785, 536);
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  PageControl1->addTab(TabSheet1, "Mesures");
  PageControl1->addTab(TabSheet2, "Tableau");
  PageControl1->setCurrentWidget(TabSheet1);

  // Lowered outer and raised inner bevel: an etched line.
  Panel2 = new QFrame(TabSheet1);
  Panel2->setGeometry(3, 4, 773, 502);
  Panel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel2->setLineWidth(1);

  Panel3 = new QLabel("Spectre (canal gauche)", Panel2);
  Panel3->setGeometry(2, 2, 769, 18);
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel3->setAlignment(Qt::AlignCenter);

  Label1 = new QLabel("Label1", Panel3);
  Label1->move(21, 1);
  Label1->adjustSize();

  // At the panel's right end, clear of its centred caption.
  Label3 = new QLabel(Panel3);
  Label3->setGeometry(520, 1, 228, 16);
  Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ShowPreciseFrequency();
  NoSignal = new QLabel("Pas de signal d'entrée", Panel3);
  NoSignal->setStyleSheet("color: rgb(192, 0, 0)");
  NoSignal->adjustSize();
  // Between the main frequency and the centred caption.
  NoSignal->move(200, 1);
  NoSignal->hide();
  FInputWatch = new QTimer(this);
  FInputWatch->setSingleShot(true);
  FInputWatch->setInterval(InputSilenceMs);
  connect(FInputWatch, &QTimer::timeout, this, [this] { InputLost(); });
  FInputRetry = new QTimer(this);
  FInputRetry->setInterval(InputRetryMs);
  connect(FInputRetry, &QTimer::timeout, this, [this] { Guarded([this] { RetryCapture(); }); });

  hrtimer = new THighResTimer(this);
  hrtimer->SetAccuracy(0);
  hrtimer->SetResolution(1);
  hrtimer->SetUseTSC(true);

  Timer1 = new TTimer(this);
  Timer1->SetInterval(1000);
  // The ticks keep their rhythm on the clock their times are read from, so
  // that row n of a recording reads n intervals.
  if (hrtimer->CountSpeed() > 0) Timer1->SetClock(TTimer::TClock::Bind(this, &TfmMain::RecordingClock));

  CreateSpectrumChart();
  CreateFrequencyChart();

  xlchk = new QCheckBox("Passer les valeurs au tableau", Panel2);
  // The design's width, or more when this font needs it for the caption.
  xlchk->setGeometry(16, 467, std::max(162, xlchk->sizeHint().width()), 19);

  trabar = new QSlider(Qt::Horizontal, Panel2);
  trabar->setGeometry(205, 462, 172, 29);
  trabar->setRange(1, 60);
  trabar->setValue(1);
  trabar->setPageStep(2);
  trabar->setTickInterval(5);
  trabar->setTickPosition(QSlider::TicksBothSides);

  Label2 = new QLabel("1 s", Panel2);
  Label2->move(384, 470);
  Label2->adjustSize();

  comstart = new TSpeedButton(Panel2, SpeedButtonGroup);
  comstart->setText("Enregistrer");
  comstart->setGeometry(673, 461, 88, 32);

  grill = new TStringGrid(TabSheet2, 2, TableRows, 100, 24);
  grill->setGeometry(36, 13, 223, 483);

  Button1 = new TWrappedButton("Passer les valeurs à XL (et arrêt des mesures)", TabSheet2);
  Button1->setGeometry(359, 65, 212, 61);
  QFont big = font();
  big.setPointSize(12);
  big.setBold(true);
  Button1->setFont(big);

  comfig = new TSpeedButton(Panel2, SpeedButtonGroup);
  comfig->setText("Figer");
  comfig->setGeometry(438, 460, 88, 32);

  // In the gap between "Figer" and "Enregistrer".
  precchk = new QCheckBox("Valeurs précises", Panel2);
  precchk->setGeometry(538, 467, 128, 19);

  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(Timer1); }); });
  connect(trabar, &QSlider::valueChanged, this, [this] { Guarded([this] { trabarChange(trabar); }); });
  connect(comstart, &QToolButton::clicked, this, [this] { Guarded([this] { comstartClick(comstart); }); });
  connect(comfig, &QToolButton::clicked, this, [this] { Guarded([this] { comfigClick(comfig); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });
}

// Series1 holds the spectrum's points; FSpectrumCurve draws them.
void TfmMain::CreateSpectrumChart() {
  QChart* chart = NewChart();
  QValueAxis* frequency = NewAxis(font(), 0, SampleRate / 2, 5000);
  frequency->setMinorTickCount(4);
  frequency->setMinorGridLineVisible(false);  // ticks on the axis only
  frequency->setTitleText("Frequency, Hz");
  QValueAxis* level = NewAxis(font(), -60, 0, 10);
  level->setTitleText("Amplitude, db");
  level->setTitleBrush(QColor(64, 0, 64));
  AddAxis(*chart, frequency, Qt::AlignBottom, nullptr);
  AddAxis(*chart, level, Qt::AlignLeft, nullptr);
  Chart2 = NewChartView(chart, Panel2, QRect(2, 20, 415, 433));
  FSpectrumCurve = new TChartCurve(*Chart2, FFTPoints / 2, 0, BinWidth);
  Series1 = new QLineSeries(this);
  Series1->setPen(FSpectrumCurve->Pen());
  for (auto& points : FSpectrumPoints) points.resize(FFTPoints / 2);
  FSpectrumLevels.resize(FFTPoints / 2);
}

void TfmMain::CreateFrequencyChart() {
  QChart* chart = NewChart();
  FRecordingLine = NewRedLine(*chart);
  seriesf = new QLineSeries(this);
  seriesf->setPen(FRecordingLine->pen());
  FTimeAxis = NewAxis(font(), 0, 1, 1);
  FTimeAxis->setTickType(QValueAxis::TicksFixed);
  FTimeAxis->setLabelFormat("%.6g");
  QValueAxis* frequency = NewAxis(font(), 0, 7500, 1000);
  AddAxis(*chart, FTimeAxis, Qt::AlignBottom, FRecordingLine);
  AddAxis(*chart, frequency, Qt::AlignLeft, FRecordingLine);
  Chart3 = NewChartView(chart, Panel2, QRect(418, 20, 354, 433));
}

void TfmMain::FormCreate(QObject*) {
  grill->SetCells(0, 0, "t (s)");
  grill->SetCells(1, 0, "Freq. max (Hz)");
  RecordedRows = 0;
  TApplication::SetTitle("Quelvar - " + windowTitle());
  try {
    SoundCapture = std::make_unique<TdspSoundCaptureStream>(FInput ? &*FInput : nullptr);
  } catch (const ESoundCaptureStreamError& e) {
    // No input now: say what to check, and take one as soon as it appears.
    NoSignal->show();
    FInputRetry->start();
    throw ESoundCaptureStreamError(std::string(e.what()) + "\n" + NoInputHint);
  }
  AttachCapture();
}

void TfmMain::AttachCapture() {
  SoundCapture->SetOnData(TdspCaptureDataEvent::Bind(this, &TfmMain::CaptureData));
  SoundCapture->SetFormat(2, 16, SampleRate);
  if (comfig->Down()) return;
  SoundCapture->Start();
  WatchInput(true);
}

void TfmMain::RetryCapture() {
  try {
    SoundCapture = std::make_unique<TdspSoundCaptureStream>(FInput ? &*FInput : nullptr);
  } catch (const ESoundCaptureStreamError&) {
    return;  // still none
  }
  FInputRetry->stop();
  AttachCapture();
}

void TfmMain::WatchInput(bool On) {
  if (On) {
    FInputWatch->start();
  } else {
    FInputWatch->stop();
    NoSignal->hide();
  }
}

void TfmMain::InputLost() {
  NoSignal->show();
  FTone.Reset();
  ShowPreciseFrequency();
}

void TfmMain::FormDestroy(QObject*) { SoundCapture.reset(); }

void TfmMain::CaptureData(int32_t Channels, int32_t SamplesPerChannel, float** Buffers) {
  NoSignal->hide();
  FInputWatch->start();
  if (Channels < 1) return;  // no channel to read
  const int32_t Count = std::min(FFTPoints, SamplesPerChannel);

  auto RunChannelFFT = [&](int32_t ChannelIndex) {
    auto fft = std::make_unique<TdspFFT>(nullptr);
    try {
      fft->SetBufferSize(FFTPoints);
      float* in = fft->RealIn();
      const float* samples = Buffers[ChannelIndex];
      for (int32_t i = 0; i < Count; ++i) in[i] = samples[i];
      fft->Process();
      fft->ComputeMagnitudes();
      QCoreApplication::postEvent(this, new TSpectrumReadyMessage(ChannelIndex, std::move(fft)));
    } catch (...) {
      // A failed job shows nothing; its object goes with fft.
    }
  };

  RunChannelFFT(0);
  if (Channels > 1) RunChannelFFT(1);
  FTone.Process(Buffers[0], SamplesPerChannel);
  ShowPreciseFrequency();
}

void TfmMain::customEvent(QEvent* Event) {
  if (Event->type() != WM_SPECTRUM_READY) return QWidget::customEvent(Event);
  auto& message = static_cast<TSpectrumReadyMessage&>(*Event);
  Guarded([&] { SpectrumReady(message); });
}

void TfmMain::SpectrumReady(TSpectrumReadyMessage& Message) {
  const std::unique_ptr<TdspFFT> fft = std::move(Message.FFT);
  // The panel shows the left channel; the right one is freed unread.
  if (!fft || Message.Channel != 0) return;

  const int32_t count = fft->HalfSize();
  const float* magnitudes = fft->RealOut();
  QList<QPointF>& points = FSpectrumPoints[FNextSpectrum];
  FNextSpectrum ^= 1;
  if (points.size() != count) points.resize(count);
  QPointF* point = points.data();

  float Peak = InitialPeak;
  for (int32_t i = 0; i < count; ++i) {
    const float m = std::max(magnitudes[i], MagnitudeFloor);
    // Most bins of a clean tone lie on the floor: its level is worked out once.
    const float Level = m == MagnitudeFloor ? FloorLevel : DecibelLevel(m);
    const float frequency = static_cast<float>(i) * BinWidth;
    point[i] = QPointF(frequency, Level);
    if (i < static_cast<int32_t>(FSpectrumLevels.size())) FSpectrumLevels[static_cast<std::size_t>(i)] = Level;
    if (Level > Peak) {
      Peak = Level;
      MainFrequency = frequency;
    }
  }
  Series1->replace(points);
  if (count == static_cast<int32_t>(FSpectrumLevels.size())) FSpectrumCurve->SetValues(FSpectrumLevels.data());
  ShowMainFrequency();
}

// Formats only when the value changed, so a steady tone costs no text work.
void TfmMain::ShowMainFrequency() {
  if (MainFrequency == FShownFrequency) return;
  FShownFrequency = MainFrequency;
  Label1->setText(QStringLiteral("Fréquence principale: ") + FormatFloat("#0.0", MainFrequency) +
                  QStringLiteral(" Hz"));
  Label1->adjustSize();
}

// Formats only when the hundredths shown change.
void TfmMain::ShowPreciseFrequency() {
  const double frequency = PreciseFrequency();
  const long double hundredths = std::isnan(frequency) ? -1.0L : std::roundl(frequency * 100.0L);
  if (hundredths == FShownHundredths) return;
  FShownHundredths = hundredths;
  Label3->setText(QStringLiteral("Fréquence précise: ") +
                  (std::isnan(frequency) ? NoTone : FormatFloat("#0.00", frequency) + QStringLiteral(" Hz")));
}

// What recording takes: the strongest bin, or with "Valeurs précises"
// ticked the precise frequency, NaN and a dash when there is no tone.
double TfmMain::RecordedFrequency() const { return precchk->isChecked() ? PreciseFrequency() : MainFrequency; }

QString TfmMain::RecordedFrequencyText() const {
  if (!precchk->isChecked()) return FormatFloat("#00.0", MainFrequency);
  const double frequency = PreciseFrequency();
  return std::isnan(frequency) ? NoTone : FormatFloat("#00.00", frequency);
}

void TfmMain::trabarChange(QObject*) {
  Label2->setText(QString::number(trabar->value()) + " s");
  Label2->adjustSize();
  Timer1->SetInterval(trabar->value() * 1000);
}

void TfmMain::comstartClick(QObject*) {
  if (!comstart->Down()) {
    Timer1->SetEnabled(false);
    return;
  }
  videtab();
  RecordedRows = 0;
  if (xlchk->isChecked()) {
    grill->SetCells(0, 1, "0");
    grill->SetCells(1, 1, RecordedFrequencyText());
  }
  Timer1->SetEnabled(true);
  hrtimer->MarkStart();
  seriesf->clear();
  DrawRecording();
}

void TfmMain::comfigClick(QObject*) {
  // Without a capture stream there is nothing to stop or start; the
  // button still shows which way it would go.
  if (comfig->Down()) {
    if (SoundCapture) SoundCapture->Stop();
    comfig->setText("Redémarrer");
  } else {
    if (SoundCapture) {
      FTone.Reset();  // the sound from before the freeze does not join the new
      SoundCapture->Start();
    }
    comfig->setText("Figer");
  }
  // Frozen, no sound is expected; without a stream there is none to wait for.
  if (SoundCapture) WatchInput(!comfig->Down());
}

int64_t TfmMain::RecordingClock() {
  return static_cast<int64_t>(static_cast<double>(hrtimer->ReadCounter()()) / hrtimer->CountSpeed());
}

void TfmMain::Timer1Timer(QObject*) {
  hrtimer->MarkStop();
  const auto t = static_cast<double>(static_cast<long double>(hrtimer->ElapsedMicroseconds()) * 1e-6L);
  const double frequency = RecordedFrequency();
  if (!std::isnan(frequency)) seriesf->append(t, frequency);
  DrawRecording();
  if (!xlchk->isChecked()) return;
  RecordedRows += 1;
  if (RecordedRows <= TableRows - 1) {
    grill->SetCells(0, RecordedRows, FormatFloat("#00.0", t));
    grill->SetCells(1, RecordedRows, RecordedFrequencyText());
  }
  if (RecordedRows > 10) grill->SetTopRow(RecordedRows - 10);
  if (RecordedRows == TableRows) RecordedRows = TableRows - 1;
}

void TfmMain::videtab() {
  for (int row = 1; row < TableRows; ++row) {
    grill->SetCells(0, row, QString());
    grill->SetCells(1, row, QString());
  }
}

void TfmMain::Button1Click(QObject*) {
  Timer1->SetEnabled(false);
  comstart->SetDown(false);
  // Modal while the office starts and the copy runs: the window takes no
  // second export, capture and the spectrum go on behind it. Cancel gives
  // the start up, or ends the copy at that row.
  auto filled = [this](int32_t row) { return row < TableRows && !grill->Cells(0, row).isEmpty(); };
  int32_t rows = 0;
  while (filled(rows)) ++rows;
  QProgressDialog progress("Démarrage du tableur…", "Annuler", 0, rows, this);
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  progress.show();

  try {
    TOfficeWait wait(progress);
    ExcelApp = CreateOleObject("Excel.Application");
  } catch (const EOleSysError& e) {
    if (e.ErrorCode() == E_ABORT) return;  // given up: nothing to report
    throw;
  }
  progress.setLabelText("Passage des valeurs à XL…");
  ExcelApp.OlePropertySet("visible", true);
  ExcelWorkbook = ExcelApp.OleFunction("Workbooks").OleFunction("Add");
  ExcelApp.OlePropertySet("cells", 1, 1, "t(s)");
  ExcelApp.OlePropertySet("cells", 1, 2, "Fréquence (Hz)");
  for (int32_t r = 0; filled(r); ++r) {
    progress.setValue(r);
    if (progress.wasCanceled()) {
      // Rows 1 to r - 1 of the table are in the sheet, and stay there.
      const int32_t copied = std::max(r - 1, 0);
      QMessageBox::information(this, TApplication::Title(),
                               QString(copied > 1 ? "Passage interrompu : %1 lignes de valeurs sur %2 sont passées au "
                                                    "tableur et y restent."
                                                  : "Passage interrompu : %1 ligne de valeurs sur %2 est passée au "
                                                    "tableur et y reste.")
                                   .arg(copied)
                                   .arg(rows - 1));
      return;
    }
    ExcelApp.OlePropertySet("cells", r + 1, 2, grill->Cells(1, r).toStdString());
    ExcelApp.OlePropertySet("cells", r + 1, 1, grill->Cells(0, r).toStdString());
  }
}

// The bottom axis follows the recorded times, from the first to the last;
// the chart draws the recording as it looks at the plot's width.
void TfmMain::DrawRecording() {
  const qsizetype count = seriesf->count();
  if (count == 0) {
    FTimeAxis->setRange(0, 1);
    FRecordingLine->clear();
    return;
  }
  double low = seriesf->at(0).x();
  double high = seriesf->at(count - 1).x();
  if (high <= low) {
    low -= 1;
    high += 1;
  }
  FTimeAxis->setRange(low, high);
  FTimeAxis->applyNiceNumbers();
  FRecordingLine->replace(
      ColumnEnvelope(seriesf->points(), FTimeAxis->min(), FTimeAxis->max(), Chart3->chart()->plotArea()));
}
