// SPDX-License-Identifier: GPL-3.0-or-later
// The charts' axis labels as they are painted and written: the window is
// grabbed into an image and every label the charts show must have left ink
// where it stands, before, during and after a recording; numbers follow the
// regional settings.
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QImage>
#include <QTabWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <gmock/gmock.h>

#include "tests/window/ChartLabels.h"
#include "tests/window/WindowFixture.h"
#include "window/Controls.h"

namespace {

std::vector<std::string> Texts(QChartView& view) {
  std::vector<std::string> texts;
  for (QGraphicsTextItem* label : Labels(view)) texts.push_back(label->toPlainText().toStdString());
  return texts;
}

// Dark pixels of the label's place in a grab of the window.
int Ink(const QImage& window, QWidget& top, QChartView& view, QGraphicsTextItem& label) {
  const QRect inView = view.mapFromScene(label.sceneBoundingRect()).boundingRect();
  const QRect place = QRect(view.viewport()->mapTo(&top, inView.topLeft()), inView.size()) & window.rect();
  int ink = 0;
  for (int y = place.top(); y <= place.bottom(); ++y)
    for (int x = place.left(); x <= place.right(); ++x) ink += qGray(window.pixel(x, y)) < 128;
  return ink;
}

class AxisLabelsTest : public WindowTest {
protected:
  void ExpectAllPainted(const char* when) {
    for (QChartView* view : {fm->Chart2, fm->Chart3}) {
      const std::vector<QGraphicsTextItem*> labels = Labels(*view);
      EXPECT_GE(labels.size(), 10u) << when;
      const QImage window = fm->grab().toImage();
      for (QGraphicsTextItem* label : labels)
        EXPECT_GT(Ink(window, *fm, *view, *label), 0) << when << ": \"" << label->toPlainText().toStdString() << "\"";
    }
  }
};

TEST_F(AxisLabelsTest, StayPaintedThroughARecording) {
  ExpectAllPainted("at start");
  Click(fm->comstart);
  for (int tick = 0; tick < 3; ++tick) {
    Tick(1);
    ExpectAllPainted("after a tick");
  }
  Click(fm->comstart);
  ExpectAllPainted("stopped");
  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  QCoreApplication::processEvents();
  fm->PageControl1->setCurrentWidget(fm->TabSheet1);
  ExpectAllPainted("back from the other tab");
}

TEST(RegionalSettings, AxisNumbers) {
  struct Case {
    QLocale locale;
    const char* quarter;  // of the empty recording's time axis
  };
  const Case cases[] = {{QLocale(QLocale::French, QLocale::France), "0,25"},
                        {QLocale(QLocale::English, QLocale::UnitedKingdom), "0.25"}};
  for (const Case& c : cases) {
    TestSurroundings surroundings(c.locale);
    TfmMain fm;
    fm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fm));
    EXPECT_THAT(Texts(*fm.Chart3), testing::IsSupersetOf({c.quarter, "7000"}));  // digits ungrouped
    EXPECT_THAT(Texts(*fm.Chart2), testing::IsSupersetOf({"20000", "-60"}));
  }
}

}  // namespace
