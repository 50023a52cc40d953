// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A grid of text cells addressed as (column, row). Row 0 is the fixed header
// row, shown above the others and never scrolled; rows from 1 on are data
// rows. The user can neither edit nor resize it. TopRow is the first data
// row shown; setting it scrolls, as far as the last row allows, also while
// the grid is hidden (on a tab not shown).
//
//   TStringGrid grid(parent, 2, 4000);
//   grid.SetCells(0, 0, "t (s)");  grid.SetCells(0, 1, "0");  grid.SetTopRow(2);

#include <QString>
#include <QTableView>
#include <vector>

class TStringGrid : public QTableView {
public:
  TStringGrid(QWidget* Parent, int ColCount, int RowCount, int ColWidth, int RowHeight);

  int ColCount() const noexcept { return FColCount; }
  int RowCount() const noexcept { return FRowCount; }
  // Raises std::out_of_range outside the grid.
  const QString& Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const QString& Value);

  int TopRow() const noexcept { return FTopRow; }
  void SetTopRow(int Value);
  // Data rows that fit whole below the header.
  int VisibleRowCount() const;

protected:
  void updateGeometries() override;

private:
  class TModel;
  std::size_t Index(int ACol, int ARow) const;
  void ScrollToTopRow();

  int FColCount;
  int FRowCount;
  int FRowHeight;
  int FTopRow = 1;
  bool FScrolling = false;
  std::vector<QString> FCells;
  TModel* FModel;
};
