// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/GrowingLayout.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <numeric>

namespace {

// A gap gives up room down to this, or to what it is when it is less.
constexpr int LeastGap = 4;

// One child along one axis.
struct TItem {
  int Lo = 0, Length = 0;         // design place along the axis
  int AcrossLo = 0, AcrossHi = 0;  // design place across it
  bool Elastic = false;
  int Own = 0;    // the length it keeps when nothing squeezes it (fixed)
  int Least = 0;  // the least length it may be given
  int NewLo = 0, NewLength = 0;
};

// Items holds indices into the axis's whole item list, not positions within the line, so the new
// places can be written straight back.
struct TBlock {
  std::vector<std::size_t> Items;
  int Lo = 0, Hi = 0;
  bool Elastic = false;
  int Least = 0;
  int Change = 0;  // what the block's length gains (or, negative, gives up)
};

// Amount split in proportion to the weights, in whole pixels that add up
// to it exactly.
std::vector<int> Share(int amount, const std::vector<int>& weights) {
  const long long total = std::accumulate(weights.begin(), weights.end(), 0LL);
  std::vector<int> shares(weights.size(), 0);
  // Without any weight nothing is handed out, which also keeps a zero divisor out of the loop.
  if (total <= 0) return shares;
  long long before = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // Each share is the difference between two running totals rounded down, so the rounding never
    // accumulates: 10 over weights 1, 1, 1 gives 3, 3, 4. The product is taken in long long.
    const long long from = before * amount / total;
    before += weights[i];
    shares[i] = static_cast<int>(before * amount / total - from);
  }
  return shares;
}

// Takes up to `amount` from the slacks, in proportion to them; returns
// what is still to take.
int TakeInProportion(int amount, std::vector<int>& slacks, std::vector<int>& taken) {
  const int all = std::accumulate(slacks.begin(), slacks.end(), 0);
  // Capping at the sum of the slacks also ensures that no single share exceeds its own slack.
  const int now = std::min(amount, all);
  const std::vector<int> shares = Share(now, slacks);
  for (std::size_t i = 0; i < slacks.size(); ++i) {
    taken[i] += shares[i];
    slacks[i] -= shares[i];
  }
  return amount - now;
}

// Takes up to `amount` from the slacks, the largest first, down to equal
// ones; returns what is still to take.
int TakeFromLargest(int amount, std::vector<int>& slacks, std::vector<int>& taken) {
  while (amount > 0) {
    // One pixel is taken at a time, from the first of equals: slacks 5 and 2 with 4 to take end as
    // 1 and 2. An empty list yields end(), which the next line tests before reading it.
    const auto largest = std::max_element(slacks.begin(), slacks.end());
    if (largest == slacks.end() || *largest <= 0) break;
    --*largest;
    ++taken[static_cast<std::size_t>(largest - slacks.begin())];
    --amount;
  }
  return amount;
}

// Finds the blocks by running Lines on the along-axis intervals. The groups that come back index
// into line, so each index is mapped through line to reach its item.
std::vector<TBlock> Blocks(std::vector<TItem>& items, const std::vector<std::size_t>& line) {
  std::vector<std::pair<int, int>> along;
  for (const std::size_t i : line) along.emplace_back(items[i].Lo, items[i].Lo + items[i].Length);
  std::vector<TBlock> blocks;
  for (const std::vector<std::size_t>& group : Lines(along)) {
    TBlock block;
    // Lines orders a group by start, so its first member has the lowest one. The end has to be
    // searched for, since an early member may reach furthest.
    block.Lo = along[group.front()].first;
    block.Hi = block.Lo;
    for (const std::size_t g : group) {
      const TItem& item = items[line[g]];
      block.Items.push_back(line[g]);
      block.Hi = std::max(block.Hi, item.Lo + item.Length);
      block.Elastic |= item.Elastic;
    }
    // Only a block of one fixed control squeezes it; an elastic block
    // shrinks no further than its members allow.
    block.Least = block.Hi - block.Lo;
    if (block.Elastic) {
      block.Least = 0;
      for (const std::size_t i : block.Items) {
        const TItem& item = items[i];
        const int before = item.Lo - block.Lo, after = block.Hi - (item.Lo + item.Length);
        // The neediest member decides. In a block from 0 to 100, an elastic item at 10 to 90 with
        // a least length of 30 needs 10 + 30 + 10 = 50, and a fixed one at 20 whose own length is
        // 40 needs 60, so the block stops at 60.
        block.Least = std::max(block.Least, item.Elastic ? before + item.Least + after : before + item.Own);
      }
    } else if (block.Items.size() == 1) {
      const TItem& item = items[block.Items.front()];
      // The block spans the design length, while the control may have sized itself differently;
      // only Own - Least can be given up. Design 80, own 60 and least 50 make 70.
      block.Least = std::max(0, block.Least - (item.Own - item.Least));
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// One line of `design` pixels made `size` long.
void LayOutLine(std::vector<TItem>& items, const std::vector<std::size_t>& line, int design, int size) {
  std::vector<TBlock> blocks = Blocks(items, line);
  const std::size_t n = blocks.size();
  // Gap i comes before block i; gap n is the far margin.
  std::vector<int> gaps(n + 1);
  // The first gap is measured from 0 and the last up to the design size. A gap is negative when a
  // block starts before 0 or ends past the design; it then has no slack to give.
  for (std::size_t i = 0; i <= n; ++i) gaps[i] = (i < n ? blocks[i].Lo : design) - (i > 0 ? blocks[i - 1].Hi : 0);
  // Among equally wide gaps the first is picked.
  const std::size_t widest = static_cast<std::size_t>(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  std::vector<int> lengths(n), elastic(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    lengths[i] = blocks[i].Hi - blocks[i].Lo;
    if (blocks[i].Elastic) elastic[i] = lengths[i];
  }

  const int growth = size - design;
  std::vector<int> gapChange(n + 1, 0), blockChange(n, 0);
  if (growth >= 0) {
    if (std::any_of(elastic.begin(), elastic.end(), [](int l) { return l > 0; }))
      blockChange = Share(growth, elastic);
    else
      gapChange[widest] = growth;
  } else {
    // The slacks are spent in a fixed order: elastic blocks, widest gap, other gaps, fixed blocks.
    // With 20 to take, an elastic slack of 10 and 15 in the widest gap, the blocks give 10, the
    // gap gives 10 and the rest stay untouched. A block has slack in only one of the two block
    // lists, so both can share taken.
    std::vector<int> blockSlack(n, 0), fixedSlack(n, 0), gapSlack(n + 1, 0), taken(n, 0), gapTaken(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
      (blocks[i].Elastic ? blockSlack : fixedSlack)[i] = std::max(0, lengths[i] - blocks[i].Least);
    for (std::size_t i = 0; i <= n; ++i) gapSlack[i] = std::max(0, gaps[i] - std::min(gaps[i], LeastGap));
    int need = -growth;
    need = TakeInProportion(need, blockSlack, taken);
    const int fromWidest = std::min(need, gapSlack[widest]);
    gapTaken[widest] = fromWidest;
    gapSlack[widest] -= fromWidest;
    // Either nothing is left to take by now or the widest gap's slack is used up, so this draws on
    // the other gaps only.
    need = TakeInProportion(need - fromWidest, gapSlack, gapTaken);
    // Whatever remains after this is dropped, and the line overruns its size.
    TakeFromLargest(need, fixedSlack, taken);
    for (std::size_t i = 0; i < n; ++i) blockChange[i] = -taken[i];
    for (std::size_t i = 0; i <= n; ++i) gapChange[i] = -gapTaken[i];
  }

  int at = 0;
  for (std::size_t b = 0; b < n; ++b) {
    at += gaps[b] + gapChange[b];
    const TBlock& block = blocks[b];
    for (const std::size_t i : block.Items) {
      TItem& item = items[i];
      // Members keep their design offset from the block's start, so overlapping children stay in
      // the same relation.
      item.NewLo = at + item.Lo - block.Lo;
      // Each elastic member takes the block's whole change, which keeps its distance to both block
      // edges. A fixed one in an elastic block keeps its own length.
      if (item.Elastic)
        item.NewLength = item.Length + blockChange[b];
      else
        item.NewLength = block.Elastic ? item.Own : item.Own + blockChange[b];
    }
    // Advances by the design length, not by Own, so a label that has outgrown its place does not
    // push its neighbours.
    at += lengths[b] + blockChange[b];
  }
}

// Lines are found from the design places across the axis, so the result for one axis never depends
// on that for the other. Each line is then laid out alone and writes its results into items.
void LayOutAxis(std::vector<TItem>& items, int design, int size) {
  std::vector<std::pair<int, int>> across;
  for (const TItem& item : items) across.emplace_back(item.AcrossLo, item.AcrossHi);
  for (const std::vector<std::size_t>& line : Lines(across)) LayOutLine(items, line, design, size);
}

TItem Item(const QWidget& child, const QRect& design, const QSize& own, Qt::Orientation axis) {
  const bool horizontal = axis == Qt::Horizontal;
  TItem item;
  item.Lo = horizontal ? design.x() : design.y();
  item.Length = horizontal ? design.width() : design.height();
  item.AcrossLo = horizontal ? design.y() : design.x();
  item.AcrossHi = item.AcrossLo + (horizontal ? design.height() : design.width());
  const QSizePolicy::Policy policy =
      horizontal ? child.sizePolicy().horizontalPolicy() : child.sizePolicy().verticalPolicy();
  // Expanding and MinimumExpanding carry this flag; Preferred, for one, does not.
  item.Elastic = (policy & QSizePolicy::ExpandFlag) != 0;
  // An elastic child's current size is the layout's own doing, so its design length stands in for
  // it.
  item.Own = item.Elastic ? item.Length : (horizontal ? own.width() : own.height());
  const QSize least = child.minimumSize().expandedTo(child.minimumSizeHint());
  // A minimum above the present length would mean negative slack; the clamp turns it into none.
  item.Least = std::clamp(horizontal ? least.width() : least.height(), 0, item.Elastic ? item.Length : item.Own);
  return item;
}

}  // namespace

// Sweeps the intervals in order of start and opens a new line where one starts at or after the
// furthest end so far. [0,10), [5,20), [20,30) give two lines, since merely touching is no
// overlap.
std::vector<std::vector<std::size_t>> Lines(const std::vector<std::pair<int, int>>& Intervals) {
  std::vector<std::size_t> order(Intervals.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return Intervals[a].first < Intervals[b].first; });
  std::vector<std::vector<std::size_t>> lines;
  int end = 0;
  for (const std::size_t i : order) {
    if (lines.empty() || Intervals[i].first >= end) {
      lines.emplace_back();
      end = Intervals[i].second;
    }
    lines.back().push_back(i);
    // A short interval inside a long one must not pull the end back: after [0,100) and [10,20),
    // [50,60) still belongs to the line.
    end = std::max(end, Intervals[i].second);
  }
  return lines;
}

TGrowingLayout::TGrowingLayout(QWidget& Container) : TGrowingLayout(Container, Container, Container.size()) {}

TGrowingLayout::TGrowingLayout(QWidget& Container, const QWidget& Measure, QSize MeasureDesign)
    : QObject(&Container), FContainer(Container), FMeasure(Measure), FMeasureDesign(MeasureDesign) {
  // Nothing is placed yet: design places are read at the first Apply, so children need their
  // design geometry by then.
  Container.installEventFilter(this);
}

bool TGrowingLayout::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == &FContainer) {
    switch (Event->type()) {
      case QEvent::Resize:
      case QEvent::ChildPolished:  // a child made since: placed as the others
        Apply();
        break;
      case QEvent::ChildRemoved:
        // The pointer serves only as a key, as the child may already be in its destruction. A
        // stale entry could be taken for a later child at the same address.
        FPlaces.remove(static_cast<QChildEvent*>(Event)->child());
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(Watched, Event);
}

void TGrowingLayout::Apply() {
  // A measure grown from 1000 to 1200 and a container now 900 wide give a design width of 700.
  const QSize design = FContainer.size() - (FMeasure.size() - FMeasureDesign);
  std::vector<QWidget*> children;
  std::vector<TItem> across, down;
  for (QObject* object : FContainer.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Dialogs and other windows have this parent too, but do not stand in its area.
    if (child == nullptr || child->isWindow()) continue;
    auto place = FPlaces.find(child);
    if (place == FPlaces.end()) place = FPlaces.insert(child, {child->geometry(), child->size(), child->size()});
    // Own changes only when the size differs from the one last given, so a squeeze made here is
    // not mistaken for the child's wish.
    if (child->size() != place->Given) place->Own = child->size();  // it sized itself since
    children.push_back(child);
    across.push_back(Item(*child, place->Design, place->Own, Qt::Horizontal));
    down.push_back(Item(*child, place->Design, place->Own, Qt::Vertical));
  }
  LayOutAxis(across, design.width(), FContainer.width());
  LayOutAxis(down, design.height(), FContainer.height());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const QRect placed(across[i].NewLo, down[i].NewLo, across[i].NewLength, down[i].NewLength);
    FPlaces[children[i]].Given = placed.size();
    if (children[i]->geometry() != placed) children[i]->setGeometry(placed);
  }
}
