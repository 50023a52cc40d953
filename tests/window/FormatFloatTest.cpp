// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FormatFloat.h"

#include <gtest/gtest.h>

namespace {

// Checks the text FormatFloat makes from a pattern, a value and a locale. A table of cases passes
// the locale explicitly, and a second test leaves it out to show that the default QLocale is then
// used.
struct Case {
  const char* pattern;
  long double value;
  QLocale::Language language;
  const char* expected;
};

const Case Cases[] = {
    {"#0.0", 0.0f, QLocale::French, "0,0"},
    {"#0.0", 10 * 43.06640625f, QLocale::French, "430,7"},
    {"#0.0", 64 * 43.06640625f, QLocale::French, "2756,3"},   // a half goes away from zero
    {"#0.0", 64 * 43.06640625f, QLocale::English, "2756.3"},
    {"#0.0", 0.25, QLocale::French, "0,3"},
    {"#0.0", 511 * 43.06640625f, QLocale::French, "22006,9"}, // no grouping
    {"#00.0", 7.46f, QLocale::French, "07,5"},
    {"#00.0", 7.46f, QLocale::English, "07.5"},
    {"#00.0", 43.06640625f, QLocale::French, "43,1"},
    {"#00.0", 0.0, QLocale::French, "00,0"},
    {"#00.0", 0.04, QLocale::French, "00,0"},
    {"#00.0", 0.05f, QLocale::French, "00,1"},
    {"#00.0", 123456.78, QLocale::German, "123456,8"},
    {"#00.0", -0.04, QLocale::French, "00,0"},                 // no sign on a zero
    {"#00.0", -3.25, QLocale::English, "-03.3"},
    {"0", 2.5, QLocale::English, "3"},
    {"#.00", 0.015625, QLocale::English, ".02"},
};

TEST(FormatFloat, PatternsFollowTheRegionalSettings) {
  for (const Case& c : Cases) {
    const QString text = FormatFloat(c.pattern, c.value, QLocale(c.language));
    EXPECT_EQ(text.toStdString(), c.expected)
        << c.pattern << " " << static_cast<double>(c.value) << " language " << c.language;
  }
}

TEST(FormatFloat, DefaultsToTheUserSettings) {
  // A default-constructed QLocale copies the current default, which is put back before the checks
  // so that later tests don't inherit either locale.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  const QString french = FormatFloat("#0.0", 2.5);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString english = FormatFloat("#0.0", 2.5);
  QLocale::setDefault(saved);
  EXPECT_EQ(french, "2,5");
  EXPECT_EQ(english, "2.5");
}

}  // namespace
