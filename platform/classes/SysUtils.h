// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exception family of the class library: every error carries a message
// that the application's error report shows as is. And LowerCase, for the
// names (libraries, members, servers) that compare without regard to case.
//
//   throw EOutOfMemory();             // out of heap
//   catch (const Exception& e) { show(e.Message()); }
//   LowerCase("DSound.dll")           -> "dsound.dll"

#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// Raised when the heap cannot satisfy a request.
class EOutOfMemory : public Exception {
public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// Raised when an operation a class leaves abstract is called.
class EAbstractError : public Exception {
public:
  EAbstractError() : Exception("Abstract Error") {}
};

// A to Z only, whatever the locale: these names are ASCII, and a byte of
// another script stays as it is.
constexpr char LowerCase(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerCase(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = LowerCase(c);
  return lower;
}
