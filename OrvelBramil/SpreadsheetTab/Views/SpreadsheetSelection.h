#pragma once

#include <QString>

#include <cstdint>

namespace orvel {

// The grid's selection, shared by the grid and the panel: the anchor (start)
// cell and the opposite corner, 1-based. The fields keep the order they were
// set in, so the anchor may be any corner of the block; the anchor is the
// active cell (outline, in-cell editor, keyboard moves, paste).
struct SpreadsheetSelection {
    std::int64_t startRow = 1;
    std::int64_t startColumn = 1;
    std::int64_t endRow = 1;
    std::int64_t endColumn = 1;

    // Start and end both at (row, column).
    static SpreadsheetSelection cell(std::int64_t row, std::int64_t column) { return {row, column, row, column}; }

    // The selected block, both ends included.
    std::int64_t topRow() const { return startRow < endRow ? startRow : endRow; }
    std::int64_t bottomRow() const { return startRow < endRow ? endRow : startRow; }
    std::int64_t leftColumn() const { return startColumn < endColumn ? startColumn : endColumn; }
    std::int64_t rightColumn() const { return startColumn < endColumn ? endColumn : startColumn; }
    bool containsRow(std::int64_t row) const { return row >= topRow() && row <= bottomRow(); }
    bool containsColumn(std::int64_t column) const { return column >= leftColumn() && column <= rightColumn(); }
    bool contains(std::int64_t row, std::int64_t column) const { return containsRow(row) && containsColumn(column); }
    bool isAnchor(std::int64_t row, std::int64_t column) const { return row == startRow && column == startColumn; }
    bool isSingleCell() const { return startRow == endRow && startColumn == endColumn; }

    bool operator==(const SpreadsheetSelection&) const = default;
};

// Column letters, bijective base 26: 1 "A", 27 "AA", 16384 "XFD"; empty for 0 or less.
QString columnLetters(std::int64_t column);

// The anchor's address, letters then row ("B3"); never a range.
QString selectionAddress(const SpreadsheetSelection& selection);

}  // namespace orvel
