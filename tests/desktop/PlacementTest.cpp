// The window on the screen it opens on, under a real X server: wholly on
// the screen's free area whatever the scale factor, and, where that area is
// smaller than the design (a scale factor of 2 on 1280 x 1024 leaves 640 x
// 512), every control can still be scrolled into view and used.
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include "tests/window/WindowFixture.h"
#include "window/Controls.h"

namespace {

QRect OnScreen(const QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

TEST_F(WindowTest, LiesOnTheScreensFreeArea) {
  const QRect area = fm->screen()->availableGeometry();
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
  auto* scroll = fm->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const QRect view(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
  EXPECT_TRUE(fm->screen()->availableGeometry().contains(view));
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

}  // namespace
