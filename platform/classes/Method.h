// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An event handler: a member function bound to its receiver, or unassigned.
// Two handlers are equal when they bind the same function to the same object,
// which is how a setter recognises that nothing changes.
//
//   TMethod<void(TObject*)> h = TMethod<void(TObject*)>::Bind(&form, &TForm::Click);
//   if (h) h(sender);

#include <cstring>
#include <type_traits>

template <class Signature>
class TMethod;

template <class R, class... Args>
class TMethod<R(Args...)> {
public:
  TMethod() noexcept = default;

  template <class T>
  static TMethod Bind(T* receiver, R (T::*member)(Args...)) noexcept {
    using Member = R (T::*)(Args...);
    static_assert(sizeof(Member) <= sizeof(FMember));
    static_assert(std::is_trivially_copyable_v<Member>);
    TMethod m;
    m.FReceiver = receiver;
    std::memcpy(m.FMember, &member, sizeof(Member));
    m.FCall = [](void* obj, const unsigned char* bytes, Args... args) -> R {
      Member fn;
      std::memcpy(&fn, bytes, sizeof(Member));
      return (static_cast<T*>(obj)->*fn)(static_cast<Args>(args)...);
    };
    return m;
  }

  explicit operator bool() const noexcept { return FCall != nullptr; }
  R operator()(Args... args) const { return FCall(FReceiver, FMember, static_cast<Args>(args)...); }

  friend bool operator==(const TMethod& a, const TMethod& b) noexcept {
    return a.FReceiver == b.FReceiver && a.FCall == b.FCall &&
           std::memcmp(a.FMember, b.FMember, sizeof(a.FMember)) == 0;
  }

private:
  using Trampoline = R (*)(void*, const unsigned char*, Args...);
  void* FReceiver = nullptr;
  alignas(void*) unsigned char FMember[2 * sizeof(void*)] = {};
  Trampoline FCall = nullptr;
};
