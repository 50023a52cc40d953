// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number patterns "#0.0", "#00.0" and the like: at least as many digits before
// the decimal separator as the pattern has '0's there, exactly as many after
// it as it has '0's after the point, no digit grouping, the value rounded half
// away from zero on its exact binary value. The separator is that of the
// given regional settings (the user's by default): a comma under French ones.
//
//   Label1->setText(FormatFloat("#0.0", MainFrequency));   // 2756.25 -> "2756,3"

#include <QLocale>
#include <QString>
#include <string_view>

// Shown, and recorded, in place of a number there is none of.
inline const QString NoNumber = QStringLiteral("—");

QString FormatFloat(std::string_view Pattern, long double Value, const QLocale& Locale = QLocale());
