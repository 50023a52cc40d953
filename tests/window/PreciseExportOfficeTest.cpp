// SPDX-License-Identifier: GPL-3.0-or-later
// Precise values recorded and handed to the real spreadsheet server (a
// headless Calc with French regional settings): two decimals arrive as
// numbers, a block without a tone as its dash.
#include <QCheckBox>

#include "tests/dsp/ToneSignal.h"
#include "tests/platform/automation/OfficeSandbox.h"
#include "tests/window/ExportFixture.h"

namespace {

class PreciseExportOfficeTest : public ExportWindowTest {
protected:
  // A fifth of a second of sound on the left channel, then a tick. Nothing
  // serves events between the two, so no block of the scripted device
  // comes in between.
  void RecordTick(ToneSignal signal) {
    std::mt19937 sizes(5);
    std::vector<float> left(ToneSignal::MaxBlock), right(ToneSignal::MaxBlock, 0.0f);
    float* buffers[] = {left.data(), right.data()};
    for (int32_t received = 0; received < 44100 / 5;) {
      const int32_t n = ToneSignal::BlockSize(sizes);
      signal.Fill(left.data(), n);
      fm->CaptureData(2, n, buffers);
      received += n;
    }
    Tick(1);
  }

  TOfficeSandbox office;
};

TEST_F(PreciseExportOfficeTest, PreciseValuesArriveWithTwoDecimals) {
  Click(fm->xlchk, QPoint(6, fm->xlchk->height() / 2));
  Click(fm->precchk, QPoint(6, fm->precchk->height() / 2));
  Click(fm->comstart);
  RecordTick(ToneSignal({{1234.56, -20}}));
  RecordTick(ToneSignal({}));
  RecordTick(ToneSignal({{61.254, -20}}));
  ASSERT_EQ(fm->grill->Cells(1, 1).toStdString(), "1234,56");
  Export();
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
  FinalizeMain();
  const auto cells = office.ReadFirstSheet(0, 5, 2);
  EXPECT_EQ(cells[1].Text, "Freq. max (Hz)");
  EXPECT_TRUE(cells[3].IsNumber);
  EXPECT_DOUBLE_EQ(cells[3].Value, 1234.56);
  EXPECT_FALSE(cells[5].IsNumber);
  EXPECT_EQ(cells[5].Text, "—");
  EXPECT_TRUE(cells[7].IsNumber);
  EXPECT_DOUBLE_EQ(cells[7].Value, 61.25);
  EXPECT_DOUBLE_EQ(cells[6].Value, 3.0);
  EXPECT_EQ(cells[8].Text, "");
}

}  // namespace
