// The table's operations on many positions: bulk reads, appends and moves
// (its merges and its row and column records are in TableLayout.cpp).
#include "RazadUved/Sheet/Table.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>

namespace razad {
namespace {

void requireOrdered(const CellRange& range) {
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn)
        precondition::fail("the range " + range.description() + " is reversed");
}

// Rows and columns of an ordered range; refused when either does not fit 64 bits.
std::pair<std::int64_t, std::int64_t> extentOf(const CellRange& range) {
    // Worked out in 128 bits because the difference of two 64-bit bounds can overflow before it is
    // checked. Rows 2 to 5 give 5 - 2 + 1 = 4.
    const __int128 height = __int128(range.maxRow) - range.minRow + 1;
    const __int128 width = __int128(range.maxColumn) - range.minColumn + 1;
    if (height > INT64_MAX || width > INT64_MAX) precondition::fail("the range is larger than a grid can be");
    return {std::int64_t(height), std::int64_t(width)};
}

}  // namespace

// --- Many positions ----------------------------------------------------------

// Lines of values over the range (rows of the used range from A1 when none
// is given), one per row or one per column.
ValueGrid Table::valueLines(const std::optional<CellRange>& range, Axis lines) const {
    std::optional<CellRange> area = range;
    if (!area) {
        const auto used = usedRange();
        if (!used) return ValueGrid();
        // Starting at A1 keeps line and position numbers tied to the grid: a used range of C3:D5
        // gives 5 rows of 4 values, the first two rows empty.
        area = CellRange{1, 1, used->maxRow, used->maxColumn, std::nullopt};
    }
    requireOrdered(*area);
    const auto [height, width] = extentOf(*area);
    const bool byRow = lines == Axis::rows;
    // The first size is the number of lines and the second their length, so reading by columns
    // swaps height and width.
    ValueGrid::Builder grid(byRow ? height : width, byRow ? width : height);
    for (const CellRef& ref : storedRefs(*area)) {
        const auto& value = storage_.at(ref).value();
        if (!value) continue;
        // Offsets count from the range's own corner. In B2:D5 the cell C4 has row 2 and column 1,
        // so it is put at (2, 1) by rows and at (1, 2) by columns.
        const std::int64_t row = ref.row - area->minRow, column = ref.column - area->minColumn;
        grid.put(byRow ? row : column, byRow ? column : row, *value);
    }
    return grid.finish();
}

ValueGrid Table::rows(const std::optional<CellRange>& range) const { return valueLines(range, Axis::rows); }

ValueGrid Table::rows(std::string_view reference) const {
    const auto range = CellRange::fromReference(reference);
    // A reference that does not parse gives an empty grid, but a parsed range that is reversed
    // still fails in valueLines.
    return range ? rows(*range) : ValueGrid();
}

ValueGrid Table::columns(const std::optional<CellRange>& range) const { return valueLines(range, Axis::columns); }

ValueGrid Table::columns(std::string_view reference) const {
    const auto range = CellRange::fromReference(reference);
    return range ? columns(*range) : ValueGrid();
}

CellGrid Table::cells(const CellRange& range) const {
    // A reversed range is an empty result here, not a failure as in valueLines. The test also has
    // to come before extentOf, which expects an ordered range.
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn) return CellGrid();
    precondition::requirePositive(range.minRow, "row");
    precondition::requirePositive(range.minColumn, "column");
    const auto [height, width] = extentOf(range);
    CellGrid::Builder grid(height, width);
    for (const CellRef& ref : storedRefs(range))
        grid.put(ref.row - range.minRow, ref.column - range.minColumn, storage_.at(ref));
    return grid.finish();
}

ValueLine Table::valuesInColumn(std::string_view letters) const {
    const auto column = CellRef::columnIndex(letters);
    const std::int64_t last = maxRow();
    // One line of length 0 is built, rather than an empty grid, so that there is a line at index 0
    // to return.
    if (!column || last == 0) return ValueGrid::Builder(1, 0).finish()[0];
    // The line runs to the table's last used row, not the column's: two values in a table of ten
    // rows still give ten positions.
    return columns(CellRange{1, *column, last, *column, std::nullopt})[0];
}

ValueLine Table::valuesInRow(std::int64_t row) const {
    const std::int64_t last = maxColumn();
    if (last == 0) return ValueGrid::Builder(1, 0).finish()[0];
    return rows(CellRange{row, 1, row, last, std::nullopt})[0];
}

// --- Appending ---------------------------------------------------------------

void Table::appendAt(std::int64_t row, std::int64_t column, const CellValue& value) {
    // Starting from the stored cell keeps what the position already carries, such as its style,
    // when the value is replaced.
    const Cell* stored = storage_.get({row, column});
    Cell cell = stored ? *stored : Cell();
    cell.setValue(value);  // also gives a date its default format
    store({row, column}, std::move(cell));
}

void Table::appendRow(const std::vector<std::optional<CellValue>>& values) {
    const std::int64_t row = nextAppendRow;
    // Worked out before any cell is written, so an append row at the 64-bit maximum fails with the
    // table unchanged.
    const std::int64_t next = precondition::add(row, 1, "the row after the appended one");
    // The row has to be valid only if something will be stored in it; a row of gaps alone writes
    // nothing.
    if (std::any_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }))
        precondition::requirePositive(row, "the append row");
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i]) appendAt(row, std::int64_t(i) + 1, *values[i]);
    // Advances even when every value was empty, so appending an empty list leaves a blank row.
    nextAppendRow = next;
}

void Table::appendRowByIndex(const std::map<std::int64_t, std::optional<CellValue>>& values) {
    const std::int64_t row = nextAppendRow;
    const std::int64_t next = precondition::add(row, 1, "the row after the appended one");
    // A full pass of checks comes before the first write, so a bad column cannot leave half a row
    // behind. Columns are checked even where their value is empty.
    for (const auto& [column, value] : values) {
        precondition::requirePositive(column, "column");
        if (value) precondition::requirePositive(row, "the append row");
    }
    for (const auto& [column, value] : values)
        if (value) appendAt(row, column, *value);
    nextAppendRow = next;
}

void Table::appendRowByLetters(const std::map<std::string, std::optional<CellValue>>& values) {
    std::map<std::int64_t, std::optional<CellValue>> byIndex;
    // Letters that name no column are skipped without failing. If two keys give the same column,
    // the later one in the map's order wins.
    for (const auto& [letters, value] : values)
        if (const auto column = CellRef::columnIndex(letters)) byIndex[*column] = value;
    appendRowByIndex(byIndex);
}

// --- Structure ---------------------------------------------------------------

void Table::insertRows(std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName) {
    shift(Axis::rows, position, count, sheetName);
}

void Table::insertColumns(std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName) {
    shift(Axis::columns, position, count, sheetName);
}

void Table::deleteRows(std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName) {
    // Deleting is a shift by a negative count: removing 3 rows at row 5 passes 5 and -3.
    shift(Axis::rows, position, precondition::negated(count), sheetName);
}

void Table::deleteColumns(std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName) {
    shift(Axis::columns, position, precondition::negated(count), sheetName);
}

std::optional<CellRange> Table::moveRange(const CellRange& range, std::int64_t rows, std::int64_t columns) {
    if (rows == 0 && columns == 0) return range;
    CellRange moved = range;
    // All four bounds are worked out before any cell is touched, so an overflow fails with the
    // table unchanged. It also means the offsets added to single cells further down cannot
    // overflow.
    moved.minRow = precondition::add(range.minRow, rows, "the moved range's first row");
    moved.maxRow = precondition::add(range.maxRow, rows, "the moved range's last row");
    moved.minColumn = precondition::add(range.minColumn, columns, "the moved range's first column");
    moved.maxColumn = precondition::add(range.maxColumn, columns, "the moved range's last column");
    // A move off the grid is refused with no change: B2:C3 moved by -2 rows would start at row 0.
    if (moved.minRow < 1 || moved.minColumn < 1) return std::nullopt;
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn) return moved;
    // Moving one position at a time in an order that moves every source
    // before it is overwritten leaves this: each destination holds its
    // source's cell or nothing, and sources outside the destination are
    // empty. Reaching that state through the stored cells alone keeps the
    // cost to what the two rectangles hold, not their area.
    const std::vector<CellRef> sources = storedRefs(range);
    // The cells are copied out before anything is erased, since the two rectangles may overlap.
    std::vector<std::pair<CellRef, Cell>> moving;
    moving.reserve(sources.size());
    for (const CellRef& ref : sources)
        moving.emplace_back(CellRef{ref.row + rows, ref.column + columns}, storage_.at(ref));
    for (const CellRef& ref : sources) erase(ref);
    // Destinations whose source was empty must be cleared too: moving A1:A3 down by 1 with A3
    // empty removes what A4 held. This has to come before the stores, or it would erase the moved
    // cells.
    for (const CellRef& ref : storedRefs(moved)) erase(ref);
    for (auto& [ref, cell] : moving) store(ref, std::move(cell));
    moveAnchoredRecords(range, moved);
    return moved;
}

// The records keyed by a cell follow the cells of a move: those anchored in
// the source move by the offsets, those anchored on a destination that the
// move overwrote go with the cell that was there.
void Table::moveAnchoredRecords(const CellRange& from, const CellRange& to) {
    const std::int64_t rows = to.minRow - from.minRow, columns = to.minColumn - from.minColumn;
    auto follow = [&](const CellRef& ref) -> std::optional<CellRef> {
        // The source is tested first because a position can lie in both rectangles. For A1:A3
        // moved to A2:A4, a record at A2 goes to A3, one at A4 is dropped and one at A7 stays.
        if (from.contains(ref.row, ref.column)) return CellRef{ref.row + rows, ref.column + columns};
        if (to.contains(ref.row, ref.column)) return std::nullopt;
        return ref;
    };
    // The new maps are built aside: moving keys in place could overwrite a record that has yet to
    // move.
    std::map<CellRef, CellRange> formulas;
    for (const auto& [anchor, spill] : arrayFormulas) {
        const auto ref = follow(anchor);
        if (!ref) continue;
        // A formula that stays put keeps its spill area unchanged; one that moves takes the area
        // along, and is dropped if the area cannot be offset.
        const auto area = *ref == anchor ? std::optional(spill) : spill.offsetBy(rows, columns);
        if (area) formulas.insert_or_assign(*ref, *area);
    }
    std::set<CellRef> origins;
    // An origin survives only where a formula does, so the formulas have to be complete by now.
    for (const CellRef& origin : dynamicArrayOrigins)
        if (const auto ref = follow(origin); ref && formulas.contains(*ref)) origins.insert(*ref);
    std::map<CellRef, XLSXCellMetadata> metadata;
    for (const auto& [anchor, record] : xlsxCellMetadata)
        if (const auto ref = follow(anchor)) metadata.insert_or_assign(*ref, record);
    arrayFormulas = std::move(formulas);
    dynamicArrayOrigins = std::move(origins);
    xlsxCellMetadata = std::move(metadata);
}

std::optional<CellRange> Table::moveRange(std::string_view reference, std::int64_t rows, std::int64_t columns) {
    return moveRange(precondition::parsedRange(reference), rows, columns);
}

}  // namespace razad
