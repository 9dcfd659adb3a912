// The calls on a table's merges and row and column records, once for a table
// and for a sheet's primary table (TableLayoutCalls).
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Table.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>

namespace razad {
namespace {

// Applies the edit to the record at `index`; a record left at its default is
// not kept.
template <typename Record, typename Transform>
void editRecord(std::map<std::int64_t, Record>& records, std::int64_t index, const Transform& transform) {
    // The transform works on a copy, so one that throws leaves the map as it was. An index with no
    // record starts from a default one.
    const auto it = records.find(index);
    Record record = it == records.end() ? Record() : it->second;
    transform(record);
    // Erasing by index rather than by the iterator also covers the index that was never stored,
    // where it does nothing.
    if (record.isDefault()) records.erase(index);
    else records.insert_or_assign(index, std::move(record));
}

// Sets the level and the hidden flag on each index from first to last, both included, and leaves
// the other fields of a record alone.
template <typename Record>
void setOutline(std::map<std::int64_t, Record>& records, std::int64_t first, std::int64_t last, std::int64_t level,
                bool hidden) {
    precondition::requirePositive(first, "the first index of the outline");
    if (first > last) precondition::fail("the outline's first index comes after its last");
    auto outline = [&](Record& r) {
        r.outlineLevel = level;
        r.hidden = hidden;
    };
    // Clearing costs what is stored, not the length of the range: over 1 to 1,000,000 with three
    // records stored, three records are edited.
    if (level == 0 && !hidden) {
        // A record not stored would stay default: only stored ones can change.
        std::vector<std::int64_t> stored;
        // The indexes are collected first because editRecord may erase the very entry an iterator
        // of this loop would stand on.
        for (auto it = records.lower_bound(first); it != records.end() && it->first <= last; ++it)
            stored.push_back(it->first);
        for (std::int64_t index : stored) editRecord(records, index, outline);
        return;
    }
    // The end is tested after the edit, not in the loop's condition, so a last index at the 64-bit
    // maximum stops the loop before the increment could overflow.
    for (std::int64_t index = first;; ++index) {
        editRecord(records, index, outline);
        if (index == last) break;
    }
}

}  // namespace

// --- Merges ----------------------------------------------------------------------

template <typename Owner>
void TableLayoutCalls<Owner>::mergeCells(const CellRange& range) {
    owner().changeLayout([&](Table& table) {
        CellRange merge = range;
        // The listed merge carries no sheet. unmergeCells compares the four bounds alone, so a
        // range that does name a sheet still finds it.
        merge.sheet.reset();
        // Refused before anything changes; applying reads no merges.
        table.applyMerge(merge);
        // Listed only once applyMerge has returned, so a range it refuses by failing never gets
        // into the list.
        table.merges.push_back(merge);
    });
}

template <typename Owner>
void TableLayoutCalls<Owner>::mergeCells(std::string_view reference) {
    mergeCells(precondition::parsedRange(reference));
}

// Removes a merge only when all four bounds match: with A1:C3 listed, unmerging A1:B2 returns
// false and changes no cell.
template <typename Owner>
bool TableLayoutCalls<Owner>::unmergeCells(const CellRange& range) {
    return owner().changeLayout([&](Table& table) {
        const auto it = std::find_if(table.merges.begin(), table.merges.end(), [&](const CellRange& m) {
            return m.minRow == range.minRow && m.minColumn == range.minColumn && m.maxRow == range.maxRow &&
                   m.maxColumn == range.maxColumn;
        });
        if (it == table.merges.end()) return false;
        const std::vector<CellRef> covered = table.storedRefs(range);
        table.merges.erase(it);
        // Covered cells are removed whole, not just emptied, so borders and protection that the
        // merge spread over them go too. The top left cell stays as it is.
        for (const CellRef& ref : covered)
            if (ref != range.topLeft()) table.erase(ref);
        return true;
    });
}

template <typename Owner>
bool TableLayoutCalls<Owner>::unmergeCells(std::string_view reference) {
    return unmergeCells(precondition::parsedRange(reference));
}

template <typename Owner>
std::optional<CellRange> TableLayoutCalls<Owner>::merge(std::int64_t row, std::int64_t column) const {
    // Scans in list order and returns the first merge that contains the position. A reversed entry
    // fails the call once the scan reaches it, but one listed after the match is not looked at.
    for (const CellRange& m : owner().layoutTable().merges) {
        if (m.minRow > m.maxRow || m.minColumn > m.maxColumn)
            precondition::fail("the range " + m.description() + " is reversed");
        if (m.contains(row, column)) return m;
    }
    return std::nullopt;
}

template <typename Owner>
bool TableLayoutCalls<Owner>::isMerged(std::int64_t row, std::int64_t column) const {
    return merge(row, column).has_value();
}

template <typename Owner>
bool TableLayoutCalls<Owner>::isMerged(std::string_view reference) const {
    // Text that does not parse as a cell gives false here instead of failing.
    const auto ref = CellRef::fromA1(reference);
    return ref && isMerged(ref->row, ref->column);
}

// --- Row and column records --------------------------------------------------

template <typename Owner>
RowDimension TableLayoutCalls<Owner>::rowDimension(std::int64_t row) const {
    precondition::requirePositive(row, "row");
    const std::map<std::int64_t, RowDimension>& records = owner().layoutTable().rowDimensions;
    const auto it = records.find(row);
    // The caller gets a copy, and a row without a record reads as the default. Changes to the copy
    // do not reach the table; they go through modifyRowDimension.
    return it == records.end() ? RowDimension() : it->second;
}

template <typename Owner>
void TableLayoutCalls<Owner>::modifyRowDimension(std::int64_t row,
                                                 const std::function<void(RowDimension&)>& transform) {
    precondition::requirePositive(row, "row");
    owner().changeLayout([&](Table& table) { editRecord(table.rowDimensions, row, transform); });
}

template <typename Owner>
void TableLayoutCalls<Owner>::setRowHeight(std::optional<double> height, std::int64_t row) {
    // An empty height clears only this field; if that leaves the record at its default, editRecord
    // drops it.
    modifyRowDimension(row, [&](RowDimension& r) { r.height = height; });
}

template <typename Owner>
ColumnDimension TableLayoutCalls<Owner>::columnDimension(std::int64_t column) const {
    precondition::requirePositive(column, "column");
    // Column records are kept as spans of columns, so the record found may cover neighbours as
    // well. It is returned as a copy for this one column.
    const ColumnDimension* record = owner().layoutTable().columnDimensions.find(column);
    return record ? *record : ColumnDimension();
}

template <typename Owner>
ColumnDimension TableLayoutCalls<Owner>::columnDimension(std::string_view letters) const {
    const auto column = CellRef::columnIndex(letters);
    // Letters that name no column read as a default record, while the calls that modify by letters
    // go through parsedColumn.
    return column ? columnDimension(*column) : ColumnDimension();
}

template <typename Owner>
void TableLayoutCalls<Owner>::modifyColumnDimension(std::int64_t column,
                                                    const std::function<void(ColumnDimension&)>& transform) {
    precondition::requirePositive(column, "column");
    // The bounds given to modify are both inclusive, so one column is the span from itself to
    // itself.
    owner().changeLayout([&](Table& table) { table.columnDimensions.modify(column, column, transform); });
}

template <typename Owner>
void TableLayoutCalls<Owner>::modifyColumnDimension(std::string_view letters,
                                                    const std::function<void(ColumnDimension&)>& transform) {
    modifyColumnDimension(precondition::parsedColumn(letters), transform);
}

template <typename Owner>
void TableLayoutCalls<Owner>::setColumnWidth(std::optional<double> width, std::int64_t column) {
    modifyColumnDimension(column, [&](ColumnDimension& c) { c.width = width; });
}

template <typename Owner>
void TableLayoutCalls<Owner>::setColumnWidth(std::optional<double> width, std::string_view letters) {
    setColumnWidth(width, precondition::parsedColumn(letters));
}

template <typename Owner>
void TableLayoutCalls<Owner>::setRowOutline(std::int64_t first, std::int64_t last, std::int64_t level, bool hidden) {
    // Rows are edited one by one: a level of 1 over rows 1 to 1000 leaves 1000 records, where
    // setColumnOutline makes a single call for its whole span.
    owner().changeLayout([&](Table& table) { setOutline(table.rowDimensions, first, last, level, hidden); });
}

template <typename Owner>
void TableLayoutCalls<Owner>::setColumnOutline(std::int64_t first, std::int64_t last, std::int64_t level,
                                               bool hidden) {
    // The checks setOutline makes for rows are repeated here because columns do not pass through
    // it.
    precondition::requirePositive(first, "the first index of the outline");
    if (first > last) precondition::fail("the outline's first index comes after its last");
    owner().changeLayout([&](Table& table) {
        table.columnDimensions.modify(first, last, [&](ColumnDimension& c) {
            c.outlineLevel = level;
            c.hidden = hidden;
        });
    });
}

template <typename Owner>
void TableLayoutCalls<Owner>::setColumnOutline(std::string_view first, std::string_view last, std::int64_t level,
                                               bool hidden) {
    const std::int64_t from = precondition::parsedColumn(first), to = precondition::parsedColumn(last);
    // Reversed letters are ignored: "D" to "B" does nothing, while the same columns as indexes, 4
    // to 2, fail in the overload below.
    if (to < from) return;
    setColumnOutline(from, to, level, hidden);
}

// Joins touching spans that have an outline level, even when their levels differ. With level 1 on
// columns 2 to 3, level 2 on 4 and level 1 on 6, the run grows from 2-3 to 2-4, then closes at the
// gap, giving "B:D" and "F:F".
template <typename Owner>
std::vector<std::string> TableLayoutCalls<Owner>::outlinedColumnRanges() const {
    std::vector<std::string> out;
    std::optional<std::pair<std::int64_t, std::int64_t>> run;
    auto close = [&] {
        if (run) out.push_back(columnLetters(run->first) + ":" + columnLetters(run->second));
    };
    for (const auto& [first, span] : owner().layoutTable().columnDimensions.spans()) {
        if (span.record.outlineLevel < 1) continue;
        // Joining looks only at the latest run, so it relies on the spans coming in ascending
        // order.
        if (run && run->second + 1 == span.first) {
            run->second = span.last;
            continue;
        }
        close();
        run = std::pair{span.first, span.last};
    }
    // The last run is still open when the spans end.
    close();
    return out;
}

// The member bodies are defined in this source file, so other sources link against these two
// instantiations. A further owner type needs its own line here, and must offer changeLayout and
// layoutTable.
template class TableLayoutCalls<Table>;
template class TableLayoutCalls<Sheet>;

}  // namespace razad
