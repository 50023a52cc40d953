// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Follows Linux's link to the running binary, so the result doesn't depend on the working
// directory. The tests build their expected paths from it and place or copy library files there.
fs::path ExecutableDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

TEST(Library, WindowsNameMapsToAFileBesideTheExecutable) {
  std::string dir = ExecutableDirectory().string();
  // Letter case and the .dll ending make no difference: DSound.dll, DSOUND.DLL and DSound all give
  // libdsound.so. Names with a slash, backslash or drive colon must not reach that file.
  struct Row {
    const char* name;
    std::string file;
  } rows[] = {
      {"DSound.dll", dir + "/libdsound.so"},
      {"DSOUND.DLL", dir + "/libdsound.so"},
      {"DSound", dir + "/libdsound.so"},
      {"ProbeLib.dll", dir + "/libprobelib.so"},
      {"../DSound.dll", ""},
      {"/usr/lib/libc.so.6", ""},
      {"sub\\DSound.dll", ""},
      {"C:DSound.dll", ""},
      {".dll", ""},
      {"..", ""},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(LibraryFilePath(r.name), r.file) << r.name;
}

TEST(Library, LoadsAndResolvesAModuleBesideTheExecutable) {
  HMODULE m = LoadLibraryA("ProbeLib.dll");
  ASSERT_NE(m, nullptr);
  // The cast has to match the function's real signature, as nothing checks it at the call.
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "ProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Library, MissingOrRefusedNamesLoadNothing) {
  EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  // Differs from the name that loads in the test above only by its directory part.
  EXPECT_EQ(LoadLibraryA("../ProbeLib.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "ProbeAnswer"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

// What went wrong, as the loader says it: the file looked for, a file that
// is no library, a function the library lacks.
TEST(Library, SaysWhyALibraryOrFunctionIsMissing) {
  // The file name LoadLibraryA derives from NotALibrary.dll. The stream writing it is a temporary,
  // so the text is flushed and the file closed before the load.
  const fs::path notALibrary = ExecutableDirectory() / "libnotalibrary.so";
  { std::ofstream(notALibrary) << "not a library\n"; }
  EXPECT_EQ(LoadLibraryA("NotALibrary.dll"), nullptr);
  // Copied now, because the next failing load brings its own message.
  const std::string notLoaded = LibraryError();
  fs::remove(notALibrary);
  EXPECT_NE(notLoaded.find("libnotalibrary.so"), std::string::npos) << notLoaded;

  EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
  EXPECT_NE(LibraryError().find(ExecutableDirectory() / "libnosuchlibrary.so"), std::string::npos) << LibraryError();
  EXPECT_NE(LibraryError().find("No such file"), std::string::npos) << LibraryError();

  HMODULE m = LoadLibraryA("ProbeLib.dll");
  // With the library loaded, the error that follows can only be about the function.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
  EXPECT_NE(LibraryError().find("NoSuchFunction"), std::string::npos) << LibraryError();
  FreeLibrary(m);
}

TEST(Library, FilesInTheWorkingDirectoryOrLoaderPathAreNeverLoaded) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path planted = fs::temp_directory_path() / ("pelorin-planted-" + std::to_string(getpid()));
  fs::create_directories(planted);
  // A copy of a library that does load, so a null result below can't come from a broken file.
  fs::copy_file(ExecutableDirectory() / "libprobelib.so", planted / "libplanted.so",
                fs::copy_options::overwrite_existing);
  fs::path previous = fs::current_path();
  // From here a path relative to the working directory would reach the copy.
  fs::current_path(planted);
  setenv("LD_LIBRARY_PATH", planted.c_str(), 1);

  HMODULE m = LoadLibraryA("Planted.dll");

  // The environment and working directory belong to the whole process, so they are put back before
  // anything is checked; the directory is left before it is removed.
  unsetenv("LD_LIBRARY_PATH");
  fs::current_path(previous);
  fs::remove_all(planted);
  EXPECT_EQ(m, nullptr);
  if (m) FreeLibrary(m);
}

}  // namespace
