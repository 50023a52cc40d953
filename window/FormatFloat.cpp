// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FormatFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

// Scales the value by the pattern's count of decimals, rounds it to a whole number and cuts that
// number's digits in two around the locale's separator.
QString FormatFloat(std::string_view Pattern, long double Value, const QLocale& Locale) {
  const auto point = Pattern.find('.');
  const std::string_view whole = Pattern.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : Pattern.substr(point + 1);
  const auto minWhole = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '0'));
  const auto decimals = static_cast<std::size_t>(std::count(fraction.begin(), fraction.end(), '0'));

  // A single or double times a small power of ten is exact at extended
  // precision, so rounding the product rounds the value itself.
  const long double scaled =
      std::roundl(std::fabs(Value) * std::pow(10.0L, static_cast<long double>(decimals)));
  // NaN, an infinity or a product that overflows has no digits to cut, so the locale writes it.
  if (!std::isfinite(scaled)) return Locale.toString(static_cast<double>(Value));

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0Lf", scaled);
  std::string digits(buffer);
  // Keeps the split below within the string: 0.05 under "#0.00" scales to "5", is padded to "005"
  // and comes out as "0", separator, "05".
  if (digits.size() < minWhole + decimals) digits.insert(0, minWhole + decimals - digits.size(), '0');

  QString text;
  // A negative value that rounds to zero loses its sign.
  if (std::signbit(Value) && scaled != 0) text += QLatin1Char('-');
  const std::size_t split = digits.size() - decimals;
  text += QLatin1String(digits.data(), static_cast<qsizetype>(split));
  if (decimals > 0) {
    text += Locale.decimalPoint();
    text += QLatin1String(digits.data() + split, static_cast<qsizetype>(decimals));
  }
  return text;
}
