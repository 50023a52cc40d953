#pragma once
// The exception family of the class library: every error carries a message
// that the application's error report shows as is.
//
//   throw EOutOfMemory();             // out of heap
//   catch (const Exception& e) { show(e.Message()); }

#include <exception>
#include <string>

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
