// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/MainLayout.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

#include "timing/HighResTimer.h"
#include "window/Chart.h"
#include "window/ChartCurve.h"
#include "window/Controls.h"
#include "window/GrowingLayout.h"
#include "window/Guarded.h"
#include "window/InputChooser.h"
#include "window/Keyboard.h"
#include "window/Main.h"
#include "window/RecordingChart.h"
#include "window/SpectrumAxis.h"
#include "window/StringGrid.h"

namespace {

constexpr QSize DesignSize(800, 567);
constexpr int SpeedButtonGroup = 1;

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

// The controls' parent, scrolled in the window: at least the design size,
// or the room the window has on its screen where the design does not fit
// there (a large scale factor), so that every control then shows without
// scrolling; larger, it takes the whole window and the controls grow with
// it (window/GrowingLayout.h).
class TControls : public QObject {
public:
  explicit TControls(QWidget& window) : QObject(&window), FWindow(window), FScroll(*new QScrollArea(&window)) {
    FScroll.setFrameShape(QFrame::NoFrame);
    FScroll.setFocusPolicy(Qt::NoFocus);
    FScroll.setWidgetResizable(true);
    auto* controls = new QWidget;
    controls->resize(DesignSize);
    FScroll.setWidget(controls);
    (new QVBoxLayout(&window))->addWidget(&FScroll);
    window.layout()->setContentsMargins({});
    window.installEventFilter(this);
    Fit();
  }
  QWidget& Controls() const { return *FScroll.widget(); }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
      case QEvent::WindowActivate:  // framed by then
        Fit();
        break;
      default:
        break;
    }
    return false;
  }

private:
  // The window's frame is known once the window manager framed it: then
  // the frame, not only the window, is centred, once.
  void Fit() {
    const QScreen* screen = FWindow.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = FWindow.frameGeometry().size() - FWindow.size();
    if (!FFramed && !frame.isNull()) {
      FFramed = true;
      if (!FWindow.isMaximized() && !FWindow.isFullScreen()) {
        QRect centred = FWindow.frameGeometry();
        centred.moveCenter(area.center());
        if (area.contains(centred)) FWindow.move(centred.topLeft());
      }
    }
    const QSize least = DesignSize.boundedTo(area.size() - frame);
    if (Controls().minimumSize() == least) return;
    Controls().setMinimumSize(least);
    QCoreApplication::postEvent(&FScroll, new QEvent(QEvent::LayoutRequest));
  }

  QWidget& FWindow;
  QScrollArea& FScroll;
  bool FFramed = false;
};

void LayOutSpectrumChart(TfmMain& Form) {
  QChart* chart = NewChart();
  QValueAxis* frequency = NewAxis(Form.font(), 0, TfmMain::SampleRate / 2, 5000);
  frequency->setMinorTickCount(4);
  frequency->setMinorGridLineVisible(false);  // ticks on the axis only
  frequency->setTitleText("Frequency, Hz");
  QValueAxis* level = NewAxis(Form.font(), -60, 0, 10);
  level->setTitleText("Amplitude, db");
  level->setTitleBrush(QColor(64, 0, 64));
  AddAxis(*chart, frequency, Qt::AlignBottom, nullptr);
  AddAxis(*chart, level, Qt::AlignLeft, nullptr);
  Form.Chart2 = NewChartView(chart, Form.Panel2, QRect(2, 20, 415, 433));
  Form.Series1 = new QLineSeries(&Form);
  Form.Series1->setPen(RedHairline());
  new TSpectrumAxis(*Form.Chart2, *frequency, *new TChartCurve(*Form.Chart2, *Form.Series1));
}

void LayOutFrequencyChart(TfmMain& Form) {
  QChart* chart = NewChart();
  QLineSeries* line = NewRedLine(*chart);
  Form.seriesf = new QLineSeries(&Form);
  Form.seriesf->setPen(line->pen());
  QValueAxis* time = NewAxis(Form.font(), 0, 1, 1);
  time->setTickType(QValueAxis::TicksFixed);
  time->setLabelFormat("%.6g");
  QValueAxis* frequency = NewAxis(Form.font(), 0, 7500, 1000);
  AddAxis(*chart, time, Qt::AlignBottom, line);
  AddAxis(*chart, frequency, Qt::AlignLeft, line);
  Form.Chart3 = NewChartView(chart, Form.Panel2, QRect(418, 20, 354, 433));
  Form.seriesfDrawing = new TRecordingChart(*Form.Chart3, *line, *time, *Form.seriesf);
}

// The top panel has no room left for the pitch beside the main and the
// precise frequencies: it stands above them, at the right end of the tabs'
// row, its text ending where Label3's does (give or take the page's frame,
// laid out only once the window shows). Its size is that of its widest
// text, and no taller than the tabs, so that the pages stay where they are.
void LayOutPitch(TfmMain& Form) {
  const int right =
      Form.PageControl1->width() - Form.Label3->mapTo(Form.PageControl1, Form.Label3->rect().topRight()).x() - 1;
  const QFontMetrics metrics = Form.PageControl1->fontMetrics();
  Form.Label4 = new TReadoutLabel(Form.PageControl1, {metrics.horizontalAdvance(QStringLiteral(
                                                          "Hauteur: 0000,00 Hz — Sol♯-1 +00,0 c")) + right,
                                                      metrics.height()});
  Form.Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Form.Label4->setContentsMargins(0, 0, right, 0);
  Form.PageControl1->setCornerWidget(Form.Label4, Qt::TopRightCorner);
}

void BindHandlers(TfmMain& Form) {
  TfmMain* f = &Form;
  QObject::connect(f->Timer1, &QTimer::timeout, f, [f] { Guarded([f] { f->Timer1Timer(f->Timer1); }); });
  QObject::connect(f->trabar, &QSlider::valueChanged, f, [f] { Guarded([f] { f->trabarChange(f->trabar); }); });
  QObject::connect(f->comstart, &QToolButton::clicked, f, [f] { Guarded([f] { f->comstartClick(f->comstart); }); });
  QObject::connect(f->comfig, &QToolButton::clicked, f, [f] { Guarded([f] { f->comfigClick(f->comfig); }); });
  QObject::connect(f->Button1, &QPushButton::clicked, f, [f] { Guarded([f] { f->Button1Click(f->Button1); }); });
}

// The charts grow by their own size policy, the panels and the line under
// the tabs across, the table downwards; the slider keeps its length. Each container places its
// controls by the same rule (window/GrowingLayout.h); a tab's pages grow as
// the tab widget does.
void LetGrow(TfmMain& Form, QWidget& controls) {
  Form.Panel2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Form.Panel3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Form.trabar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Form.grill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  Form.TableFull->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);  // a line across the window
  new TGrowingLayout(controls, controls, DesignSize);
  for (QWidget* page : {Form.TabSheet1, Form.TabSheet2})
    new TGrowingLayout(*page, *Form.PageControl1, Form.PageControl1->size());
  for (QWidget* panel : std::initializer_list<QWidget*>{Form.Panel2, Form.Panel3}) new TGrowingLayout(*panel);
}

}  // namespace

void LayOut(TfmMain& Form) {
  Form.setWindowTitle("Pelorin");
  Form.setFont(QFont("DejaVu Sans Condensed", 8));
  PlaceOnScreen(Form, DesignSize);
  QWidget* controls = &(new TControls(Form))->Controls();

  Form.PageControl1 = new QTabWidget(controls);
  Form.PageControl1->setGeometry(2, 2, 785, 536);
  Form.TabSheet1 = new QWidget;
  Form.TabSheet2 = new QWidget;
  Form.PageControl1->addTab(Form.TabSheet1, "Mesures");
  Form.PageControl1->addTab(Form.TabSheet2, "Tableau");
  Form.PageControl1->setCurrentWidget(Form.TabSheet1);

  // Lowered outer and raised inner bevel: an etched line.
  Form.Panel2 = new QFrame(Form.TabSheet1);
  Form.Panel2->setGeometry(3, 4, 773, 502);
  Form.Panel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Form.Panel2->setLineWidth(1);

  Form.Panel3 = new QLabel("Spectre (canal gauche)", Form.Panel2);
  Form.Panel3->setGeometry(2, 2, 769, 18);
  Form.Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Form.Panel3->setAlignment(Qt::AlignCenter);

  Form.Label1 = new QLabel(Form.Panel3);
  Form.Label1->move(21, 1);
  Form.Label1->adjustSize();

  // At the panel's right end, clear of its centred caption.
  Form.Label3 = new TReadoutLabel(Form.Panel3, {228, 16});
  Form.Label3->move(520, 1);
  Form.Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Form.NoSignal = new QLabel("Pas de signal d'entrée", Form.Panel3);
  Form.NoSignal->setStyleSheet("color: rgb(192, 0, 0)");
  Form.NoSignal->adjustSize();
  // Between the main frequency and the centred caption.
  Form.NoSignal->move(200, 1);
  Form.NoSignal->hide();
  LayOutPitch(Form);
  LayOutInputChooser(Form);

  // Its rate is measured while the window opens.
  Form.hrtimer = new THighResTimer(&Form, TCalibration::InBackground);
  Form.hrtimer->SetAccuracy(0);
  Form.hrtimer->SetResolution(1);
  Form.hrtimer->SetUseTSC(true);

  Form.Timer1 = new TTimer(&Form);
  Form.Timer1->SetInterval(1000);

  LayOutSpectrumChart(Form);
  LayOutFrequencyChart(Form);

  Form.xlchk = new QCheckBox("Passer les valeurs au tableau", Form.Panel2);
  // The design's width, or more when this font needs it for the caption.
  Form.xlchk->setGeometry(16, 467, std::max(162, Form.xlchk->sizeHint().width()), 19);

  Form.trabar = new QSlider(Qt::Horizontal, Form.Panel2);
  Form.trabar->setGeometry(205, 462, 172, 29);
  Form.trabar->setRange(1, 60);
  Form.trabar->setValue(1);
  Form.trabar->setPageStep(2);
  Form.trabar->setTickInterval(5);
  Form.trabar->setTickPosition(QSlider::TicksBothSides);

  Form.Label2 = new QLabel("1 s", Form.Panel2);
  Form.Label2->move(384, 470);
  Form.Label2->adjustSize();

  Form.comstart = new TSpeedButton(Form.Panel2, SpeedButtonGroup);
  Form.comstart->setText("Enregistrer");
  Form.comstart->setGeometry(673, 461, 88, 32);

  Form.grill = new TStringGrid(Form.TabSheet2, 2, TfmMain::TableRows, 100, 24);
  Form.grill->setGeometry(36, 13, 223, 483);

  Form.Button1 = new TWordWrapButton("Passer les valeurs à XL (et arrêt des mesures)", Form.TabSheet2);
  Form.Button1->setGeometry(359, 65, 212, 61);
  QFont big = Form.font();
  big.setPointSize(12);
  big.setBold(true);
  Form.Button1->setFont(big);

  // Under the export's button, clear of it.
  Form.comcopy = new QPushButton("Copier", Form.TabSheet2);
  Form.comcopy->setGeometry(359, 146, 212, 28);
  Form.comcopy->setToolTip("Tout l'enregistrement dans le presse-papiers, en colonnes (Ctrl+C sur le tableau)");
  Form.comsave = new QPushButton("Enregistrer le tableau…", Form.TabSheet2);
  Form.comsave->setGeometry(359, 182, 212, 28);
  Form.comsave->setToolTip("Tout l'enregistrement dans un fichier CSV");

  Form.comfig = new TSpeedButton(Form.Panel2, SpeedButtonGroup);
  Form.comfig->setText("Figer");
  Form.comfig->setGeometry(438, 460, 88, 32);

  // In the gap between "Figer" and "Enregistrer", one above the other.
  Form.precchk = new QCheckBox("Valeurs précises", Form.Panel2);
  Form.precchk->setGeometry(538, 460, 128, 16);
  Form.pitchchk = new QCheckBox("Hauteur", Form.Panel2);
  Form.pitchchk->setGeometry(538, 477, 128, 16);

  // Under the tabs, where the window has room left: beside the table and
  // the recording controls, whichever tab shows.
  Form.TableFull = new TElidedLabel(QString("Tableau plein : %1 lignes, la suite n'y est plus inscrite ; « Copier » et "
                                            "« Enregistrer le tableau… » prennent tout l'enregistrement.")
                                        .arg(TfmMain::TableRows - 1),
                                    controls);
  Form.TableFull->setStyleSheet("color: rgb(192, 0, 0)");
  Form.TableFull->setGeometry(24, 542, 760, 18);
  Form.TableFull->hide();

  BindHandlers(Form);
  // Last, once every control is made.
  LetGrow(Form, *controls);
  BindKeys(Form);
}
