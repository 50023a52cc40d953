#include "platform/classes/Format.h"

std::string format_detail::Substitute(std::string_view format, const std::string* args,
                                      std::size_t count) {
  std::string out;
  out.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char spec = format[i + 1];
      if (spec == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((spec == 's' || spec == 'd') && next < count) {
        out += args[next++];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
