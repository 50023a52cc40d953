// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the screen it opens on, under a real X server (with and
// without a window manager): wholly on the screen's free area whatever the
// scale factor; where that area is smaller than the design (a scale factor
// of 2 on 1280 x 1024 leaves 640 x 512), every control shows without
// scrolling, none over another; made larger, the charts and the table grow
// and the other controls keep their distance to their edges; back at the
// design size, everything is where it was.
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QHelpEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "tests/window/WindowFixture.h"
#include "window/Controls.h"
#include "window/InputChooser.h"
#include "window/StringGrid.h"

namespace {

QRect OnScreen(const QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

const char* Name(const QWidget* w) { return w->metaObject()->className(); }

// The controls of a panel or page: whatever it holds, the described ones
// and those added since.
std::vector<QWidget*> ChildControls(const QWidget* parent) {
  std::vector<QWidget*> controls;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden()) controls.push_back(w);
  return controls;
}

QScrollArea* Scroll(TfmMain& fm) { return fm.findChild<QScrollArea*>(); }

// Whether the window's frame fits a window of that size on the screen.
bool Fits(TfmMain& fm, QSize size) {
  const QSize frame = fm.frameGeometry().size() - fm.size();
  const QSize room = fm.screen()->availableGeometry().size() - frame;
  return room.width() >= size.width() && room.height() >= size.height();
}

void ResizeTo(TfmMain& fm, QSize size) {
  fm.resize(size);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.size() == size; }, 5000)) << "the window manager kept the window at "
                                                                       << fm.width() << "x" << fm.height();
  QTest::qWait(100);
}

// Under a window manager, once it framed the window and the window took
// its frame into account.
void WaitFramed(TfmMain& fm) {
  if (qEnvironmentVariableIsEmpty("WINDOW_MANAGER")) return;
  EXPECT_TRUE(QTest::qWaitFor([&] { return fm.frameGeometry() != fm.geometry(); }, 10000)) << "no frame";
  EXPECT_TRUE(QTest::qWaitForWindowActive(&fm, 10000));
  QTest::qWait(100);
}

// At a scale factor of 2, a frame of an odd number of pixels is a pixel
// taller than its half.
QRect FreeArea(const QWidget& w) {
  const QRect area = w.screen()->availableGeometry();
  return w.devicePixelRatio() > 1 ? area.adjusted(0, 0, 1, 1) : area;
}

TEST_F(WindowTest, LiesOnTheScreensFreeArea) {
  WaitFramed(*fm);
  const QRect area = FreeArea(*fm);
  EXPECT_TRUE(area.contains(fm->frameGeometry()))
      << "window " << fm->frameGeometry().x() << "," << fm->frameGeometry().y() << " "
      << fm->frameGeometry().width() << "x" << fm->frameGeometry().height() << " on " << area.width()
      << "x" << area.height();
  // Too large, it is maximised, so that a window manager fits its frame in too.
  const bool fits = area.width() >= 800 && area.height() >= 567;
  if (fits) {
    EXPECT_EQ(fm->size(), QSize(800, 567));
  }
  EXPECT_EQ(fm->isMaximized(), !fits);
  EXPECT_LE(std::abs(fm->frameGeometry().center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(fm->frameGeometry().center().y() - area.center().y()), 1);
}

TEST_F(WindowTest, EveryControlCanBeBroughtIntoView) {
  WaitFramed(*fm);
  auto* scroll = fm->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const QRect view(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
  EXPECT_TRUE(FreeArea(*fm).contains(view));
  QWidget* const controls[] = {fm->PageControl1->tabBar(), fm->xlchk, fm->trabar, fm->comfig, fm->comstart};
  for (QWidget* control : controls) {
    scroll->ensureWidgetVisible(control, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.contains(OnScreen(control))) << control->metaObject()->className();
  }
  scroll->ensureWidgetVisible(fm->comstart, 0, 0);
  Click(fm->comstart);
  EXPECT_TRUE(fm->comstart->Down());
}

// Both tabs: nothing to scroll, every control inside the window's view and
// the screen's free area, none over another of its panel.
TEST_F(WindowTest, EveryControlShowsWithoutScrolling) {
  QScrollArea* scroll = Scroll(*fm);
  ASSERT_NE(scroll, nullptr);
  WaitFramed(*fm);
  const QRect view(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
  const QRect area = FreeArea(*fm);
  for (QWidget* page : {fm->TabSheet1, fm->TabSheet2}) {
    fm->PageControl1->setCurrentWidget(page);
    QTest::qWait(50);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // The tabs' row: the tabs, the input chooser, the pitch, none over another.
    QWidget* const row[] = {fm->PageControl1->tabBar(), fm->cominput->parentWidget(), fm->Label4};
    for (QWidget* w : row) EXPECT_EQ(w->parentWidget(), fm->PageControl1) << Name(w);
    for (std::size_t i = 0; i < std::size(row); ++i)
      for (std::size_t j = i + 1; j < std::size(row); ++j)
        EXPECT_FALSE(row[i]->geometry().intersects(row[j]->geometry())) << Name(row[i]) << " over " << Name(row[j]);
    EXPECT_GE(fm->cominput->width(), fm->cominput->minimumSizeHint().width()) << "the chooser squeezed";
    std::vector<QWidget*> controls{fm->PageControl1->tabBar(), fm->cominput, fm->Label4};
    for (const QWidget* parent : {page, static_cast<QWidget*>(fm->Panel2), static_cast<QWidget*>(fm->Panel3)}) {
      if (!parent->isVisible()) continue;
      const std::vector<QWidget*> children = ChildControls(parent);
      controls.insert(controls.end(), children.begin(), children.end());
      for (std::size_t i = 0; i < children.size(); ++i)
        for (std::size_t j = i + 1; j < children.size(); ++j)
          EXPECT_FALSE(children[i]->geometry().intersects(children[j]->geometry()))
              << Name(children[i]) << " " << children[i]->objectName().toStdString() << " over " << Name(children[j]);
    }
    for (const QWidget* control : controls) {
      EXPECT_TRUE(view.contains(OnScreen(control))) << Name(control);
      EXPECT_TRUE(area.contains(OnScreen(control))) << Name(control);
    }
  }
  // The longer caption of "Figer" still fits its button.
  fm->PageControl1->setCurrentWidget(fm->TabSheet1);
  Click(fm->comfig);
  EXPECT_EQ(fm->comfig->text(), "Redémarrer");
  EXPECT_LE(fm->comfig->fontMetrics().horizontalAdvance(fm->comfig->text()), fm->comfig->width() - 4);
}

// The line under the tabs that says the table is full, on either tab:
// wholly in view, its whole text there or, where the window is narrower
// than it, its beginning with an ellipsis and the whole text as its tooltip.
TEST_F(WindowTest, TheFullTableLineIsReadable) {
  QScrollArea* scroll = Scroll(*fm);
  ASSERT_NE(scroll, nullptr);
  WaitFramed(*fm);
  fm->TableFull->show();
  QTest::qWait(50);
  const QRect view(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
  EXPECT_TRUE(view.contains(OnScreen(fm->TableFull)))
      << fm->TableFull->width() << " wide at " << fm->TableFull->x() << " in a view " << view.width() << " wide";
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  const QString text = fm->TableFull->text();
  const QString shown = fm->TableFull->fontMetrics().elidedText(text, Qt::ElideRight,
                                                                 fm->TableFull->contentsRect().width());
  QHelpEvent tip(QEvent::ToolTip, fm->TableFull->rect().center(),
                 fm->TableFull->mapToGlobal(fm->TableFull->rect().center()));
  QCoreApplication::sendEvent(fm->TableFull, &tip);
  QTest::qWait(50);
  EXPECT_EQ(QToolTip::isVisible(), shown != text) << shown.toStdString();
  if (shown != text) {
    EXPECT_EQ(QToolTip::text(), text);
  }
  QToolTip::hideText();
}

TEST_F(WindowTest, GrowsWithTheWindowScrollsSmallerAndComesBack) {
  const QSize grown(1200, 950), growth = grown - QSize(800, 567);
  WaitFramed(*fm);
  if (fm->size() != QSize(800, 567) || !Fits(*fm, grown)) GTEST_SKIP() << "no room for 1200 x 950 here";
  // Each page as it is laid out while shown.
  const auto places = [&](QWidget* page) {
    fm->PageControl1->setCurrentWidget(page);
    QTest::qWait(50);
    std::vector<std::pair<QWidget*, QRect>> geometries{{page, page->geometry()}};
    for (QWidget* w : page->findChildren<QWidget*>()) geometries.emplace_back(w, w->geometry());
    return geometries;
  };
  const auto table = places(fm->TabSheet2), measures = places(fm->TabSheet1);
  const QRectF spectrum = fm->Chart2->chart()->plotArea(), recording = fm->Chart3->chart()->plotArea();
  const auto fromRight = [](const QWidget* w) { return w->parentWidget()->width() - w->x() - w->width(); };
  const auto fromBottom = [](const QWidget* w) { return w->parentWidget()->height() - w->y() - w->height(); };
  std::vector<std::tuple<QWidget*, int, int, int>> before;  // control, from the left, right, bottom
  for (QWidget* w : ChildControls(fm->Panel2)) before.emplace_back(w, w->x(), fromRight(w), fromBottom(w));
  const int labelFromRight = fromRight(fm->Label3), panelFromRight = fromRight(fm->Panel3);

  ResizeTo(*fm, grown);
  EXPECT_EQ(fm->Panel2->size(), QSize(773, 502) + growth);
  EXPECT_GT(fm->Chart2->chart()->plotArea().width(), spectrum.width() + 150);
  EXPECT_GT(fm->Chart3->chart()->plotArea().width(), recording.width() + 150);
  EXPECT_GT(fm->Chart2->chart()->plotArea().height(), spectrum.height() + 300);
  EXPECT_GT(fm->Chart3->chart()->plotArea().height(), recording.height() + 300);
  // Under the charts, every control at its distance to the bottom, and to
  // the left or the right edge: the described ones each to its side.
  for (const auto& [w, left, right, bottom] : before) {
    if (w == fm->Chart2 || w == fm->Chart3 || w == fm->Panel3) continue;
    EXPECT_EQ(fromBottom(w), bottom) << Name(w);
    EXPECT_TRUE(w->x() == left || fromRight(w) == right) << Name(w) << " at " << w->x();
  }
  for (const QWidget* w : {static_cast<QWidget*>(fm->xlchk), static_cast<QWidget*>(fm->trabar),
                           static_cast<QWidget*>(fm->Label2)})
    EXPECT_EQ(w->x(), std::get<1>(*std::find_if(before.begin(), before.end(), [&](auto& b) { return std::get<0>(b) == w; })))
        << Name(w);
  EXPECT_EQ(fromRight(fm->comfig), 773 - 526);
  EXPECT_EQ(fromRight(fm->comstart), 773 - 761);
  EXPECT_EQ(fm->Label1->pos(), QPoint(21, 1));
  EXPECT_EQ(fromRight(fm->Label3), labelFromRight);
  EXPECT_EQ(fromRight(fm->Panel3), panelFromRight);
  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  QTest::qWait(50);
  EXPECT_EQ(fm->grill->geometry(), QRect(36, 13, 223, 483 + growth.height()));
  EXPECT_EQ(fm->Button1->geometry(), QRect(359, 65, 212, 61));

  fm->PageControl1->setCurrentWidget(fm->TabSheet1);
  // Smaller than the design on a screen that holds it, the controls scroll.
  ResizeTo(*fm, {600, 400});
  EXPECT_EQ(fm->Panel2->size(), QSize(773, 502));
  EXPECT_TRUE(Scroll(*fm)->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(Scroll(*fm)->verticalScrollBar()->isVisible());
  ResizeTo(*fm, {800, 567});
  EXPECT_EQ(places(fm->TabSheet1), measures);
  EXPECT_EQ(places(fm->TabSheet2), table);
  EXPECT_EQ(fm->Chart2->chart()->plotArea(), spectrum);
  EXPECT_EQ(fm->Chart3->chart()->plotArea(), recording);
}

}  // namespace
