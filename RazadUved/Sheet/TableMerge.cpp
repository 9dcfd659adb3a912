// The one-time change of the grid that applying a merge makes (the merges
// are listed and removed in TableLayout.cpp).
#include "RazadUved/Sheet/Table.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>
#include <unordered_map>

namespace razad {
namespace {

// Spreading styles visits every position of an edge or a range up to this
// many positions, and only the stored cells beyond it.
constexpr std::int64_t mergeStyleLimit = 65'536;

void requireMergeable(const CellRange& range) {
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn)
        precondition::fail("the range " + range.description() + " is reversed");
    precondition::requirePositive(range.minRow, "row");
    precondition::requirePositive(range.minColumn, "column");
}

bool withinLimit(std::int64_t rows, std::int64_t columns) {
    return rows >= 1 && columns >= 1 && columns <= mergeStyleLimit && rows <= mergeStyleLimit / columns;
}

// One side of a border, the other members at their defaults.
Border oneSided(Side Border::*side, const Side& value) {
    Border border;
    border.*side = value;
    return border;
}

// Equal styles made by one merge share one holder.
class StyleHolders {
public:
    StyleRef holderFor(const CellStyle& style) {
        if (style == CellStyle::standard()) return nullptr;
        auto& holder = holders_[style];
        if (!holder) holder = StyleRef::make(style);
        return holder;
    }

private:
    std::unordered_map<CellStyle, StyleRef> holders_;
};

}  // namespace

// --- Applying a merge ----------------------------------------------------------

void Table::applyMerge(const CellRange& range) {
    requireMergeable(range);
    const CellRef anchor = range.topLeft();
    for (const CellRef& ref : storedRefs(range)) {
        if (ref == anchor) continue;
        Cell cell = storage_.at(ref);
        cell.setValue(std::nullopt);
        cell.setHyperlink(std::nullopt);
        cell.setNote(std::nullopt);
        // What is left: the control, phonetic and thread annotations and a
        // format other than the default.
        if (cell.extras() || cell.hasStyle()) store(ref, std::move(cell));
        else erase(ref);
    }
    spreadMergeStyle(range);
}

void Table::spreadMergeStyle(const CellRange& range) {
    const CellRef anchorRef = range.topLeft();
    Cell anchor = (*this)(anchorRef.row, anchorRef.column);
    if (!range.isSingleCell()) {
        if (const Cell* corner = storage_.get(range.bottomRight())) {
            Border fromCorner;
            fromCorner.right = corner->border().right;
            fromCorner.bottom = corner->border().bottom;
            anchor.setBorder(anchor.border().merged(fromCorner));
        }
    }
    store(anchorRef, Cell(anchor));  // always: the merged cell is a stored cell

    const CellStyle anchorStyle = anchor.style();
    StyleHolders holders;
    auto restyle = [&](const CellRef& ref, const auto& change) {
        const Cell* stored = storage_.get(ref);
        Cell cell = stored ? *stored : Cell();
        CellStyle style = cell.style();
        if (!change(style)) return;
        cell.setStyleRef(holders.holderFor(style));
        if (!cell.value() && !cell.extras() && !cell.styleRef()) return;
        store(ref, std::move(cell));
    };

    const auto [rows, columns] = range.size();
    struct Edge {
        Side Border::*side;
        CellRange positions;
        std::int64_t length;
    };
    const Edge edges[] = {
        {&Border::top, {range.minRow, range.minColumn, range.minRow, range.maxColumn, std::nullopt}, columns},
        {&Border::left, {range.minRow, range.minColumn, range.maxRow, range.minColumn, std::nullopt}, rows},
        {&Border::right, {range.minRow, range.maxColumn, range.maxRow, range.maxColumn, std::nullopt}, rows},
        {&Border::bottom, {range.maxRow, range.minColumn, range.maxRow, range.maxColumn, std::nullopt}, columns},
    };
    for (const Edge& edge : edges) {
        const Side& side = anchorStyle.border.*edge.side;
        if (!side.style) continue;  // a colour alone is not spread
        const Border lent = oneSided(edge.side, side);
        auto lend = [&](CellStyle& style) {
            style.border = style.border.merged(lent);
            return true;
        };
        const std::vector<CellRef> visited =
            edge.length > mergeStyleLimit ? storedRefs(edge.positions) : edge.positions.allRefs();
        for (const CellRef& ref : visited) restyle(ref, lend);
    }

    const Protection protection = anchorStyle.protection;
    if (protection == Protection{}) return;
    for (const CellRef& ref : refsToStyle(range)) {
        restyle(ref, [&](CellStyle& style) {
            if (style.protection == protection) return false;
            style.protection = protection;
            return true;
        });
    }
}

std::vector<CellRef> Table::refsToStyle(const CellRange& range) const {
    const __int128 rows = __int128(range.maxRow) - range.minRow + 1;
    const __int128 columns = __int128(range.maxColumn) - range.minColumn + 1;
    if (rows <= mergeStyleLimit && columns <= mergeStyleLimit && withinLimit(std::int64_t(rows), std::int64_t(columns)))
        return range.allRefs();
    return storedRefs(range);
}

}  // namespace razad
