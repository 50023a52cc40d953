// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the window's content follows the window's size. A container given a
// TGrowingLayout places its children again each time it is resized, from
// the places they have at the design size, by one rule along each axis:
// - Children that overlap across the axis stand in one line (a row for the
//   horizontal axis, a column for the vertical one); children of a line that
//   overlap along the axis form one block, which moves as one.
// - A child whose size policy expands along the axis (a chart, the table, a
//   panel) is elastic there. The blocks of a line that hold an elastic child
//   share the line's growth in proportion to their lengths; in a line
//   without one, its widest gap (the margins count) takes the growth, so
//   that the controls on either side keep their distance to their edge.
// - Smaller than its design, a line gives up room from its elastic blocks
//   (down to their minimum size), then from its widest gap, its other gaps
//   and at last the controls that can shrink (down to their minimum size
//   hint, the one that can give most first); only beyond that does it run
//   past its end.
// - At the design size every child stands where it was placed.
// A child's design place is the one it has when the layout first meets it:
// the form places its controls in design coordinates. A control keeps the
// size it gives itself (a label sized to its text) unless its line must
// squeeze it. The container's design size is its size less its growth, and
// its growth that of a measure from its design size: the container's own,
// or, for a page of a tab widget, the tab widget's.
//
//   panel->setGeometry(3, 4, 773, 502);  ... its controls placed ...
//   new TGrowingLayout(*panel);                          // the panel owns it
//   new TGrowingLayout(*page, *tabs, tabs->size());      // a tab's page grows as its tab widget does

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// The indices of the intervals [lo, hi) grouped into lines: two intervals
// that overlap are in one line, and so are those linked through others.
// Lines come in the order of their lowest start, each in order of start.
std::vector<std::vector<std::size_t>> Lines(const std::vector<std::pair<int, int>>& Intervals);

class TGrowingLayout : public QObject {
public:
  // Container's design size is its size now.
  explicit TGrowingLayout(QWidget& Container);
  // Container grows as Measure does from MeasureDesign.
  TGrowingLayout(QWidget& Container, const QWidget& Measure, QSize MeasureDesign);

  // Places the children for the container's size now.
  void Apply();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  struct TPlace {
    QRect Design;
    QSize Own;    // the size the child gives itself
    QSize Given;  // the size this layout gave it last
  };

  QWidget& FContainer;
  const QWidget& FMeasure;
  QSize FMeasureDesign;
  QHash<const QObject*, TPlace> FPlaces;
};
