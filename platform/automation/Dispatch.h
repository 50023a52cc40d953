// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dispatch interface an automation server implements: reference
// counting, member names resolved to numbers at run time (case-insensitively,
// as automation does), and one Invoke for calls and property writes. Results
// are status codes; a server's own error comes as DISP_E_EXCEPTION with a
// source and a description in TExcepInfo. The variants Invoke passes are
// OleVariant's (OleVariant.h), which also calls Invoke and turns failures
// into exceptions.
//
//   class TSheet : public TDispatchObject { ... };   // names + Invoke
//   OleVariant v = Adopt(new TSheet);                 // v holds the reference

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/windows/HResult.h"

class OleVariant;

using DISPID = int32_t;

constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000A);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_APPNOTFOUND = static_cast<HRESULT>(0x800401F5);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005);
constexpr HRESULT RPC_E_CALL_CANCELED = static_cast<HRESULT>(0x80010002);
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108);
constexpr HRESULT RPC_E_TIMEOUT = static_cast<HRESULT>(0x8001011F);
constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = static_cast<HRESULT>(0x800706BA);

// What kind of access Invoke is asked for.
enum TInvokeKind { ikMethod, ikPropertyGet, ikPropertyPut };

// A server's own error: who raised it and why.
struct TExcepInfo {
  std::string Source;
  std::string Description;
};

class IDispatch {
public:
  virtual uint32_t AddRef() noexcept = 0;
  virtual uint32_t Release() noexcept = 0;
  // DISP_E_UNKNOWNNAME when the object has no member of that name.
  virtual HRESULT GetIDOfName(std::string_view name, DISPID& id) noexcept = 0;
  // Arguments in call order; for ikPropertyPut the value comes last.
  // `result` may be null when the caller does not want it.
  virtual HRESULT Invoke(DISPID id, TInvokeKind kind, std::span<const OleVariant> args,
                         OleVariant* result, TExcepInfo& excep) noexcept = 0;
  // For an object that lives on a thread of its own (OleApartment.h): a
  // call it can answer on the caller's thread, at once and without its
  // program (a write it only queues), safely against its own thread; any
  // other gets E_PENDING and goes to its thread.
  virtual HRESULT InvokeAtOnce(DISPID, TInvokeKind, std::span<const OleVariant>, OleVariant*, TExcepInfo&) noexcept {
    return E_PENDING;
  }

protected:
  ~IDispatch() = default;
};

// Reference counting and name lookup for a server object: the subclass lists
// its members once and implements Invoke. Created with one reference, which
// the first OleVariant that takes it over owns (see Adopt).
class TDispatchObject : public IDispatch {
public:
  struct TMember {
    std::string_view Name;
    DISPID Id;
  };

  uint32_t AddRef() noexcept override;
  uint32_t Release() noexcept override;
  HRESULT GetIDOfName(std::string_view name, DISPID& id) noexcept override;

protected:
  explicit TDispatchObject(std::span<const TMember> members) noexcept : FMembers(members) {}
  virtual ~TDispatchObject() = default;

private:
  std::span<const TMember> FMembers;
  std::atomic<uint32_t> FRefCount{1};
};

// Case-insensitive comparison of ASCII names, as automation resolves them.
bool SameName(std::string_view a, std::string_view b) noexcept;
