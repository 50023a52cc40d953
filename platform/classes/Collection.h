// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A list of items owned by their collection, kept in insertion order. An item
// joins the collection given to its constructor and leaves it when deleted;
// the collection deletes the items it still holds. An index outside the list
// raises EListError.
//
//   class TFormat : public TCollectionItem { using TCollectionItem::TCollectionItem; int Rate = 0; };
//   TCollection list;  new TFormat(&list);  list.Items(0);  list.Count();

#include <cstdint>
#include <vector>

#include "platform/classes/SysUtils.h"

class TCollection;

class EListError : public Exception {
public:
  using Exception::Exception;
};

class TCollectionItem {
public:
  explicit TCollectionItem(TCollection* ACollection);
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const noexcept { return FCollection; }
  // Position in the collection; -1 when the item belongs to none.
  int32_t Index() const;

private:
  friend class TCollection;
  TCollection* FCollection;
};

class TCollection {
public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError "List index out of bounds (Index)" outside 0 .. Count-1.
  TCollectionItem* Items(int32_t Index) const;
  void Clear();

private:
  friend class TCollectionItem;
  void CheckIndex(int32_t Index) const;

  std::vector<TCollectionItem*> FItems;
};
