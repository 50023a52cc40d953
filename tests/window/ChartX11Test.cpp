// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum chart on a real X server (a private Xvfb), driven through the
// window's own input path and read back from the server's pixels: the
// logarithmic axis chosen in the context menu puts a peak where its ticks
// say, a drag and the wheel choose the range, a double click brings back
// the first axis pixel for pixel; a dark palette or style sheet leaves no
// chart area light and every label readable, and the light look comes back
// unchanged.
#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "tests/window/ChartLabels.h"
#include "tests/window/WindowFixture.h"

namespace {

class ChartOnX : public WindowTest {
protected:
  // A full block of a sine at `hertz`, shown.
  void Show(double hertz, double amplitude = 0.25) {
    std::vector<float> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 44100));
    float* buffers[] = {samples.data()};
    fm->CaptureData(1, 1024, buffers);
    DeliverSpectra();
  }

  // A view as the X server shows it, once it no longer changes.
  QImage OnScreen(QWidget& view) const {
    const auto grab = [&] {
      const QPoint at = view.mapTo(fm.get(), QPoint());
      return fm->screen()->grabWindow(fm->winId(), at.x(), at.y(), view.width(), view.height()).toImage();
    };
    QImage last = grab();
    for (int i = 0; i < 100; ++i) {
      QTest::qWait(50);
      QImage now = grab();
      if (now == last) return now;
      last = now;
    }
    ADD_FAILURE() << "the chart never settles";
    return last;
  }

  // Where a point of Chart2 lies in the window, for its input.
  QPoint InWindow(QPointF inView) const { return fm->Chart2->mapTo(fm.get(), inView.toPoint()); }
  QRectF Plot() const { return fm->Chart2->chart()->plotArea(); }

  // The column of the grid line under a bottom label of Chart2: the label
  // stands centred on it.
  std::optional<double> GridUnder(const QImage& chart, const QString& text) const {
    for (QGraphicsTextItem* label : Labels(*fm->Chart2)) {
      const QRectF box = label->sceneBoundingRect();
      if (label->toPlainText() != text || box.top() < Plot().bottom()) continue;
      const int y = static_cast<int>(Plot().top() + 5);
      const QColor background = Commonest(chart, y, Plot());
      std::optional<double> nearest;
      for (int x = static_cast<int>(box.center().x()) - 3; x <= static_cast<int>(box.center().x()) + 3; ++x)
        if (chart.pixelColor(x, y) != background && (!nearest || std::abs(x - box.center().x()) < std::abs(*nearest - box.center().x())))
          nearest = x;
      return nearest;
    }
    return std::nullopt;
  }

  // The commonest colour of a row of the plot: its background.
  static QColor Commonest(const QImage& chart, int y, const QRectF& plot) {
    QHash<QRgb, int> counts;
    for (int x = static_cast<int>(plot.left()); x <= static_cast<int>(plot.right()); ++x) ++counts[chart.pixel(x, y)];
    QRgb commonest = 0;
    for (auto c = counts.cbegin(); c != counts.cend(); ++c)
      if (c.value() > counts.value(commonest)) commonest = c.key();
    return QColor(commonest);
  }

  // The column of the highest red pixel on the plot.
  static std::optional<int> Peak(const QImage& chart, const QRectF& plot) {
    for (int y = static_cast<int>(plot.top()); y < static_cast<int>(plot.bottom()); ++y)
      for (int x = static_cast<int>(plot.left()); x <= static_cast<int>(plot.right()); ++x) {
        const QColor c = chart.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 100 && c.blue() < 100) return x;
      }
    return std::nullopt;
  }

  // The column of frequency f, read off two labelled grid lines of the axis.
  std::optional<double> Column(const QImage& chart, double f, double lowTick, double highTick, bool logarithmic) {
    const std::function<QString(double)> text = [&](double tick) {
      return logarithmic ? (tick < 1000 ? QString::number(tick) : QString::number(tick / 1000) + "k") : QString::number(tick);
    };
    const std::optional<double> low = GridUnder(chart, text(lowTick)), high = GridUnder(chart, text(highTick));
    if (!low || !high) return std::nullopt;
    const auto at = [&](double x) { return logarithmic ? std::log10(x) : x; };
    return *low + (at(f) - at(lowTick)) / (at(highTick) - at(lowTick)) * (*high - *low);
  }

  QValueAxis* Bottom() const { return qobject_cast<QValueAxis*>(fm->Chart2->chart()->axes(Qt::Horizontal).value(0)); }
};

TEST_F(ChartOnX, TheLogarithmicAxisPutsThePeakWhereItsTicksSay) {
  // The scale from the chart's context menu, opened by a right click.
  QTest::mouseClick(fm->windowHandle(), Qt::RightButton, {}, InWindow(Plot().center()));
  QMenu* menu = nullptr;
  for (int i = 0; i < 100 && !menu; ++i, QTest::qWait(20)) menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "no context menu";
  QAction* logarithmic = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Échelle logarithmique") logarithmic = action;
  ASSERT_NE(logarithmic, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(logarithmic).center());

  Show(440);
  const QImage chart = OnScreen(*fm->Chart2);
  chart.save("chart-logarithmic.png");
  const std::optional<int> peak = Peak(chart, Plot());
  ASSERT_TRUE(peak);
  // The strongest bin of 440 Hz is bin 10, 430.66 Hz; the peak's columns
  // lie between that bin and its neighbours.
  const std::optional<double> expected = Column(chart, 10 * TfmMain::BinWidth, 200, 500, true);
  ASSERT_TRUE(expected) << "no grid lines under 200 and 500";
  EXPECT_NEAR(*peak, *expected, 1.5);
  // The decades lie the same width apart.
  const std::optional<double> g100 = GridUnder(chart, "100"), g1k = GridUnder(chart, "1k"), g10k = GridUnder(chart, "10k");
  ASSERT_TRUE(g100 && g1k && g10k);
  EXPECT_NEAR(*g1k - *g100, *g10k - *g1k, 1.5);
  EXPECT_EQ(MainFrequency, 10 * TfmMain::BinWidth);
}

TEST_F(ChartOnX, DragAndWheelChooseTheRangeAndADoubleClickBringsTheFirstAxisBack) {
  Show(1981);  // bin 46, 1981.06 Hz
  const QImage first = OnScreen(*fm->Chart2);
  const std::optional<double> from = Column(first, 1000, 0, 5000, false), to = Column(first, 3000, 0, 5000, false);
  ASSERT_TRUE(from && to);
  const double hertzPerPixel = 22050 / Plot().width();

  QTest::mousePress(fm->windowHandle(), Qt::LeftButton, {}, InWindow({*from, Plot().center().y()}));
  QTest::mouseMove(fm->windowHandle(), InWindow({(*from + *to) / 2, Plot().center().y()}));
  QTest::mouseMove(fm->windowHandle(), InWindow({*to, Plot().center().y()}));
  QTest::mouseRelease(fm->windowHandle(), Qt::LeftButton, {}, InWindow({*to, Plot().center().y()}));
  ASSERT_NE(Bottom(), nullptr);
  EXPECT_NEAR(Bottom()->min(), 1000, hertzPerPixel);
  EXPECT_NEAR(Bottom()->max(), 3000, hertzPerPixel);
  const QImage dragged = OnScreen(*fm->Chart2);
  dragged.save("chart-dragged.png");
  std::optional<int> peak = Peak(dragged, Plot());
  std::optional<double> expected = Column(dragged, 46 * TfmMain::BinWidth, 1500, 2500, false);
  ASSERT_TRUE(peak && expected);
  EXPECT_NEAR(*peak, *expected, 1.5);

  // A step of the wheel forwards at 2000 Hz narrows the range about it:
  // 2000 Hz stays in its column.
  const std::optional<double> at2000 = Column(dragged, 2000, 1500, 2500, false);
  ASSERT_TRUE(at2000);
  const double span = Bottom()->max() - Bottom()->min();
  const QPointF pointer(*at2000, Plot().center().y());
  QWheelEvent wheel(pointer, fm->Chart2->viewport()->mapToGlobal(pointer), {}, {0, 120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(fm->Chart2->viewport(), &wheel);
  EXPECT_NEAR(Bottom()->max() - Bottom()->min(), 0.8 * span, 1e-6);
  const QImage wheeled = OnScreen(*fm->Chart2);
  wheeled.save("chart-wheeled.png");
  const std::optional<double> still2000 = Column(wheeled, 2000, 1500, 2500, false);
  ASSERT_TRUE(still2000);
  EXPECT_NEAR(*still2000, *at2000, 1.5);

  QTest::mouseDClick(fm->windowHandle(), Qt::LeftButton, {}, InWindow(Plot().center()));
  EXPECT_EQ(OnScreen(*fm->Chart2), first) << "the first axis, as it was";
}

// The pixels of the view, in cells of 8 x 8: none may be light on average
// (labels and lines are thin), and the view's most common colour is the
// palette's window.
void ExpectDark(const QImage& view, const QColor& window, const char* which) {
  int light = 0;
  for (int top = 0; top + 8 <= view.height(); top += 8)
    for (int left = 0; left + 8 <= view.width(); left += 8) {
      int sum = 0;
      for (int y = top; y < top + 8; ++y)
        for (int x = left; x < left + 8; ++x) sum += view.pixelColor(x, y).lightness();
      light += sum / 64 > 128;
    }
  EXPECT_EQ(light, 0) << which << ": cells left light";
  EXPECT_EQ(view.pixelColor(view.width() / 2, 8), window) << which;
}

// Every label of the view has ink lighter than the window by half the way
// to the text.
void ExpectReadable(QChartView& view, const QImage& image, const QPalette& palette) {
  const int window = palette.color(QPalette::Window).lightness(), text = palette.color(QPalette::WindowText).lightness();
  for (QGraphicsTextItem* label : Labels(view)) {
    const QRect box = view.mapFromScene(label->sceneBoundingRect()).boundingRect() & image.rect();
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) ink += image.pixelColor(x, y).lightness() > (window + text) / 2;
    EXPECT_GT(ink, 0) << "\"" << label->toPlainText().toStdString() << "\" unreadable";
  }
}

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(35, 35, 35));
  dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(53, 53, 53));
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, QColor(35, 35, 35));
  return dark;
}

TEST_F(ChartOnX, ADarkPaletteLeavesNoChartLightAndTheLightLookComesBack) {
  Show(440);
  const QImage light2 = OnScreen(*fm->Chart2), light3 = OnScreen(*fm->Chart3);
  const QPalette before = QApplication::palette();

  QApplication::setPalette(DarkPalette());
  const QImage dark2 = OnScreen(*fm->Chart2), dark3 = OnScreen(*fm->Chart3);
  dark2.save("chart-dark-spectrum.png");
  dark3.save("chart-dark-recording.png");
  ExpectDark(dark2, QColor(53, 53, 53), "spectrum");
  ExpectDark(dark3, QColor(53, 53, 53), "recording");
  ExpectReadable(*fm->Chart2, dark2, DarkPalette());
  ExpectReadable(*fm->Chart3, dark3, DarkPalette());
  const std::optional<int> peak = Peak(dark2, Plot());
  EXPECT_TRUE(peak) << "the curve stays red";

  // What is drawn next is dark too: the curve's picture of the plot was
  // taken again.
  Show(2000);
  ExpectDark(OnScreen(*fm->Chart2), QColor(53, 53, 53), "spectrum, next block");
  Show(440);

  QApplication::setPalette(before);
  EXPECT_EQ(OnScreen(*fm->Chart2), light2);
  EXPECT_EQ(OnScreen(*fm->Chart3), light3);
}

TEST_F(ChartOnX, ADarkStyleSheetLeavesNoChartLight) {
  Show(440);
  qApp->setStyleSheet("QWidget { background-color: #2b2b2b; color: #e0e0e0; }");
  const QImage dark2 = OnScreen(*fm->Chart2), dark3 = OnScreen(*fm->Chart3);
  dark2.save("chart-stylesheet-spectrum.png");
  qApp->setStyleSheet({});
  ExpectDark(dark2, QColor(0x2b, 0x2b, 0x2b), "spectrum");
  ExpectDark(dark3, QColor(0x2b, 0x2b, 0x2b), "recording");
}

}  // namespace
