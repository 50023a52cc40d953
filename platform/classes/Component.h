#pragma once
// Base of every non-visual component: an owner destroys the components it
// owns, and a component destroyed first leaves its owner's list.
//
//   TComponent form(nullptr);
//   auto* fft = new TdspFFT(&form);   // freed with form

#include <cstddef>
#include <vector>

class TComponent {
public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return FOwner; }
  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }

private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};
