// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Base of every non-visual component: an owner destroys the components it
// owns, and a component destroyed first leaves its owner's list.
//
//   TComponent form(nullptr);
//   auto* fft = new TdspFFT(&form);   // freed with form

#include <cstddef>
#include <cstdint>
#include <vector>

// States a component can be in; a set of these flags.
enum TComponentStateFlag : uint8_t {
  csDesigning = 1,  // being edited in a form designer: runs nothing
};
using TComponentState = uint8_t;

class TComponent {
public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
  TComponentState ComponentState() const noexcept { return FComponentState; }
  // The designer's switch; also how tests put a component in design state.
  void SetDesigning(bool designing) noexcept {
    FComponentState = designing ? (FComponentState | csDesigning) : (FComponentState & ~csDesigning);
  }

private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
  TComponentState FComponentState = 0;
};
