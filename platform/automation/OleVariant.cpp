// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OleVariant.h"

#include <utility>

#include "platform/automation/Dispatch.h"
#include "platform/automation/OleErrors.h"
#include "platform/automation/OleServers.h"

OleVariant::OleVariant() noexcept = default;
OleVariant::OleVariant(bool value) noexcept : FValue(value) {}
OleVariant::OleVariant(int32_t value) noexcept : FValue(value) {}
OleVariant::OleVariant(std::string value) noexcept : FValue(std::move(value)) {}
OleVariant::OleVariant(const char* value) : FValue(std::string(value)) {}

OleVariant::OleVariant(IDispatch* dispatch) noexcept {
  if (dispatch) {
    dispatch->AddRef();
    FValue = ComPtr<IDispatch>::Attach(dispatch);
  }
}

OleVariant Adopt(IDispatch* object) noexcept {
  OleVariant v(object);
  if (object) object->Release();
  return v;
}

OleVariant::OleVariant(const OleVariant& other) noexcept = default;
OleVariant::OleVariant(OleVariant&& other) noexcept : FValue(std::move(other.FValue)) {
  other.FValue = std::monostate{};
}
OleVariant& OleVariant::operator=(OleVariant other) noexcept {
  // The old value goes with `other`, after the new one is in place, so a
  // variant assigned a member of its own object keeps that object alive.
  std::swap(FValue, other.FValue);
  return *this;
}
OleVariant::~OleVariant() = default;

void OleVariant::Clear() noexcept {
  // Released only after the variant reads empty, in case Release re-enters.
  auto old = std::exchange(FValue, std::monostate{});
}

TVarType OleVariant::VarType() const noexcept { return static_cast<TVarType>(FValue.index()); }

template <class T>
static const T& Held(const std::variant<std::monostate, bool, int32_t, std::string, ComPtr<IDispatch>>& v) {
  if (const T* p = std::get_if<T>(&v)) return *p;
  throw EVariantError();
}

bool OleVariant::AsBoolean() const { return Held<bool>(FValue); }
int32_t OleVariant::AsInteger() const { return Held<int32_t>(FValue); }
const std::string& OleVariant::AsString() const { return Held<std::string>(FValue); }
IDispatch* OleVariant::AsDispatch() const { return Held<ComPtr<IDispatch>>(FValue).Get(); }

IDispatch& OleVariant::Target() const {
  IDispatch* d = AsDispatch();
  if (!d) throw EVariantError();
  return *d;
}

// Resolves `name` and invokes it; a failure becomes the matching exception.
static void Call(IDispatch& target, std::string_view name, TInvokeKind kind,
                 std::span<const OleVariant> args, OleVariant* result) {
  DISPID id = 0;
  if (HRESULT hr = target.GetIDOfName(name, id); !Succeeded(hr)) throw EOleSysError(hr);
  TExcepInfo excep;
  OleCheck(target.Invoke(id, kind, args, result, excep), excep);
}

void OleVariant::PropertySet(std::string_view name, std::span<const OleVariant> args) const {
  Call(Target(), name, ikPropertyPut, args, nullptr);
}

OleVariant OleVariant::OleFunction(std::string_view name) const {
  OleVariant result;
  Call(Target(), name, ikMethod, {}, &result);
  return result;
}

// The system's text for a failed creation, with the server's detail, and,
// when the server is missing, a line on what to install.
static EOleSysError CreationError(std::string_view progId, HRESULT hr, const std::string& detail) {
  std::string text = OleErrorText(hr);
  if (!detail.empty()) text += " (" + detail + ")";
  if (hr == CO_E_CLASSSTRING || hr == CO_E_APPNOTFOUND) {
    if (std::string needed = OleServerRequirement(progId); !needed.empty()) text += "\n" + needed;
  }
  return EOleSysError(hr, std::move(text));
}

OleVariant CreateOleObject(std::string_view progId) {
  TOleServerFactory factory = FindOleServer(progId);
  if (!factory) throw CreationError(progId, CO_E_CLASSSTRING, {});
  IDispatch* object = nullptr;
  std::string detail;
  HRESULT hr = factory(object, detail);
  if (!Succeeded(hr) || !object) {
    if (object) object->Release();
    throw CreationError(progId, Succeeded(hr) ? CO_E_SERVER_EXEC_FAILURE : hr, detail);
  }
  return Adopt(object);  // the factory's reference
}
