// Export to the real spreadsheet server: a headless Calc on a private
// profile with French regional settings, started by the export and stopped
// by the sandbox.
#include <QApplication>
#include <QTimer>

#include "platform/automation/OleErrors.h"
#include "tests/platform/automation/OfficeSandbox.h"
#include "tests/window/ExportFixture.h"

namespace {

class ExportOfficeTest : public ExportWindowTest {
protected:
  TOfficeSandbox office;
};

TEST_F(ExportOfficeTest, FiveRowsArriveAsNumbers) {
  FillTable(5);
  Export();
  ASSERT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
  FinalizeMain();  // the meter's end: the workbook stays open
  ASSERT_EQ(office.WorkbookCount(), 1);
  const auto cells = office.ReadFirstSheet(0, 7, 2);
  EXPECT_EQ(cells[0].Text, "t (s)");
  EXPECT_EQ(cells[1].Text, "Freq. max (Hz)");
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(cells[r * 2].IsNumber);
    EXPECT_DOUBLE_EQ(cells[r * 2].Value, r);
    EXPECT_TRUE(cells[r * 2 + 1].IsNumber);
    EXPECT_DOUBLE_EQ(cells[r * 2 + 1].Value, 40 + r + 0.5);
  }
  EXPECT_EQ(cells[12].Text, "");
  EXPECT_EQ(cells[13].Text, "");
}

TEST_F(ExportOfficeTest, OfficeKilledDuringTheCopyShowsOneErrorAndTheMeterGoesOn) {
  FillTable(TfmMain::TableRows - 1);
  // Runs while the progress dialog serves events, in the middle of the copy.
  QTimer::singleShot(1000, [&] { office.KillOffice(); });
  Export();
  ASSERT_EQ(ShownErrors().size(), 1u);
  EXPECT_EQ(ShownErrors()[0], "L'objet invoqué s'est déconnecté de ses clients.");
  EXPECT_TRUE(NoProgressLeft());
  EXPECT_TRUE(CaptureGoesOn());
  Click(fm->comstart);
  EXPECT_TRUE(fm->Timer1->Enabled()) << "the window still takes a new recording";
}

}  // namespace
