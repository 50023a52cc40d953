// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The window's table: 2 columns of 100 pixels, 4000 rows of 24 pixels.
struct GridFixture : testing::Test {
  // Declared before the grid because members are built in order and the grid needs its parent. The
  // parent owns the grid and deletes it, so the fixture must not.
  QWidget parent;
  TStringGrid* grid = new TStringGrid(&parent, 2, 4000, 100, 24);
  GridFixture() { grid->setGeometry(0, 0, 223, 483); }
};

// Grid row 0 is kept as the model's horizontal header, and grid row n as model row n - 1. The last
// row, 3999, is thus model row 3998.
TEST_F(GridFixture, HeaderRowAndDataRowsKeepTheirTexts) {
  grid->SetCells(0, 0, "t (s)");
  grid->SetCells(1, 0, "Freq. max (Hz)");
  grid->SetCells(1, 3999, "43,1");
  EXPECT_EQ(grid->Cells(0, 0), "t (s)");
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Freq. max (Hz)");
  EXPECT_EQ(grid->model()->rowCount(), 3999);
  EXPECT_EQ(grid->model()->index(3998, 1).data().toString(), "43,1");
  EXPECT_TRUE(grid->Cells(0, 1).isEmpty());
}

TEST_F(GridFixture, OutsideTheGridRaises) {
  // Each pair lies one step past one of the four edges; the other index is valid, so a single
  // missing bound check shows up.
  for (auto [col, row] : {std::pair{2, 1}, {-1, 1}, {0, 4000}, {0, -1}}) {
    EXPECT_THROW(grid->SetCells(col, row, "x"), std::out_of_range) << col << "," << row;
    EXPECT_THROW((void)grid->Cells(col, row), std::out_of_range) << col << "," << row;
  }
}

TEST_F(GridFixture, UserCannotEdit) {
  const QModelIndex cell = grid->model()->index(0, 0);
  EXPECT_FALSE(grid->model()->flags(cell) & Qt::ItemIsEditable);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(GridFixture, TopRowStopsWhereTheLastRowShows) {
  const int visible = grid->VisibleRowCount();
  ASSERT_GT(visible, 10);
  grid->SetTopRow(2);
  EXPECT_EQ(grid->TopRow(), 2);
  grid->SetTopRow(3990);
  // The last row must remain visible at the bottom: with 19 rows in view the top row stops at
  // 3981, and 3981 to 3999 are those 19.
  EXPECT_EQ(grid->TopRow(), 4000 - visible);
  grid->SetTopRow(0);
  // Row 0 is the header, which does not scroll, so the lowest possible top row is 1.
  EXPECT_EQ(grid->TopRow(), 1);
}

// The table sits on a tab that is not shown while recording scrolls it.
TEST(StringGrid, TopRowSetWhileHiddenShowsOnceVisible) {
  QTabWidget tabs;
  auto* first = new QWidget;
  auto* second = new QWidget;
  tabs.addTab(first, "Mesures");
  tabs.addTab(second, "Tableau");
  auto* grid = new TStringGrid(second, 2, 4000, 100, 24);
  grid->setGeometry(36, 13, 223, 483);
  tabs.resize(785, 536);
  tabs.show();
  // Set before the tab has been shown, so the grid has to keep the row and apply it once it is
  // laid out.
  grid->SetTopRow(2);
  EXPECT_EQ(grid->TopRow(), 2);
  tabs.setCurrentWidget(second);
  // Handles the show and layout events, after which the scroll bar must hold the row asked for.
  QApplication::processEvents();
  EXPECT_EQ(grid->TopRow(), 2);
  EXPECT_EQ(grid->verticalScrollBar()->value(), 1);
  EXPECT_EQ(grid->rowAt(0), 1);  // data row 2 is model row 1, at the top
  grid->verticalScrollBar()->setValue(5);  // the user scrolls
  // Scroll value 5 is model row 5, grid row 6. The row kept from before must not override the
  // user's scrolling.
  EXPECT_EQ(grid->TopRow(), 6);
}

}  // namespace
