// Recording while the input is lost: the scripted device delivers a block
// of a tone, then nothing, then a block again. While "Pas de signal
// d'entrée" shows, the last frequency heard is no reading: the ticks record
// a dash and no point.
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <numbers>

#include "tests/window/ExportFixture.h"

namespace {

constexpr float Bin = 43.06640625f;

// Both channels of the scripted device's ring: a sine on bin 10, 430.66 Hz.
void FillRingWithBinTen(std::vector<unsigned char>& ring) {
  for (std::size_t at = 0; at + 1 < ring.size(); at += 2) {
    const double frame = static_cast<double>(at / 4);
    const auto bits = static_cast<uint16_t>(
        static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 10 * frame / 1024))));
    ring[at] = static_cast<unsigned char>(bits & 0xff);
    ring[at + 1] = static_cast<unsigned char>(bits >> 8);
  }
}

class LostInputTest : public ExportWindowTest {
protected:
  std::pair<std::string, std::string> Row(int row) const {
    return {fm->grill->Cells(0, row).toStdString(), fm->grill->Cells(1, row).toStdString()};
  }
  // The device's read position moves on by one block of 1024 frames.
  void DeliverOneBlock() {
    FPosition += 4096;
    Script().Positions = {FPosition};
  }
  bool Shown(QWidget* w) const { return !w->isHidden(); }

private:
  uint32_t FPosition = 0;
};

TEST_F(LostInputTest, TicksWhileTheInputIsLostRecordADashAndNoPoint) {
  using Row_ = std::pair<std::string, std::string>;
  FillRingWithBinTen(Script().Ring);
  DeliverOneBlock();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainFrequency == 10 * Bin; }, 5000));
  ASSERT_FALSE(Shown(fm->NoSignal));
  fm->trabar->setValue(60);  // no tick of Timer1's own while the test waits
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "430,7"));
  Tick(1);
  EXPECT_EQ(Row(1), Row_("01,0", "430,7"));

  // No block comes: within a second or so the window says so.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 5000));
  ASSERT_EQ(MainFrequency, 10 * Bin) << "the last spectrum's frequency stays, but is no reading";
  Tick(1);
  Tick(1);
  EXPECT_EQ(Row(2), Row_("02,0", "—"));
  EXPECT_EQ(Row(3), Row_("03,0", "—"));
  EXPECT_EQ(fm->seriesf->count(), 1);

  // Sound again: the next tick records it.
  DeliverOneBlock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(fm->NoSignal); }, 5000));
  Tick(1);
  EXPECT_EQ(Row(4), Row_("04,0", "430,7"));
  ASSERT_EQ(fm->seriesf->count(), 2);
  EXPECT_EQ(fm->seriesf->at(1), QPointF(4, 10 * Bin));

  // A recording started while the input is lost starts without a value.
  Click(fm->comstart);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 5000));
  Click(fm->comstart);
  EXPECT_EQ(Row(1), Row_("0", "—"));
}

}  // namespace
