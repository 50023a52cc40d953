// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DXClass.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Unloads;
// Handed to the probe libraries as their unload hook, so the order of the entries in Unloads is
// the order of unloading.
void RecordUnload(const char* name) { Unloads.emplace_back(name); }
using TSetUnloadHook = void (*)(void (*)(const char*));

// Turns the outcome of a lookup into text to compare: the message of the exception, or an empty
// string when the lookup succeeds. EDirectXError gives its type name instead, so a test that
// expects a message fails when that type is raised.
std::string FailureText(const std::string& library, const std::string& proc) {
  try {
    GetLibraryProc(library, proc);
  } catch (const EDirectXError&) {
    return "EDirectXError";
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(DXClass, LoadsEachLibraryOnceUnderItsLowerCasedName) {
  // Starts from an empty list, so that the size checked below counts this test's lookups alone.
  FreeLoadedLibraries();
  void* a = GetLibraryProc("DSound.dll", "DirectSoundCaptureCreate");
  void* b = GetLibraryProc("DSOUND.DLL", "CaptureScript");
  void* c = GetLibraryProc("dsound.dll", "DirectSoundCaptureCreate");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(a, c);
  ASSERT_NE(LoadedLibraries, nullptr);
  ASSERT_EQ(LoadedLibraries->size(), 1u);
  EXPECT_EQ((*LoadedLibraries)[0].Name, "dsound.dll");
}

// The input chooser's listing thread and the main thread opening capture.
TEST(DXClass, ThreadsLookingUpAtOnceShareOneLoad) {
  FreeLoadedLibraries();
  constexpr int Threads = 8;
  std::atomic<int> ready{0};
  std::vector<void*> procs(Threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i)
    threads.emplace_back([&, i] {
      // Each thread counts itself in and yields until all eight are there, so that the lookups
      // start as close together as possible.
      ready.fetch_add(1);
      while (ready.load() < Threads) std::this_thread::yield();
      // Each thread writes its own element of a vector sized beforehand, so the writes need no
      // lock.
      procs[static_cast<std::size_t>(i)] = GetLibraryProc("DSound.dll", "DirectSoundCaptureCreate");
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(LoadedLibraries, nullptr);
  EXPECT_EQ(LoadedLibraries->size(), 1u);
  for (void* proc : procs) EXPECT_EQ(proc, procs[0]);
}

TEST(DXClass, MissingLibraryOrFunctionNamesTheLibrary) {
  EXPECT_EQ(FailureText("NoSuchLibrary.dll", "DirectSoundCaptureCreate"), "NoSuchLibrary.dll not loaded");
  EXPECT_EQ(FailureText("DSound.dll", "NoSuchFunction"), "DSound.dll not loaded");
  // A library that failed to load is not remembered.
  for (const TLoadedLibrary& l : *LoadedLibraries) EXPECT_NE(l.Name, "nosuchlibrary.dll");
}

TEST(DXClass, ProgramEndFreesEveryLibraryInListOrder) {
  FreeLoadedLibraries();
  // Loaded against alphabetical order, so that list order and sorted order can be told apart.
  for (const char* name : {"SecondProbe.dll", "FirstProbe.dll"}) {
    reinterpret_cast<TSetUnloadHook>(GetLibraryProc(name, "SetUnloadHook"))(&RecordUnload);
  }
  ASSERT_EQ(LoadedLibraries->size(), 2u);
  EXPECT_EQ((*LoadedLibraries)[0].Name, "secondprobe.dll");
  Unloads.clear();
  FreeLoadedLibraries();
  EXPECT_EQ(LoadedLibraries, nullptr);
  EXPECT_EQ(Unloads, (std::vector<std::string>{"second", "first"}));
}

}  // namespace
