// SPDX-License-Identifier: GPL-3.0-or-later
// The pitch readout at the right of the tabs' row: the note's name and cents
// under French and English settings, the dash where there is no pitch, its
// place, and what recording takes with "Hauteur" ticked.
#include <QCheckBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <map>
#include <set>

#include "tests/dsp/PitchSignal.h"
#include "tests/window/ReadoutFixture.h"
#include "window/Controls.h"
#include "window/FormatFloat.h"
#include "window/Readouts.h"
#include "window/StringGrid.h"

namespace {

using P = PitchSignal;

const QLocale French(QLocale::French, QLocale::France), English(QLocale::English, QLocale::UnitedStates);

double Cents(double cents) { return 440.0 * std::pow(2.0, cents / 1200.0); }
double Key(int key) { return Cents(100.0 * (key - 69)); }

P Sound(double f, P::TPartials partials = P::pkSawtooth) { return P({P::Voice{f, partials}}); }
P Silence() { return P(std::vector<P::Voice>{}); }

// Enough sound for the long frame of the lowest notes.
constexpr int32_t PitchSamples = 44100 * 3 / 10;

struct NoteCase {
  double Frequency;
  const char* Text;  // under French settings; English ones write a point
};

TEST(PitchText, TheNearestNoteInFrenchAndTheCents) {
  const NoteCase cases[] = {
      {440.0, "440,00 Hz — La3 +0,0 c"},
      {261.63, "261,63 Hz — Do3 +0,0 c"},
      {466.16, "466,16 Hz — Si♭3 +0,0 c"},
      {27.5, "27,50 Hz — La-1 +0,0 c"},
      {26.0, "26,00 Hz — Sol♯-1 +2,9 c"},
      {41.2034, "41,20 Hz — Mi0 +0,0 c"},
      {110.01, "110,01 Hz — La1 +0,2 c"},
      {4186.009, "4186,01 Hz — Do7 +0,0 c"},
      {445.0, "445,00 Hz — La3 +19,6 c"},
      {435.0, "435,00 Hz — La3 -19,8 c"},
      // The cents are rounded before the note is picked: 49.96 cents above
      // La3 are 50,0 below Si♭3.
      {Cents(49.96), "452,88 Hz — Si♭3 -50,0 c"},
      {Cents(49.94), "452,88 Hz — La3 +49,9 c"},
      {Cents(-50.04), "427,46 Hz — La3 -50,0 c"},
      {Cents(-50.06), "427,46 Hz — Sol♯3 +49,9 c"},
      // The octave starts at Do.
      {Cents(-950.04), "254,17 Hz — Do3 -50,0 c"},
      {Cents(-950.06), "254,17 Hz — Si2 +49,9 c"},
      // Every name, one octave from the middle Do.
      {Key(60), "261,63 Hz — Do3 +0,0 c"},
      {Key(61), "277,18 Hz — Do♯3 +0,0 c"},
      {Key(62), "293,66 Hz — Ré3 +0,0 c"},
      {Key(63), "311,13 Hz — Mi♭3 +0,0 c"},
      {Key(64), "329,63 Hz — Mi3 +0,0 c"},
      {Key(65), "349,23 Hz — Fa3 +0,0 c"},
      {Key(66), "369,99 Hz — Fa♯3 +0,0 c"},
      {Key(67), "392,00 Hz — Sol3 +0,0 c"},
      {Key(68), "415,30 Hz — Sol♯3 +0,0 c"},
      {Key(70), "466,16 Hz — Si♭3 +0,0 c"},
      {Key(71), "493,88 Hz — Si3 +0,0 c"},
  };
  for (const QLocale& locale : {French, English}) {
    QLocale::setDefault(locale);
    for (const NoteCase& c : cases) {
      QString text = QStringLiteral("Hauteur: ") + QString::fromUtf8(c.Text);
      if (locale == English) text.replace(',', '.');
      EXPECT_EQ(PitchText(c.Frequency).toStdString(), text.toStdString()) << c.Frequency << " Hz";
    }
    EXPECT_EQ(PitchText(NAN).toStdString(), "Hauteur: —");
  }
  QLocale::setDefault(QLocale::c());
}

struct SoundCase {
  const char* Name;
  QLocale Locale;
  P Signal;
  const char* Text;
};

P Chord(int a, int b, int c) { return P({P::Voice{Key(a)}, P::Voice{Key(b)}, P::Voice{Key(c)}}); }

TEST(PitchReadout, ShowsTheNoteOrADash) {
  const SoundCase cases[] = {
      {"French, sawtooth", French, Sound(110.0), "Hauteur: 110,00 Hz — La1 +0,0 c"},
      {"English, sawtooth", English, Sound(110.0), "Hauteur: 110.00 Hz — La1 +0.0 c"},
      {"fundamental under its partials", French, Sound(110.0, P::pkWeakFundamental),
       "Hauteur: 110,00 Hz — La1 +0,0 c"},
      {"the piano's lowest La", French, Sound(27.5), "Hauteur: 27,50 Hz — La-1 +0,0 c"},
      {"silence", French, Silence(), "Hauteur: —"},
      {"noise", English, Silence().WithNoiseLevel(-20.0), "Hauteur: —"},
      {"a chord of three equal notes", French, Chord(60, 64, 67), "Hauteur: —"},
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestSurroundings surroundings(c.Locale);
    TfmMain fm;
    EXPECT_EQ(fm.Label4->text().toStdString(), "Hauteur: —");  // before any sound
    FeedSound(fm, c.Signal, PitchSamples);
    EXPECT_EQ(fm.Label4->text().toStdString(), c.Text);
  }
}

TEST(PitchReadout, TurnsToADashWhenTheNoteStops) {
  TestSurroundings surroundings;
  TfmMain fm;
  FeedSound(fm, Sound(220.0));
  ASSERT_EQ(fm.Label4->text().toStdString(), "Hauteur: 220,00 Hz — La2 +0,0 c");
  FeedSound(fm, Silence());
  EXPECT_EQ(fm.Label4->text().toStdString(), "Hauteur: —");
  EXPECT_TRUE(std::isnan(fm.Pitch()));
}

// Input lost: the dash at once. Capture restarted after a freeze: the sound
// from before is forgotten, so a block too short for a frame reads nothing.
TEST(PitchReadout, ForgetsTheSoundWhenTheInputIsLostOrRestarted) {
  TestSurroundings surroundings;
  QLabel precise, pitch;
  QCheckBox preciseBox, pitchBox;
  TReadouts readouts(precise, pitch, preciseBox, pitchBox);
  P note = Sound(220.0);
  std::vector<float> block(PitchSamples);
  note.Fill(block.data(), PitchSamples);
  readouts.Listen(block.data(), PitchSamples);
  ASSERT_EQ(pitch.text().toStdString(), "Hauteur: 220,00 Hz — La2 +0,0 c");
  readouts.InputLost();
  EXPECT_EQ(pitch.text().toStdString(), "Hauteur: —");
  EXPECT_EQ(precise.text().toStdString(), "Fréquence précise: —");

  readouts.Listen(block.data(), PitchSamples);
  ASSERT_FALSE(std::isnan(readouts.Pitch()));
  readouts.CaptureRestarted();
  readouts.Listen(block.data(), 945);
  EXPECT_TRUE(std::isnan(readouts.Pitch()));
  EXPECT_EQ(pitch.text().toStdString(), "Hauteur: —");
}

// In the tabs' row, beside no tab, above the pages, which stay where they
// would be without it; its widest text fits.
TEST_F(WindowTest, PitchReadoutCoversNothing) {
  QTabWidget& tabs = *fm->PageControl1;
  ASSERT_EQ(fm->Label4->parentWidget(), &tabs);
  const QRect readout = fm->Label4->geometry();
  for (int i = 0; i < tabs.count(); ++i) {
    const QRect tab = tabs.tabBar()->tabRect(i).translated(tabs.tabBar()->pos());
    EXPECT_FALSE(readout.intersects(tab)) << tabs.tabText(i).toStdString();
  }
  const QRect page = QRect(fm->TabSheet1->mapTo(&tabs, QPoint()), fm->TabSheet1->size());
  EXPECT_LE(readout.bottom(), page.top());
  const QString widest = PitchText(Cents(3549.9));  // "Hauteur: 3419,59 Hz — Sol♯6 +49,9 c"
  EXPECT_LE(fm->Label4->fontMetrics().horizontalAdvance(widest), fm->Label4->contentsRect().width());

  tabs.setCornerWidget(nullptr, Qt::TopRightCorner);
  EXPECT_EQ(QRect(fm->TabSheet1->mapTo(&tabs, QPoint()), fm->TabSheet1->size()), page);
}

// A readout's new text repaints the readout alone: the panels and tabs
// under it are not painted again, nothing is laid out again, and its own
// background looks as theirs did under it, on a light and a dark palette.
TEST_F(WindowTest, ANewReadingRepaintsItsReadoutAlone) {
  struct TEvents : QObject {
    std::map<const QObject*, int> Paints, LayOuts;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++Paints[o];
      if (e->type() == QEvent::LayoutRequest) ++LayOuts[o];
      return false;
    }
  } events;
  QLabel* const readouts[] = {fm->Label3, fm->Label4};
  std::set<QWidget*> under;
  for (QLabel* readout : readouts)
    for (QWidget* w = readout->parentWidget(); w; w = w->parentWidget()) under.insert(w);
  const QPalette light = fm->palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, Qt::white);
  fm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
  for (QLabel* readout : readouts) readout->installEventFilter(&events);
  for (QWidget* w : under) w->installEventFilter(&events);
  // At first, after the window grew while the other tab showed, and after
  // the palette changed there.
  for (const char* when : {"at first", "after growing on the other tab", "after a new palette there"}) {
    SCOPED_TRACE(when);
    // What the change asked for is painted first, however busy the machine.
    const auto painted = [&] {
      int all = 0;
      for (const auto& [o, n] : events.Paints) all += n;
      return all;
    };
    for (int before = -1, round = 0; painted() != before && round < 100; ++round) {
      before = painted();
      QTest::qWait(50);
    }
    events.Paints.clear();
    events.LayOuts.clear();
    for (QLabel* readout : readouts) readout->setText(readout->text() + QStringLiteral(" 1"));
    QCoreApplication::processEvents();
    for (QLabel* readout : readouts) EXPECT_EQ(events.Paints[readout], 1) << readout->text().toStdString();
    for (QWidget* w : under) {
      EXPECT_EQ(events.Paints[w], 0) << w->metaObject()->className() << " painted again";
      EXPECT_EQ(events.LayOuts[w], 0) << w->metaObject()->className() << " laid out again";
    }
    fm->PageControl1->setCurrentWidget(fm->TabSheet2);
    QCoreApplication::processEvents();
    if (fm->size() == QSize(800, 567))
      fm->resize(900, 600);
    else
      fm->setPalette(dark);
    QCoreApplication::processEvents();
    fm->PageControl1->setCurrentWidget(fm->TabSheet1);
  }

  // Beside a plain label of the same text in its place, at the design
  // size, where the panels' layout leaves a new label where it is put.
  fm->resize(800, 567);
  for (const QPalette& palette : {light, dark}) {
    fm->setPalette(palette);
    QCoreApplication::processEvents();
    const QImage own = fm->grab().toImage();
    for (QLabel* readout : readouts) {
      auto* plain = new QLabel(readout->text(), readout->parentWidget());
      plain->setGeometry(readout->geometry());
      plain->setAlignment(readout->alignment());
      plain->setContentsMargins(readout->contentsMargins());
      plain->show();
      readout->hide();
      const QImage drawn = fm->grab().toImage();
      readout->show();
      delete plain;
      EXPECT_EQ(own, drawn) << readout->text().toStdString() << " on " << palette.window().color().name().toStdString();
    }
  }
}

using PitchRecordingTest = ReadoutRecordingTest;

// "Hauteur" ticked: the pitch with two decimals, or a dash and no point
// where there is none; it and "Valeurs précises" untick each other, and
// neither ticked is the strongest bin again.
TEST_F(PitchRecordingTest, TheBoxRecordsThePitch) {
  Hear(Sound(110.0, P::pkWeakFundamental), PitchSamples);
  ASSERT_EQ(MainFrequency, 5 * TfmMain::BinWidth);  // 215.3 Hz, the 2nd partial
  Tick_(fm->xlchk);
  Tick_(fm->pitchchk);
  ASSERT_TRUE(fm->pitchchk->isChecked());
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "110,00"));
  Tick(1);
  EXPECT_EQ(Row(1), Row_("01,0", "110,00"));
  ASSERT_EQ(fm->seriesf->count(), 1);
  EXPECT_NEAR(fm->seriesf->at(0).y(), 110.0, 0.01);

  Tick_(fm->precchk);
  EXPECT_FALSE(fm->pitchchk->isChecked());
  Tick(1);
  const double precise = fm->PreciseFrequency();
  EXPECT_EQ(Row(2).second, std::isnan(precise) ? "—" : FormatFloat("#00.00", precise).toStdString());

  Tick_(fm->pitchchk);
  EXPECT_FALSE(fm->precchk->isChecked());
  Hear(Silence().WithNoiseLevel(-20.0), PitchSamples);
  const int points = fm->seriesf->count();
  Tick(1);
  EXPECT_EQ(Row(3), Row_("03,0", "—"));
  EXPECT_EQ(fm->seriesf->count(), points);

  Hear(Sound(Key(62)), PitchSamples);
  Tick(1);
  EXPECT_EQ(Row(4), Row_("04,0", "293,66"));
  EXPECT_NEAR(fm->seriesf->at(fm->seriesf->count() - 1).y(), Key(62), 0.01);

  Tick_(fm->pitchchk);
  Tick(1);
  EXPECT_EQ(Row(5), Row_("05,0", FormatFloat("#00.0", MainFrequency).toStdString()));
  EXPECT_EQ(fm->seriesf->at(fm->seriesf->count() - 1).y(), MainFrequency);
}

}  // namespace
