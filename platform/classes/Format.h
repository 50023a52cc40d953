// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message formatting for the class library's texts: "%s" takes the next
// argument as text, "%d" the next as a decimal number, "%%" is a percent sign.
// Arguments are never read as format text, so outside text in an argument is
// shown as it is.
//
//   Format("%s not loaded", "DSound.dll")   -> "DSound.dll not loaded"
//   Format("List index out of bounds (%d)", 7)

#include <concepts>
#include <string>
#include <string_view>

namespace format_detail {

inline std::string Text(std::string_view s) { return std::string(s); }
inline std::string Text(std::integral auto n) { return std::to_string(n); }

std::string Substitute(std::string_view format, const std::string* args, std::size_t count);

}  // namespace format_detail

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::string texts[] = {format_detail::Text(args)..., std::string()};
  return format_detail::Substitute(format, texts, sizeof...(Args));
}
