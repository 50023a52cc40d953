// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The automation variant: empty, a Boolean, a 32-bit integer, a text (UTF-8)
// or a reference to a dispatch object. Holding a dispatch object holds one
// reference; copying adds one, Clear(), assignment and destruction release
// it. Calls on the object are late-bound: member names are resolved by the
// server at run time. A failed call raises EOleSysError (or EOleException
// with the server's own text); see OleErrors.h.
//
//   OleVariant app = CreateOleObject("Excel.Application");
//   app.OlePropertySet("visible", true);
//   OleVariant book = app.OleFunction("Workbooks").OleFunction("Add");
//   app.OlePropertySet("cells", 1, 2, std::string("Fréquence (Hz)"));

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/windows/ComPtr.h"

class IDispatch;

enum TVarType { varEmpty, varBoolean, varInteger, varString, varDispatch };

class OleVariant {
public:
  OleVariant() noexcept;
  OleVariant(bool value) noexcept;
  OleVariant(int32_t value) noexcept;
  OleVariant(std::string value) noexcept;
  OleVariant(const char* value);
  // Adds a reference of its own to `dispatch` (none when null).
  OleVariant(IDispatch* dispatch) noexcept;
  OleVariant(const OleVariant& other) noexcept;
  OleVariant(OleVariant&& other) noexcept;
  OleVariant& operator=(OleVariant other) noexcept;
  ~OleVariant();

  // Back to empty; a dispatch object held is released.
  void Clear() noexcept;

  TVarType VarType() const noexcept;
  bool IsEmpty() const noexcept { return VarType() == varEmpty; }
  // The value held; a different kind raises EVariantError.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  const std::string& AsString() const;
  IDispatch* AsDispatch() const;

  // Property write by name; the last argument is the value, those before it
  // the indices ("cells"(row, column) := text).
  template <class... Args>
  void OlePropertySet(std::string_view name, const Args&... args) const {
    const OleVariant list[] = {OleVariant(args)...};
    PropertySet(name, list);
  }
  // Call by name without arguments; returns what the member returns.
  OleVariant OleFunction(std::string_view name) const;

  // Untemplated forms of the calls above.
  void PropertySet(std::string_view name, std::span<const OleVariant> args) const;

private:
  IDispatch& Target() const;

  std::variant<std::monostate, bool, int32_t, std::string, ComPtr<IDispatch>> FValue;
};

// Wraps an object into a variant that takes over the caller's reference
// (a fresh object's first one) instead of adding its own.
OleVariant Adopt(IDispatch* object) noexcept;

// Creates the application object of the server registered under `progId`
// (compared case-insensitively). Raises EOleSysError when no server is
// registered under that name or the server cannot be started; when the
// server or the program it drives is not installed, the message says on a
// second line what to install.
OleVariant CreateOleObject(std::string_view progId);
