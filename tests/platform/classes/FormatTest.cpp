// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Format.h"

#include <gtest/gtest.h>

namespace {

TEST(Format, Table) {
  EXPECT_EQ(Format("%s not loaded", "DSound.dll"), "DSound.dll not loaded");
  EXPECT_EQ(Format("%s cannot be made", std::string("Sound Capture Buffer")),
            "Sound Capture Buffer cannot be made");
  EXPECT_EQ(Format("List index out of bounds (%d)", -1), "List index out of bounds (-1)");
  EXPECT_EQ(Format("%d%% of %s", 50, "ring"), "50% of ring");
  // An argument is never read as format text; missing arguments leave the mark.
  EXPECT_EQ(Format("%s not loaded", "%s%d%%"), "%s%d%% not loaded");
  EXPECT_EQ(Format("%s and %s", "one"), "one and %s");
  EXPECT_EQ(Format("100%"), "100%");
  EXPECT_EQ(Format("%x", 5), "%x");
}

}  // namespace
