// Export through the spreadsheet server module beside the program, as the
// meter finds it: loaded from the program's own folder the first time the
// export asks for "Excel.Application". Run as installed, and with
// LibreOffice's folder hidden (tests/platform/automation/without-office), as
// on a machine without the office: the module then cannot load.
#include <QCheckBox>
#include <filesystem>

#include "platform/automation/OleServers.h"
#include "platform/windows/Library.h"
#include "tests/window/ExportFixture.h"

namespace {

class ExportModuleTest : public ExportWindowTest {
protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(LibraryFilePath("CalcServer.dll"))); }
};

TEST_F(ExportModuleTest, TheModuleRegistersTheSpreadsheetServer) {
  EXPECT_NE(FindOleServer("Excel.Application"), nullptr);
}

TEST_F(ExportModuleTest, WithoutTheOfficeTheMeterMeasuresAndTheExportSaysWhatToInstall) {
  EXPECT_TRUE(CaptureGoesOn());
  fm->xlchk->setChecked(true);
  Click(fm->comstart);
  Tick(1.0);
  EXPECT_EQ(fm->grill->Cells(0, 1), "01,0");
  Export();
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{NoSpreadsheetServer});
  EXPECT_TRUE(NoProgressLeft());
  EXPECT_TRUE(CaptureGoesOn());
}

}  // namespace
