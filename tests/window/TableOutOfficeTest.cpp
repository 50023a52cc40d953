// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's values in a real Calc, headless with French regional
// settings: a recording whose input was lost for a while, exported through
// "Passer les valeurs à XL" and copied with "Copier" and pasted beside it.
// Both carry the dash of the ticks without input as text and every value as
// a number.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>

#include "tests/platform/automation/OfficeSandbox.h"
#include "tests/window/TableOutFixture.h"
#include "window/Controls.h"

namespace {

class TableOutOfficeTest : public TableOutTest {
protected:
  ~TableOutOfficeTest() override {
    fm.reset();
    FinalizeMain();
  }
  TOfficeSandbox office;
};

TEST_F(TableOutOfficeTest, ExportedAndPastedTheDashIsTextAndTheValuesNumbers) {
  DeliverOneBlock();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainFrequency != 0; }, 5000));
  fm->trabar->setValue(60);  // no tick of Timer1's own while the test waits
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  Tick(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(fm->NoSignal); }, 5000));
  Tick(1);
  DeliverOneBlock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(fm->NoSignal); }, 5000));
  Tick(1);
  Click(fm->comstart);
  ASSERT_EQ(Row(2), (std::pair<std::string, std::string>("02,0", "—")));

  fm->PageControl1->setCurrentWidget(fm->TabSheet2);
  Click(fm->comcopy);
  // Every kind the clipboard offers, as another program would read it.
  std::vector<std::pair<std::string, std::string>> copied;
  const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
  for (const QString& format : offered->formats())
    copied.emplace_back(format.toStdString(), offered->data(format).toStdString());
  Click(fm->Button1);
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
  FinalizeMain();
  ASSERT_EQ(office.WorkbookCount(), 1);
  office.Paste(0, 3, copied);  // from column D, beside the export

  const auto cells = office.ReadFirstSheet(0, 5, 5);
  auto cell = [&](int row, int column) { return cells[static_cast<std::size_t>(row * 5 + column)]; };
  for (int column : {0, 3}) {
    SCOPED_TRACE(column == 0 ? "exported" : "pasted");
    EXPECT_EQ(cell(0, column).Text, "t (s)");
    EXPECT_EQ(cell(0, column + 1).Text, "Freq. max (Hz)");
    for (int row = 1; row <= 3; ++row) {
      SCOPED_TRACE(row);
      EXPECT_TRUE(cell(row, column).IsNumber);
      EXPECT_DOUBLE_EQ(cell(row, column).Value, row);
    }
    EXPECT_TRUE(cell(1, column + 1).IsNumber);
    EXPECT_DOUBLE_EQ(cell(1, column + 1).Value, 430.7);
    EXPECT_FALSE(cell(2, column + 1).IsNumber);
    EXPECT_EQ(cell(2, column + 1).Text, "—");
    EXPECT_DOUBLE_EQ(cell(3, column + 1).Value, 430.7);
    EXPECT_EQ(cell(4, column).Text, "");
  }
}

}  // namespace
