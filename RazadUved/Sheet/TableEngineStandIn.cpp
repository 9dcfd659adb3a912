// STAND-IN for the table's structural engine (inserting and deleting rows
// and columns, applying a merge), which lands with the formula tree because
// it rewrites formula references. These two bodies do only the least their
// callers rely on and are replaced whole, with this file, by the engine:
//  - shift moves nothing yet; it only leaves nextAppendRow where a shift
//    would: the last used row + 1 (1 when nothing is stored);
//  - applyMerge only clears the values of the cells the merge covers, leaving
//    their styles and annotations as they were.
#include "RazadUved/Sheet/Table.h"

#include "RazadUved/Sheet/Precondition.h"

namespace razad {

void Table::shift(Axis, std::int64_t position, std::int64_t count, std::string_view) {
    if (count == 0 || position < 1) return;
    nextAppendRow = precondition::add(maxRow(), 1, "the row after the last used one");
}

void Table::applyMerge(const CellRange& range) {
    for (const CellRef& ref : storedRefs(range)) {
        if (ref == range.topLeft()) continue;
        Cell cell = storage_.at(ref);
        if (!cell.value()) continue;
        cell.setValue(std::nullopt);
        if (cell.isBlank()) erase(ref);
        else store(ref, std::move(cell));
    }
}

}  // namespace razad
