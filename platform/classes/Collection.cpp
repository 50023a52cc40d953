// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Collection.h"

#include <algorithm>

#include "platform/classes/Format.h"

// Keeps items and collection in step through the pointers in FItems: construction appends an item,
// destruction erases it, and clearing just deletes items until the list is empty.
TCollectionItem::TCollectionItem(TCollection* ACollection) : FCollection(ACollection) {
  if (FCollection) FCollection->FItems.push_back(this);
}

TCollectionItem::~TCollectionItem() {
  if (!FCollection) return;
  auto& items = FCollection->FItems;
  // The constructor put the item in the list, so the search finds it; erasing end() would be
  // undefined.
  items.erase(std::find(items.begin(), items.end(), this));
}

int32_t TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  // Searched afresh on each call, since deleting an earlier item moves this one down.
  return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

TCollection::~TCollection() { Clear(); }

void TCollection::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
}

TCollectionItem* TCollection::Items(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

void TCollection::Clear() {
  // Last first: each item takes itself out of the list on deletion.
  while (!FItems.empty()) delete FItems.back();
}
