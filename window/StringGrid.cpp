// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/StringGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <stdexcept>

// Data row r of the grid is row r - 1 of the model; row 0 is the header.
class TStringGrid::TModel : public QAbstractTableModel {
public:
  // The model stores no text: it reads the grid's cells and counts on each request, so there is no
  // second copy to keep in step.
  TModel(TStringGrid& Grid) : QAbstractTableModel(&Grid), FGrid(Grid) {}

  int rowCount(const QModelIndex& parent) const override {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : FGrid.FRowCount - 1;
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : FGrid.FColCount;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return FGrid.Cells(index.column(), index.row() + 1);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return FGrid.Cells(section, 0);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  // Tells the view to repaint one cell. Grid row 1 is reported as model row 0, while grid row 0
  // goes out as a header change, because the view reads it through headerData.
  void CellChanged(int ACol, int ARow) {
    if (ARow == 0) {
      emit headerDataChanged(Qt::Horizontal, ACol, ACol);
    } else {
      const QModelIndex at = index(ARow - 1, ACol);
      emit dataChanged(at, at, {Qt::DisplayRole});
    }
  }

private:
  TStringGrid& FGrid;
};

TStringGrid::TStringGrid(QWidget* Parent, int ColCount, int RowCount, int ColWidth, int RowHeight)
    : QTableView(Parent),
      FColCount(ColCount),
      FRowCount(RowCount),
      FRowHeight(RowHeight),
      FCells(static_cast<std::size_t>(ColCount) * static_cast<std::size_t>(RowCount)),
      FModel(new TModel(*this)) {
  setModel(FModel);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Makes the scroll bar's value a row number, which FTopRow and ScrollToTopRow rely on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(RowHeight);
  // Fixed rows of this height are what VisibleRowCount divides by, so RowHeight must not be zero.
  verticalHeader()->setDefaultSectionSize(RowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultSectionSize(ColWidth);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setFixedHeight(RowHeight);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Follows the user's scrolling only; the grid's own scrolling must not overwrite the row asked
    // for.
    if (!FScrolling) FTopRow = value + 1;
  });
}

// Cells lie row after row: with 2 columns, column 1 of row 3 is at 3 * 2 + 1 = 7.
std::size_t TStringGrid::Index(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= FColCount || ARow < 0 || ARow >= FRowCount)
    throw std::out_of_range("Grid index out of range");
  return static_cast<std::size_t>(ARow) * static_cast<std::size_t>(FColCount) +
         static_cast<std::size_t>(ACol);
}

const QString& TStringGrid::Cells(int ACol, int ARow) const { return FCells[Index(ACol, ARow)]; }

void TStringGrid::SetCells(int ACol, int ARow, const QString& Value) {
  QString& cell = FCells[Index(ACol, ARow)];
  // An unchanged text costs no repaint.
  if (cell == Value) return;
  cell = Value;
  FModel->CellChanged(ACol, ARow);
}

int TStringGrid::VisibleRowCount() const {
  // The division drops a row that is partly cut off: 178 pixels at 20 a row count as 8.
  const int rows = (height() - 2 * frameWidth() - horizontalHeader()->height()) / FRowHeight;
  return std::max(rows, 1);
}

void TStringGrid::SetTopRow(int Value) {
  // With 10 rows and 4 visible the last top row is 6, which shows rows 6 to 9. When all rows fit
  // it is 1.
  const int last = std::max(1, FRowCount - VisibleRowCount());
  FTopRow = std::clamp(Value, 1, last);
  ScrollToTopRow();
}

// The scroll bar cuts the value to its present range and reports the result. The flag keeps that
// cut value out of FTopRow, so the wanted row survives until the range is known.
void TStringGrid::ScrollToTopRow() {
  FScrolling = true;
  verticalScrollBar()->setValue(FTopRow - 1);
  FScrolling = false;
}

// The scroll range is only known once the grid is laid out; until then the
// top row is kept here and applied now.
void TStringGrid::updateGeometries() {
  // The base class may change the scroll range and with it the value, which must not replace the
  // kept top row either.
  FScrolling = true;
  QTableView::updateGeometries();
  FScrolling = false;
  ScrollToTopRow();
}
