/*
 * Presents a rectangle of a table as rows and cells. The view keeps its own const table behind a
 * shared pointer and hands it to each Row it makes. Rows of the view and the arguments of value
 * are sheet coordinates, while positions inside a Row count from 0. Indexing outside the view
 * throws through precondition, whereas the value lookups answer nullopt there.
 */
#include "RazadUved/Sheet/RangeView.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>

namespace razad {
namespace {

void requireOrdered(const CellRange& range) {
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn)
        precondition::fail("the view's range " + range.description() + " is reversed");
}

// Both ends are inclusive, so columns 2 to 4 give 4 + 1 - 2 = 3. Callers run requireOrdered first,
// since a reversed range would give zero or less.
std::int64_t span(std::int64_t first, std::int64_t last) {
    return precondition::add(precondition::add(last, 1, "the view's span"), -first, "the view's span");
}

}  // namespace

// --- Row ---------------------------------------------------------------------

void RangeView::Row::checkPosition(std::int64_t position) const {
    if (position < 0 || position >= width_)
        precondition::fail("position " + std::to_string(position) + " lies outside the row");
}

std::optional<CellValue> RangeView::Row::operator[](std::int64_t position) const {
    // The check must come first: firstColumn_ + position would otherwise read a table cell beside
    // the view.
    checkPosition(position);
    return table_->value(row_, firstColumn_ + position);
}

CellRef RangeView::Row::ref(std::int64_t position) const {
    checkPosition(position);
    return {row_, firstColumn_ + position};
}

std::optional<Cell> RangeView::Row::cell(std::int64_t position) const {
    checkPosition(position);
    return table_->cell(row_, firstColumn_ + position);
}

RangeView::Row::Iterator& RangeView::Row::Iterator::operator+=(difference_type n) {
    const std::int64_t moved = precondition::add(position_, n, "the moved index");
    // Resting on width_ is allowed, as that is the end position. Only a move below 0 or past the
    // end is refused.
    if (moved < 0 || moved > row_->width_) precondition::fail("the index moves outside the row");
    position_ = moved;
    return *this;
}

// --- View --------------------------------------------------------------------

RangeView::RangeView(CellRange range, Table table)
    : range_(std::move(range)), table_(std::make_shared<const Table>(std::move(table))) {}

RangeView::RangeView(std::string_view reference, Table table)
    : RangeView(precondition::parsedRange(reference), std::move(table)) {}

std::int64_t RangeView::width() const {
    requireOrdered(range_);
    return span(range_.minColumn, range_.maxColumn);
}

std::int64_t RangeView::rowCount() const {
    requireOrdered(range_);
    return span(range_.minRow, range_.maxRow);
}

// Takes the sheet's row number, not an offset. In a view of B5:D9 the first row is 5, and its
// position 0 is column B.
RangeView::Row RangeView::operator[](std::int64_t row) const {
    requireOrdered(range_);
    if (row < range_.minRow || row > range_.maxRow)
        precondition::fail("row " + std::to_string(row) + " lies outside the view");
    return Row(table_, row, range_.minColumn, width());
}

// For rows 5 to 9 the end is row 10.
RangeView::Iterator RangeView::end() const {
    // No rows when the range's rows are reversed.
    return Iterator(this, range_.maxRow < range_.minRow
                              ? range_.minRow
                              : precondition::add(range_.maxRow, 1, "the row after the view"));
}

// Goes through the view's operator[], so dereferencing the end iterator throws, and so does any
// row of a range with reversed columns.
RangeView::Row RangeView::Iterator::operator*() const { return (*view_)[row_]; }

std::optional<CellValue> RangeView::value(std::int64_t row, std::int64_t column) const {
    requireOrdered(range_);
    // A cell outside the view gives nullopt even where the table holds a value.
    if (!range_.contains(row, column)) return std::nullopt;
    return table_->value(row, column);
}

// The address is the sheet's own, not relative to the view, and text that does not parse gives
// nullopt instead of an error.
std::optional<CellValue> RangeView::value(std::string_view a1) const {
    const auto ref = CellRef::fromA1(a1);
    return ref ? value(ref->row, ref->column) : std::nullopt;
}

// Offsets count from the top left cell: in B5:D9, offsets 1 and 2 mean row 6, column 4, which is
// D6. Offsets past the far edges give nullopt through value, while a sum beyond 64 bits throws.
std::optional<CellValue> RangeView::relativeValue(std::int64_t rowOffset, std::int64_t columnOffset) const {
    if (rowOffset < 0 || columnOffset < 0) return std::nullopt;
    return value(precondition::add(range_.minRow, rowOffset, "the row"),
                 precondition::add(range_.minColumn, columnOffset, "the column"));
}

ValueGrid RangeView::values() const {
    // Reversed rows give an empty grid here, where rowCount would throw.
    if (range_.maxRow < range_.minRow) return ValueGrid();
    return table_->rows(range_);
}

std::vector<std::pair<CellRef, Cell>> RangeView::storedCells() const {
    std::vector<CellRef> refs = table_->storedRefs(range_);
    // Sorting makes the result follow CellRef's order, whatever order storedRefs returns.
    std::sort(refs.begin(), refs.end());
    std::vector<std::pair<CellRef, Cell>> out;
    out.reserve(refs.size());
    for (const CellRef& ref : refs) out.emplace_back(ref, table_->cells().at(ref));
    return out;
}

}  // namespace razad
