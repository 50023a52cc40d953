// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/classes/Collection.h"

#include <gtest/gtest.h>

namespace {

// Checks that a collection owns its items: constructing an item with a collection appends it,
// deleting one closes the gap in the indexes, and clearing or destroying the collection deletes
// the rest. Each test item counts itself in on construction and out on destruction, so a count
// back at 0 shows that none was left behind. Tests that read the count set it to 0 first.
int Alive = 0;

class TItem : public TCollectionItem {
public:
  TItem(TCollection* c, int v) : TCollectionItem(c), Value(v) { ++Alive; }
  ~TItem() override { --Alive; }
  int Value;
};

int ValueAt(const TCollection& c, int32_t i) { return static_cast<TItem*>(c.Items(i))->Value; }

TEST(Collection, KeepsInsertionOrderAndOwnsItsItems) {
  Alive = 0;
  {
    TCollection c;
    for (int v : {8000, 11025, 44100}) new TItem(&c, v);
    ASSERT_EQ(c.Count(), 3);
    EXPECT_EQ(ValueAt(c, 0), 8000);
    EXPECT_EQ(ValueAt(c, 2), 44100);
    EXPECT_EQ(c.Items(1)->Index(), 1);
    EXPECT_EQ(c.Items(1)->Collection(), &c);

    delete c.Items(1);  // an item leaves its collection when deleted
    ASSERT_EQ(c.Count(), 2);
    EXPECT_EQ(ValueAt(c, 1), 44100);
    // The item holding 44100 moved from index 2 to 1.
    EXPECT_EQ(c.Items(1)->Index(), 1);
  }
  EXPECT_EQ(Alive, 0);
}

TEST(Collection, IndexOutsideTheListRaisesTheListError) {
  TCollection c;
  new TItem(&c, 1);
  struct Row {
    int32_t index;
    const char* text;
  } rows[] = {{-1, "List index out of bounds (-1)"},
              {1, "List index out of bounds (1)"},
              {56, "List index out of bounds (56)"}};
  for (const Row& r : rows) {
    try {
      c.Items(r.index);
      ADD_FAILURE() << "no error for " << r.index;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
  }
  TCollection empty;
  EXPECT_THROW(empty.Items(0), EListError);
}

TEST(Collection, ClearEmptiesTheList) {
  Alive = 0;
  TCollection c;
  new TItem(&c, 1);
  new TItem(&c, 2);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(Alive, 0);
  // Without a collection an item has no place in a list, hence -1.
  TItem loose(nullptr, 3);
  EXPECT_EQ(loose.Index(), -1);
}

}  // namespace
