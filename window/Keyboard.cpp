// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Keyboard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QtCharts/QChartView>
#include <algorithm>

#include "window/Application.h"
#include "window/Controls.h"
#include "window/GrowingLayout.h"
#include "window/Main.h"
#include "window/StringGrid.h"

namespace {

// An Espace that reached the window: no control took it.
class TSpaceFreezes : public QObject {
public:
  TSpaceFreezes(QWidget& Window, TSpeedButton& Freeze) : QObject(&Window), FFreeze(Freeze) {
    Window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*Event);
    if (key.key() != Qt::Key_Space || (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key.isAutoRepeat() && FFreeze.isVisible() && FFreeze.isEnabled()) FFreeze.click();
    return true;
  }

private:
  TSpeedButton& FFreeze;
};

// Widget's controls that take the focus from Tab, depth first, each
// parent's children in the reading order of their places.
void TabStops(QWidget& Widget, QList<QWidget*>& Stops) {
  std::vector<QWidget*> children;
  std::vector<std::pair<int, int>> rows;
  for (QObject* object : Widget.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow()) continue;
    children.push_back(child);
    rows.emplace_back(child->y(), child->y() + child->height());
  }
  for (std::vector<std::size_t>& row : Lines(rows)) {
    std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) { return children[a]->x() < children[b]->x(); });
    for (const std::size_t i : row) {
      // One with a focus proxy (the tab widget: its tabs take its focus) is
      // reached through that; ordered itself, it would carry the next stop
      // past everything it holds.
      if ((children[i]->focusPolicy() & Qt::TabFocus) && !children[i]->focusProxy()) Stops.append(children[i]);
      TabStops(*children[i], Stops);
    }
  }
}

// Orders the stops once the window first shows: only then has the tab
// widget laid out its tabs, what stands in their row and its pages (before,
// all of them sit at its top left, the pages first).
class TTabOrder : public QObject {
public:
  explicit TTabOrder(QWidget& Window) : QObject(&Window), FWindow(Window) { Window.installEventFilter(this); }

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Show) {
      FWindow.removeEventFilter(this);
      QList<QWidget*> stops;
      TabStops(FWindow, stops);
      for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
    return false;
  }

private:
  QWidget& FWindow;
};

}  // namespace

void BindKeys(TfmMain& Form) {
  for (auto* button : Form.TabSheet1->findChildren<QAbstractButton*>()) button->setFocusPolicy(Qt::TabFocus);
  for (auto* chart : Form.findChildren<QChartView*>()) chart->setFocusPolicy(Qt::NoFocus);
  // Tab leaves the table for the next control instead of its next cell.
  Form.grill->setTabKeyNavigation(false);
  new TTabOrder(Form);

  new TSpaceFreezes(Form, *Form.comfig);
  TfmMain* f = &Form;
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), f), &QShortcut::activated, f,
                   [f] { f->Button1->click(); });
  QObject::connect(new QShortcut(QKeySequence::Quit, f), &QShortcut::activated, f, [f] { f->close(); });
  QObject::connect(new QShortcut(QKeySequence::HelpContents, f), &QShortcut::activated, f, [f] { ShowAboutBox(*f); });
}
