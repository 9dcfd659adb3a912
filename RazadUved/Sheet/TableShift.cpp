// The table's structural engine: inserting and deleting whole rows or
// columns, and the clean-up of spilled cells when array formulas change.
#include "RazadUved/Sheet/Table.h"

#include "RazadUved/Sheet/Precondition.h"
#include "RazadUved/Sheet/SheetReferences.h"

#include <algorithm>
#include <climits>

namespace razad {
namespace {

// What one shift does to a coordinate on its axis: lines before the position
// stay, an insertion moves the others down (or right) by the count, a
// deletion removes the band position ..< position - count and moves the lines
// after it up. The sums run in 128 bits: coordinates and counts may come from
// anywhere in the 64-bit range.
class LineMap {
public:
    LineMap(std::int64_t position, std::int64_t count, std::int64_t limit)
        : position_(position), count_(count), limit_(limit) {}

    // In the deleted band.
    bool deletes(std::int64_t c) const { return count_ < 0 && c >= position_ && __int128(c) + count_ < position_; }
    // Moved by an insertion past the last line of the grid.
    bool pushesPast(std::int64_t c) const { return count_ > 0 && c >= position_ && __int128(c) + count_ > limit_; }
    // The new coordinate; none when the line is deleted or pushed past the grid.
    std::optional<std::int64_t> operator()(std::int64_t c) const {
        if (c < position_) return c;
        if (deletes(c) || pushesPast(c)) return std::nullopt;
        return std::int64_t(__int128(c) + count_);
    }

    std::int64_t position() const { return position_; }
    std::int64_t count() const { return count_; }
    std::int64_t limit() const { return limit_; }

private:
    std::int64_t position_;
    std::int64_t count_;
    std::int64_t limit_;
};

// Reads and writes the coordinate a shift acts on.
struct AxisAccess {
    bool rows;
    std::int64_t of(const CellRef& ref) const { return rows ? ref.row : ref.column; }
    CellRef with(CellRef ref, std::int64_t c) const {
        (rows ? ref.row : ref.column) = c;
        return ref;
    }
    std::int64_t& low(CellRange& r) const { return rows ? r.minRow : r.minColumn; }
    std::int64_t& high(CellRange& r) const { return rows ? r.maxRow : r.maxColumn; }
};

// A spilled cell loses its value; it goes altogether when nothing else
// (annotations, a format other than the default) is left of it. False when
// it goes.
bool clearSpilled(Cell& cell) {
    if (!cell.extras() && !cell.hasStyle()) return false;
    cell.setValue(std::nullopt);
    return true;
}

// A merge's first and last line along the axis after the shift; none when it
// is dropped: nothing or one cell is left of it by a deletion, or an
// insertion pushed it past the grid (a part pushed past is cut off).
std::optional<CellRange> shiftedMerge(CellRange merge, const LineMap& map, const AxisAccess& access) {
    std::int64_t& lo = access.low(merge);
    std::int64_t& hi = access.high(merge);
    const __int128 position = map.position(), count = map.count();
    if (count > 0) {
        const __int128 newLo = lo >= position ? lo + count : lo, newHi = hi >= position ? hi + count : hi;
        if (newLo > map.limit()) return std::nullopt;
        const bool cut = newHi > map.limit();
        lo = std::int64_t(newLo);
        hi = std::int64_t(std::min<__int128>(newHi, map.limit()));
        if (cut && merge.isSingleCell()) return std::nullopt;
        return merge;
    }
    const __int128 end = position - count;
    __int128 newLo = lo, newHi = hi;
    if (hi < position) {
    } else if (lo >= end) {
        newLo += count;
        newHi += count;
    } else {
        if (lo >= position) newLo = position;
        newHi = hi < end ? position - 1 : hi + count;
    }
    if (newHi < newLo) return std::nullopt;
    lo = std::int64_t(newLo);
    hi = std::int64_t(newHi);
    if (merge.isSingleCell()) return std::nullopt;  // also one that was one cell already
    return merge;
}

template <typename Value>
std::map<std::int64_t, Value> rekeyedLines(const std::map<std::int64_t, Value>& records, const LineMap& map) {
    std::map<std::int64_t, Value> out;
    for (const auto& [line, record] : records)
        if (const auto moved = map(line)) out.emplace_hint(out.end(), *moved, record);
    return out;
}

}  // namespace

void Table::shift(Axis axis, std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName,
                  std::span<const std::string> sheetOrder) {
    if (count == 0 || position < 1) return;
    const AxisAccess access{axis == Axis::rows};
    const LineMap map(position, count, access.rows ? CellRef::rowLimit : CellRef::columnLimit);

    // Refused before anything changes: a cell with content would leave the grid.
    if (count > 0) {
        const auto used = usedRange();
        if (used && map.pushesPast(access.rows ? used->maxRow : used->maxColumn)) {
            for (const auto& [ref, cell] : storage_)
                if (map.pushesPast(access.of(ref)) && (cell.value() || cell.extras()))
                    precondition::fail("the insertion would push the cell " + ref.a1Text() + " past the " +
                                       (access.rows ? "last row" : "last column") + " of the sheet");
        }
    }

    // Dynamic arrays whose origin is deleted: their spilled cells are cleared.
    std::vector<CellRange> dropped;
    std::int64_t firstMoved = position;
    for (const CellRef& origin : dynamicArrayOrigins) {
        const auto it = arrayFormulas.find(origin);
        if (it == arrayFormulas.end() || !map.deletes(access.of(origin))) continue;
        dropped.push_back(it->second);
        firstMoved = std::min(firstMoved, access.low(dropped.back()));
    }

    // Formulas are rewritten in the same pass: the moved cells in place, the
    // ones left where they were only when they change.
    const auto shifted = [&](const Cell& cell) -> std::optional<CellValue> {
        const FormulaExpr* expr = cell.value() ? cell.value()->formulaExpr() : nullptr;
        if (!expr) return std::nullopt;
        FormulaExpr moved = expr->shiftReferencesOnSheet(count, axis, position, sheetName, sheetOrder);
        if (moved.isSameNode(*expr) || moved == *expr) return std::nullopt;
        const CellValue* cached = cell.value()->cachedValue();
        return CellValue::formula(std::move(moved), cached ? std::optional(*cached) : std::nullopt);
    };
    storage_.rekey(
        access.rows, firstMoved,
        [&](const CellRef& ref, Cell& cell) -> std::optional<CellRef> {
            const auto moved = map(access.of(ref));
            if (!moved) return std::nullopt;
            const bool spilled = std::any_of(dropped.begin(), dropped.end(),
                                             [&](const CellRange& r) { return r.contains(ref.row, ref.column); });
            if (spilled && !clearSpilled(cell)) return std::nullopt;
            if (auto value = shifted(cell)) cell.setValue(std::move(*value));
            return access.with(ref, *moved);
        },
        [&](const CellRef&, const Cell& cell) -> std::optional<Cell> {
            auto value = shifted(cell);
            if (!value) return std::nullopt;
            Cell changed = cell;
            changed.setValue(std::move(*value));
            return changed;
        });
    extent_ = ExtentState::unknown();

    // The spill clean-up of the assignment clears nothing without origins;
    // the origins come back once their entries are known.
    const std::set<CellRef> origins = std::exchange(dynamicArrayOrigins, {});
    std::map<CellRef, CellRange> formulas;
    for (const auto& [anchor, range] : arrayFormulas) {
        const auto moved = map(access.of(anchor));
        if (!moved) continue;
        if (const auto area = shiftedRange(range, axis, position, count)) formulas.emplace(access.with(anchor, *moved), *area);
    }
    arrayFormulas = std::move(formulas);
    for (const CellRef& origin : origins) {
        const auto moved = map(access.of(origin));
        if (moved && arrayFormulas.contains(access.with(origin, *moved)))
            dynamicArrayOrigins.insert(access.with(origin, *moved));
    }

    std::map<CellRef, XLSXCellMetadata> metadata;
    for (const auto& [ref, record] : xlsxCellMetadata)
        if (const auto moved = map(access.of(ref))) metadata.emplace(access.with(ref, *moved), record);
    xlsxCellMetadata = std::move(metadata);

    if (access.rows) rowDimensions = rekeyedLines(rowDimensions, map);
    else columnDimensions = columnDimensions.shifted(position, count, CellRef::columnLimit);

    std::vector<CellRange> kept;
    kept.reserve(merges.size());
    for (const CellRange& merge : merges)
        if (auto moved = shiftedMerge(merge, map, access)) kept.push_back(std::move(*moved));
    merges = std::move(kept);

    if (access.rows) {
        const auto used = scanUsedRange();
        nextAppendRow = !used ? 1 : used->maxRow == INT64_MAX ? INT64_MAX : used->maxRow + 1;
    }
}

bool Table::rewriteFormulas(const std::function<std::optional<FormulaExpr>(const FormulaExpr&)>& rewrite) {
    bool any = false;
    storage_.update([&](const CellRef&, const Cell& cell) -> std::optional<Cell> {
        const FormulaExpr* expr = cell.value() ? cell.value()->formulaExpr() : nullptr;
        if (!expr) return std::nullopt;
        std::optional<FormulaExpr> rewritten = rewrite(*expr);
        if (!rewritten) return std::nullopt;
        const CellValue* cached = cell.value()->cachedValue();
        Cell changed = cell;
        changed.setValue(CellValue::formula(std::move(*rewritten), cached ? std::optional(*cached) : std::nullopt));
        any = true;
        return changed;
    });
    if (any) extent_ = ExtentState::unknown();
    return any;
}

void Table::setArrayFormulas(std::map<CellRef, CellRange> formulas) {
    const std::map<CellRef, CellRange> previous = std::exchange(arrayFormulas, std::move(formulas));
    for (const CellRef& origin : dynamicArrayOrigins) {
        const auto old = previous.find(origin);
        if (old == previous.end()) continue;
        const auto now = arrayFormulas.find(origin);
        const bool stays = now != arrayFormulas.end();
        if (stays && now->second == old->second) continue;
        for (const CellRef& ref : storedRefs(old->second)) {
            if (ref == origin || (stays && now->second.contains(ref.row, ref.column))) continue;
            Cell cell = storage_.at(ref);
            if (clearSpilled(cell)) store(ref, std::move(cell));
            else erase(ref);
        }
    }
    std::erase_if(dynamicArrayOrigins, [this](const CellRef& origin) { return !arrayFormulas.contains(origin); });
}

}  // namespace razad
