// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keyboard on a real X server under a window manager, the
// window active: Tab goes round every control in reading order, Espace
// freezes unless the focused control takes it, Ctrl+E exports, Ctrl+Q
// closes the window, F1 shows the "À propos" box.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/InputChooser.h"
#include "window/StringGrid.h"

namespace {

// Sends key events to whichever widget has the focus and reads the effect from the window's
// controls. The constructor first makes the window active, because an inactive one has no focus
// widget to send keys to. For the Tab order, TabRound records where the focus goes, TabStops lists
// what it should have reached, and Place turns a control into its index in the round. The other
// tests set a starting focus, press a key and compare the buttons, the check box, the timer or the
// window's visibility.
class KeyboardTest : public WindowTest {
protected:
  KeyboardTest() {
    fm->activateWindow();
    // EXPECT and not ASSERT, since the latter returns from the function with a value, which a
    // constructor cannot do.
    EXPECT_TRUE(QTest::qWaitForWindowActive(fm.get(), 10000));
  }
  static QWidget* Focus() { return QApplication::focusWidget(); }
  // A key pressed and released where the focus is, as the keyboard does.
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    // Without a focused widget the key goes to the active window, so shortcuts can still be tried.
    QWidget* at = Focus() ? Focus() : QApplication::activeWindow();
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, key, modifiers);
    // Lets queued effects of the key happen before the caller looks at the result.
    QCoreApplication::processEvents();
  }
  // The focus going round with Tab from `from`, until it comes back.
  static std::vector<QWidget*> TabRound(QWidget* from) {
    from->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> round{Focus()};
    // The bound ends the loop if the focus gets stuck or circles among controls that leave out the
    // start.
    for (int i = 0; i < 50; ++i) {
      Key(Qt::Key_Tab);
      // The return to the start is not pushed, so a completed round holds its first control once.
      if (Focus() == round.front()) return round;
      round.push_back(Focus());
    }
    ADD_FAILURE() << "Tab never came back to where it started";
    return round;
  }
  // Every control on the page that Tab must reach, whoever added it.
  static std::vector<QWidget*> TabStops(QWidget* page) {
    // A widget with a focus proxy hands the focus on and never becomes the focus widget itself, so
    // it is left out, as are hidden and disabled ones.
    std::vector<QWidget*> stops;
    for (QWidget* w : page->findChildren<QWidget*>())
      if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) stops.push_back(w);
    return stops;
  }
  // Gives round.size() for a control that is not in the round, so a result below the size means
  // that Tab reached it.
  static std::size_t Place(const std::vector<QWidget*>& round, const QWidget* w) {
    return static_cast<std::size_t>(std::find(round.begin(), round.end(), w) - round.begin());
  }
};

// Runs one round per page, each starting at the tab bar, which both pages share. Controls found on
// the page are checked for being reached at all, the named ones also for their order.
TEST_F(KeyboardTest, TabGoesRoundEveryControlInReadingOrder) {
  QTabBar* tabs = fm->PageControl1->tabBar();
  const std::vector<QWidget*> measures = TabRound(tabs);
  for (QWidget* stop : TabStops(fm->TabSheet1))
    EXPECT_LT(Place(measures, stop), measures.size()) << stop->metaObject()->className() << " never gets the focus";
  // Only the relative order counts, so further controls may stand between these.
  std::vector<std::size_t> order;
  for (QWidget* w : {static_cast<QWidget*>(tabs), static_cast<QWidget*>(fm->xlchk), static_cast<QWidget*>(fm->trabar),
                     static_cast<QWidget*>(fm->comfig), static_cast<QWidget*>(fm->comstart)})
    order.push_back(Place(measures, w));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "left to right under the charts";
  // Needed beside the sort check: a missing control gets the highest index, and at the end of the
  // list it would still look sorted.
  EXPECT_LT(order.back(), measures.size());
  ASSERT_GE(measures.size(), 2u);
  EXPECT_EQ(measures[1], fm->cominput) << "the input chooser, beside the tabs, comes next";

  // Done before the second round, because the controls of a hidden page cannot take the focus.
  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  const std::vector<QWidget*> table = TabRound(tabs);
  for (QWidget* stop : TabStops(fm->TabSheet2))
    EXPECT_LT(Place(table, stop), table.size()) << stop->metaObject()->className() << " never gets the focus";
  ASSERT_GE(table.size(), 4u);
  EXPECT_EQ(table[1], fm->cominput) << "the input chooser stands beside the tabs on both";
  EXPECT_EQ(table[2], fm->grill);
  EXPECT_EQ(table[3], fm->Button1) << "Tab leaves the table for the button beside it";
}

// The focus stays on the slider while two other controls are clicked, so Espace still reaches the
// slider and freezes. If the check box had taken the focus, Espace would have ticked it instead.
TEST_F(KeyboardTest, AClickLeavesTheFocusWhereItWas) {
  fm->trabar->setFocus(Qt::TabFocusReason);
  Click(fm->comstart);
  Click(fm->xlchk);
  EXPECT_TRUE(fm->comstart->Down());
  EXPECT_EQ(Focus(), fm->trabar);
  Key(Qt::Key_Space);
  EXPECT_TRUE(fm->comfig->Down()) << "Espace is still Figer";
}

// Where the focus is when Espace is pressed, and which of "Figer",
// "Enregistrer" and the check box it toggles.
struct SpaceCase {
  const char* name;
  // A plain function of the window, so that the table can name a control before any particular
  // window is involved.
  QWidget* (*focus)(TfmMain&);
  // Exactly one is true in each row: a press must do its one thing and leave the other two alone.
  bool freezes, records, ticks;
};

// The second press undoes the first and is checked too, so each row starts from the same state as
// the one before.
TEST_F(KeyboardTest, EspaceFreezesUnlessTheFocusedControlTakesIt) {
  const SpaceCase cases[] = {
      {"the slider", [](TfmMain& f) -> QWidget* { return f.trabar; }, true, false, false},
      {"Figer itself", [](TfmMain& f) -> QWidget* { return f.comfig; }, true, false, false},
      {"Enregistrer", [](TfmMain& f) -> QWidget* { return f.comstart; }, false, true, false},
      {"the check box", [](TfmMain& f) -> QWidget* { return f.xlchk; }, false, false, true},
  };
  for (const SpaceCase& c : cases) {
    c.focus(*fm)->setFocus(Qt::TabFocusReason);
    // Compared with later, so the test does not depend on whether the box starts ticked.
    const bool ticked = fm->xlchk->isChecked();
    Key(Qt::Key_Space);
    EXPECT_EQ(fm->comfig->Down(), c.freezes) << c.name;
    EXPECT_EQ(fm->comfig->text(), c.freezes ? "Redémarrer" : "Figer") << c.name;
    EXPECT_EQ(fm->comstart->Down(), c.records) << c.name;
    EXPECT_EQ(fm->xlchk->isChecked() != ticked, c.ticks) << c.name;
    Key(Qt::Key_Space);
    EXPECT_FALSE(fm->comfig->Down()) << c.name << ", pressed again";
    EXPECT_FALSE(fm->comstart->Down()) << c.name << ", pressed again";
    EXPECT_EQ(fm->xlchk->isChecked(), ticked) << c.name << ", pressed again";
  }
}

TEST_F(KeyboardTest, EspaceHeldDownFreezesOnce) {
  fm->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
  // Four presses, the last three marked as repeats. Were each one to toggle, the even number would
  // leave the button up and fail the test. The events are built by hand because keyClick cannot
  // mark a repeat.
  for (bool repeated : {false, true, true, true}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", repeated);
    QApplication::sendEvent(Focus(), &press);
  }
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(Focus(), &release);
  EXPECT_TRUE(fm->comfig->Down());
}

// The focus is on the tab bar as in the test above, so only the page shown makes the difference.
TEST_F(KeyboardTest, EspaceOnTheTableTabFreezesNothing) {
  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  fm->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Space);
  EXPECT_FALSE(fm->comfig->Down());
}

TEST_F(KeyboardTest, CtrlEExportsFromEitherTab) {
  // Counting the button's own signal shows that the shortcut goes through the button, even while
  // the page that holds it is hidden.
  QSignalSpy exports(fm->Button1, &QPushButton::clicked);
  Click(fm->comstart);
  // The recording must really run first, or its end after the export would prove nothing.
  ASSERT_TRUE(fm->Timer1->Enabled());
  Key(Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(exports.count(), 1);
  EXPECT_FALSE(fm->Timer1->Enabled()) << "the export stops the recording";
  EXPECT_FALSE(fm->comstart->Down());
  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  Key(Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(exports.count(), 2);
}

TEST_F(KeyboardTest, CtrlQClosesTheWindow) {
  // With the focus on a control, the shortcut has to work from inside the window and not just from
  // its frame.
  fm->xlchk->setFocus(Qt::TabFocusReason);
  Key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(fm->isVisible());
}

TEST_F(KeyboardTest, F1ShowsTheAboutBox) {
  Key(Qt::Key_F1);
  auto* box = fm->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  EXPECT_TRUE(box->isModal());
  EXPECT_EQ(box->windowTitle(), "À propos de Pelorin");
  for (const char* said : {"Pelorin</b> " PELORIN_VERSION, "GPL-3.0-or-later", "https://pelorin.org"})
    EXPECT_TRUE(box->text().contains(QString::fromUtf8(said))) << said << " in " << box->text().toStdString();
  // The box must be the active window before Escape is sent, and being exposed does not guarantee
  // that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(box));
  QTest::keyClick(box, Qt::Key_Escape);
  // Waits until the box is gone from the window's children, not merely hidden, so that boxes do
  // not pile up with each F1.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm->findChild<QMessageBox*>() == nullptr; }, 5000)) << "Échap closes it";
}

}  // namespace
