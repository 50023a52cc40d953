// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Format.h"

// Expands the format in one left-to-right pass, treating %s and %d alike because the arguments
// arrive already as text.
std::string format_detail::Substitute(std::string_view format, const std::string* args,
                                      std::size_t count) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char conversion = format[i + 1];
      if (conversion == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((conversion == 's' || conversion == 'd') && next < count) {
        out += args[next++];
        ++i;
        continue;
      }
    }
    // A final %, an unknown conversion or a %d with no argument left also lands here and stays as
    // written.
    out += c;
  }
  return out;
}
