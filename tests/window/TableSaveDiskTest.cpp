// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the table where the disk refuses it: a file system of 16 kB that
// the recording's CSV does not fit in, and a folder mounted read-only. An
// old file of the same name stays as it was, and nothing else is left.
// Mounts need a namespace of their own: run through
// tests/window/private-mounts.
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

#include "tests/window/TableOutFixture.h"

namespace {

class TableSaveDiskTest : public TableOutTest {
protected:
  void SetUp() override {
    const char* allowed = std::getenv("PELORIN_PRIVATE_MOUNTS");
    ASSERT_TRUE(allowed && std::string(allowed) == "1") << "mounts only where nothing else sees them: "
                                                           "run through tests/window/private-mounts";
  }
};

TEST_F(TableSaveDiskTest, ARefusedFileLeavesTheOldOneAndNothingElse) {
  // 2000 lines of 14 bytes: over 16 kB.
  StartRecording();
  std::vector<float> frequencies(2000, 440.0f);
  Record(frequencies);
  Click(fm->comstart);

  const std::string old = "t (s);Freq. max (Hz)\n01,0;430,7\n";
  struct Case {
    const char* Name;
    bool ReadOnly;
    bool OldFile;
    const char* Reason;
  };
  const Case cases[] = {
      {"full", false, true, "le disque est plein"},
      {"full, no file before", false, false, "le disque est plein"},
      {"read-only", true, true, "ce dossier est en lecture seule"},
  };
  QTemporaryDir root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = root.filePath(c.Name).toStdString();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const int mounted = c.ReadOnly ? mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr)
                                   : mount("pelorin-full", folder.c_str(), "tmpfs", 0, "size=16k");
    ASSERT_EQ(mounted, 0) << std::strerror(errno);
    const std::string path = folder + "/mesures.csv";
    if (c.OldFile) std::ofstream(path) << old;
    if (c.ReadOnly) {
      ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    }

    ShownErrors().clear();
    Asked.clear();
    SaveThroughChooser(QString::fromStdString(path));
    EXPECT_EQ(Asked.size(), c.OldFile ? 1u : 0u) << "whether to replace the old file";
    EXPECT_EQ(ShownErrors(), std::vector<std::string>{"« " + path + " » n'a pas été enregistré : " + c.Reason +
                                                      ". Un fichier qui portait déjà ce nom est resté tel quel."});
    if (c.OldFile) {
      EXPECT_EQ(ReadFile(path), old);
      EXPECT_EQ(Names(folder), std::vector<std::string>{"mesures.csv"});
    } else {
      EXPECT_TRUE(Names(folder).empty());
    }
    EXPECT_EQ(umount2(folder.c_str(), MNT_DETACH), 0);
  }
}

}  // namespace
