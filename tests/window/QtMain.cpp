// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest main for the window's tests: a QApplication (on the platform the
// environment names, offscreen under CTest) lives for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
