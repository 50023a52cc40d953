// SPDX-License-Identifier: GPL-3.0-or-later
// Export through the spreadsheet server module beside the program, as the
// meter finds it: loaded from the program's own folder the first time the
// export asks for "Excel.Application". Run as installed, and with
// LibreOffice's folder hidden (tests/platform/automation/without-office), as
// on a machine without the office: the module then cannot load, even with
// copies of the office's libraries in the current directory
// (tests/platform/automation/planted-uno).
#include <QCheckBox>
#include <filesystem>
#include <fstream>
#include <set>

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

// The files in `dir` that this process has mapped.
std::set<std::string> MappedFrom(const std::filesystem::path& dir) {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> found;
  std::string line;
  for (const std::string prefix = dir.string() + "/"; std::getline(maps, line);)
    if (auto at = line.find(prefix); at != std::string::npos) found.insert(line.substr(at));
  return found;
}

TEST_F(ExportModuleTest, PlantedOfficeLibrariesInTheWorkingDirectoryAreNotLoaded) {
  ASSERT_TRUE(std::filesystem::exists("libuno_sal.so.3")) << "not run among planted libraries";
  EXPECT_EQ(FindOleServer("Excel.Application"), nullptr);
  EXPECT_EQ(MappedFrom(std::filesystem::current_path()), std::set<std::string>{});
  Export();
  EXPECT_EQ(ShownErrors(), std::vector<std::string>{NoSpreadsheetServer});
}

}  // namespace
