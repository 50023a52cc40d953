// SPDX-License-Identifier: GPL-3.0-or-later
// The rule by which a container's children follow its size, on a panel laid
// out like the measuring tab: a title bar across the top, two charts side by
// side, and a row of controls under them in two groups, the widest gap
// between them.
#include "window/GrowingLayout.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(Lines, GroupsOverlappingIntervalsAndThoseLinkedThroughOthers) {
  using Intervals = std::vector<std::pair<int, int>>;
  using Groups = std::vector<std::vector<std::size_t>>;
  struct Case {
    const char* name;
    Intervals intervals;
    Groups lines;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"apart, out of order", {{10, 20}, {0, 5}}, {{1}, {0}}},
      {"touching ends do not overlap", {{0, 10}, {10, 20}}, {{0}, {1}}},
      {"linked through a third", {{0, 10}, {20, 30}, {5, 25}, {40, 41}}, {{0, 2, 1}, {3}}},
      {"one inside another", {{0, 100}, {30, 40}, {60, 70}}, {{0, 1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.intervals), c.lines) << c.name;
}

class GrowingPanel : public testing::Test {
protected:
  static constexpr QSize Design{400, 300};

  GrowingPanel() {
    panel.resize(Design);
    title->setGeometry(2, 2, 396, 18);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    left->setGeometry(2, 20, 200, 230);
    right->setGeometry(202, 20, 196, 230);
    for (QWidget* chart : {left, right}) chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->move(10, 262);
    label->adjustSize();
    slider->setGeometry(60, 258, 150, 24);
    slider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setGeometry(320, 256, 70, 30);
    new TGrowingLayout(panel);
    for (QWidget* w : panel.findChildren<QWidget*>()) design.push_back(w->geometry());
    panel.show();
  }
  void ResizeTo(QSize size) {
    panel.resize(size);
    QCoreApplication::processEvents();
  }
  std::vector<QRect> Places() const {
    std::vector<QRect> places;
    for (QWidget* w : panel.findChildren<QWidget*>()) places.push_back(w->geometry());
    return places;
  }
  int FromRight(const QWidget* w) const { return panel.width() - w->geometry().right() - 1; }
  int FromBottom(const QWidget* w) const { return panel.height() - w->geometry().bottom() - 1; }

  QWidget panel;
  QLabel* title = new QLabel("title", &panel);
  QWidget* left = new QWidget(&panel);
  QWidget* right = new QWidget(&panel);
  QLabel* label = new QLabel("1 s", &panel);
  QSlider* slider = new QSlider(Qt::Horizontal, &panel);
  QPushButton* button = new QPushButton("Go", &panel);
  std::vector<QRect> design;
};

TEST_F(GrowingPanel, AtTheDesignSizeEveryChildStaysWhereItWasPut) {
  QCoreApplication::processEvents();
  EXPECT_EQ(Places(), design);
  ResizeTo({1000, 900});
  ResizeTo(Design);
  EXPECT_EQ(Places(), design) << "back from a larger size";
  ResizeTo({330, 260});
  ResizeTo(Design);
  EXPECT_EQ(Places(), design) << "back from a smaller one";
}

TEST_F(GrowingPanel, ChartsShareTheGrowthAndTheControlsKeepTheirEdges) {
  ResizeTo({400 + 385, 300 + 100});
  // 385 shared 200 : 196, the charts' gap and margins kept.
  EXPECT_EQ(left->geometry(), QRect(2, 20, 200 + 194, 230 + 100));
  EXPECT_EQ(right->geometry(), QRect(2 + 394, 20, 196 + 191, 230 + 100));
  EXPECT_EQ(FromRight(right), 2);
  EXPECT_EQ(title->geometry(), QRect(2, 2, 396 + 385, 18));
  // The row under the charts: the widest gap (slider to button) takes the
  // growth; the label and the slider stay at the left, the button at the
  // right, all at their distance from the bottom.
  EXPECT_EQ(label->pos(), QPoint(10, 262 + 100));
  EXPECT_EQ(slider->geometry(), QRect(60, 258 + 100, 150, 24));
  EXPECT_EQ(button->geometry(), QRect(320 + 385, 256 + 100, 70, 30));
  EXPECT_EQ(FromRight(button), 400 - 390);
  EXPECT_EQ(FromBottom(button), 300 - 286);
}

TEST_F(GrowingPanel, SmallerTheChartsGiveUpRoomThenTheGapsThenWhatCanShrink) {
  // 70 from the charts only.
  ResizeTo({330, 300});
  EXPECT_EQ(left->width() + right->width(), 396 - 70);
  EXPECT_EQ(slider->geometry(), QRect(60, 258, 150, 24));
  EXPECT_EQ(button->x(), 320 - 70);
  // Along the row, 200 taken: the widest gap (110 to 4), then the others
  // (down to 4), then the slider, which can give most; the button never
  // shrinks below what its caption needs.
  ResizeTo({200, 300});
  EXPECT_LT(slider->width(), 150);
  EXPECT_GE(slider->width(), slider->minimumSizeHint().width());
  EXPECT_EQ(button->width(), 70);
  EXPECT_EQ(FromRight(button), 4);
  EXPECT_EQ(button->x() - (slider->geometry().right() + 1), 4);
  EXPECT_EQ(slider->x() - (label->geometry().right() + 1), 4);
  EXPECT_EQ(label->x(), 4);
  // Downwards, the charts give the room; the row keeps its height and its
  // distance to the bottom.
  ResizeTo({400, 200});
  EXPECT_EQ(left->height(), 230 - 100);
  EXPECT_EQ(FromBottom(button), 14);
  EXPECT_EQ(slider->height(), 24);
}

TEST_F(GrowingPanel, AControlKeepsTheSizeItGivesItself) {
  ResizeTo({800, 400});
  label->setText("60 s, a longer caption");
  label->adjustSize();
  const QSize own = label->size();
  ResizeTo({900, 500});
  EXPECT_EQ(label->size(), own);
  EXPECT_EQ(label->pos(), QPoint(10, 262 + 200));
}

TEST_F(GrowingPanel, AChildMadeLaterIsPlacedByTheSameRule) {
  ResizeTo({600, 400});
  auto* late = new QPushButton("Late", &panel);
  late->setGeometry(330, 290, 60, 8);  // in design coordinates, under the button
  late->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(late->geometry(), QRect(330 + 200, 290 + 100, 60, 8));
}

}  // namespace
