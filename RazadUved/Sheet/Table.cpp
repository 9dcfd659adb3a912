/*
 * Reads, writes and removes the cells of a sparse grid while keeping a cached extent in step with
 * them. Single writes end in store or erase, which change the storage and the extent together;
 * setCells and absorbCells change the storage in bulk and update the extent themselves. Once the
 * extent is unknown, later stores leave it so and usedRange scans the cells instead; erasing the
 * last cell makes it known again. setValue and put also raise nextAppendRow, which setCell,
 * removeCell and the style edits leave alone.
 */
#include "RazadUved/Sheet/Table.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>

namespace razad {
namespace {

void requirePosition(std::int64_t row, std::int64_t column) {
    precondition::requirePositive(row, "row");
    precondition::requirePositive(column, "column");
}

// Throws when row is the largest 64-bit value; setValue and put call it before they change
// anything.
std::int64_t rowAfter(std::int64_t row) { return precondition::add(row, 1, "the row after the written one"); }

}  // namespace

// --- Whole storage ---------------------------------------------------------

void Table::setCells(Storage cells) {
    storage_ = std::move(cells);
    extent_ = ExtentState::unknown();
}

void Table::reserveCapacity(std::size_t count) { storage_.reserve(count); }

// --- Extent upkeep -----------------------------------------------------------

void Table::growExtent(std::int64_t minRow, std::int64_t minColumn, std::int64_t maxRow, std::int64_t maxColumn) {
    switch (extent_.kind) {
    // Widening a rectangle that is not known would pass off a partial one as the extent.
    case ExtentState::Kind::unknown: break;
    case ExtentState::Kind::empty:
        extent_ = ExtentState::known(CellRange{minRow, minColumn, maxRow, maxColumn, std::nullopt});
        break;
    case ExtentState::Kind::range: {
        CellRange& r = extent_.bounds;
        r.minRow = std::min(r.minRow, minRow);
        r.maxRow = std::max(r.maxRow, maxRow);
        r.minColumn = std::min(r.minColumn, minColumn);
        r.maxColumn = std::max(r.maxColumn, maxColumn);
        break;
    }
    }
}

void Table::store(const CellRef& ref, Cell&& cell) {
    storage_.insert_or_assign(ref, std::move(cell));
    growExtent(ref.row, ref.column, ref.row, ref.column);
}

void Table::erase(const CellRef& ref) {
    if (storage_.erase(ref) == 0) return;
    // With no cells left the extent is known again, even if it was unknown before.
    if (storage_.empty()) {
        extent_ = ExtentState::nothing();
        return;
    }
    if (extent_.kind != ExtentState::Kind::range) return;
    // With B2:D9 as the extent, removing C5 leaves it, while removing B4 makes it unknown: whether
    // column B still has cells takes a scan, put off until the extent is read.
    const CellRange& r = extent_.bounds;
    // Only a cell on the rectangle's edge can have held it up.
    if (ref.row == r.minRow || ref.row == r.maxRow || ref.column == r.minColumn || ref.column == r.maxColumn)
        extent_ = ExtentState::unknown();
}

// The row is raised, not set: a write to row 3 after one to row 10 leaves 11.
void Table::raiseNextAppendRow(std::int64_t row) { nextAppendRow = std::max(nextAppendRow, rowAfter(row)); }

// --- One position ------------------------------------------------------------

std::optional<Cell> Table::cell(std::int64_t row, std::int64_t column) const {
    requirePosition(row, column);
    const Cell* stored = storage_.get({row, column});
    if (!stored) return std::nullopt;
    return *stored;
}

std::optional<Cell> Table::cell(std::string_view reference) const {
    const auto ref = CellRef::fromA1(reference);
    return ref ? cell(ref->row, ref->column) : std::nullopt;
}

Cell Table::operator()(std::int64_t row, std::int64_t column) const { return cell(row, column).value_or(Cell()); }

Cell Table::operator()(std::string_view reference) const { return cell(reference).value_or(Cell()); }

std::optional<CellValue> Table::value(std::int64_t row, std::int64_t column) const {
    requirePosition(row, column);
    const Cell* stored = storage_.get({row, column});
    if (!stored) return std::nullopt;
    return stored->value();
}

std::optional<CellValue> Table::value(const CellRef& ref) const { return value(ref.row, ref.column); }

std::optional<CellValue> Table::value(std::string_view reference) const {
    const auto ref = CellRef::fromA1(reference);
    return ref ? value(*ref) : std::nullopt;
}

const CellStyle& Table::style(std::int64_t row, std::int64_t column) const {
    // The reference leads to the stored cell's style or to the shared default, so copy it before
    // changing the cell.
    const Cell* stored = storage_.get({row, column});
    return stored ? stored->style() : CellStyle::standard();
}

const CellStyle& Table::style(std::string_view reference) const {
    const auto ref = CellRef::fromA1(reference);
    return ref ? style(ref->row, ref->column) : CellStyle::standard();
}

void Table::setValue(std::optional<CellValue> value, std::int64_t row, std::int64_t column) {
    requirePosition(row, column);
    const Cell* stored = storage_.get({row, column});
    // Clearing an empty position leaves nextAppendRow alone too; clearing a stored cell in row 7
    // raises it to at least 8.
    if (!value && !stored) return;
    // Called for its overflow check alone: the same failure in raiseNextAppendRow would come after
    // the cell was stored.
    rowAfter(row);
    Cell cell = stored ? *stored : Cell();
    cell.setValue(std::move(value));  // also gives a date its default format
    if (cell.isBlank()) erase({row, column});
    else store({row, column}, std::move(cell));
    raiseNextAppendRow(row);
}

void Table::setValue(std::optional<CellValue> value, const CellRef& ref) {
    setValue(std::move(value), ref.row, ref.column);
}

void Table::setValue(std::optional<CellValue> value, std::string_view reference) {
    setValue(std::move(value), precondition::parsedCell(reference));
}

void Table::put(const Cell& cell, std::int64_t row, std::int64_t column) { put(Cell(cell), row, column); }

void Table::put(Cell&& cell, std::int64_t row, std::int64_t column) {
    const bool blank = cell.isBlank();
    if (!blank) requirePosition(row, column);
    // Computed ahead of the store so that an overflow changes nothing. Unlike setValue, a blank
    // cell at an empty position still raises the row: in row 5, to at least 6.
    const std::int64_t after = rowAfter(row);
    if (blank) erase({row, column});
    else store({row, column}, std::move(cell));
    nextAppendRow = std::max(nextAppendRow, after);
}

void Table::put(Cell cell, std::string_view reference) {
    const CellRef ref = precondition::parsedCell(reference);
    put(std::move(cell), ref.row, ref.column);
}

void Table::setCell(std::optional<Cell> cell, std::int64_t row, std::int64_t column) {
    if (!cell) {
        erase({row, column});
        return;
    }
    requirePosition(row, column);
    // A blank cell is kept too, and counts towards the extent.
    store({row, column}, std::move(*cell));
}

void Table::absorbCells(CellStore&& cells, const CellRange& bounds) {
    // Without cells, growing by bounds would give the table an extent with nothing in it.
    if (cells.empty()) return;
    storage_.absorb(std::move(cells));
    // bounds are not measured against the cells, so bounds wider than them make usedRange too
    // wide.
    growExtent(bounds.minRow, bounds.minColumn, bounds.maxRow, bounds.maxColumn);
}

void Table::setCell(std::optional<Cell> cell, const CellRef& ref) { setCell(std::move(cell), ref.row, ref.column); }

void Table::removeCell(std::int64_t row, std::int64_t column) { erase({row, column}); }

void Table::removeCell(std::string_view reference) { erase(precondition::parsedCell(reference)); }

void Table::modifyStyle(std::int64_t row, std::int64_t column, const StyleTransform& transform) {
    const Cell* stored = storage_.get({row, column});
    Cell cell = stored ? *stored : Cell();
    CellStyle style = cell.style();
    transform(style);
    cell.setStyle(style);  // no holder for the default style
    // An empty position whose style stays the default gets no entry; with another style it gains a
    // cell for the format alone, which can widen the extent.
    if (!cell.value() && !cell.extras() && !cell.styleRef()) erase({row, column});
    else setCell(std::move(cell), row, column);
}

void Table::modifyStyles(const CellRange& range, const StyleTransform& transform) {
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn) return;
    requirePosition(range.minRow, range.minColumn);
    // One holder per distinct result, so a formatted range makes few styles.
    std::unordered_map<CellStyle, StyleRef> holders;
    auto restyle = [&](const CellRef& ref) {
        const Cell* stored = storage_.get(ref);
        Cell cell = stored ? *stored : Cell();
        CellStyle style = cell.style();
        transform(style);
        if (style == CellStyle::standard()) {
            cell.setStyleRef(nullptr);
        } else {
            auto& holder = holders[style];
            if (!holder) holder = StyleRef::make(style);
            cell.setStyleRef(holder);
        }
        if (!cell.value() && !cell.extras() && !cell.styleRef()) erase(ref);
        else store(ref, std::move(cell));
    };
    // When an empty position would stay empty, only the stored ones can
    // change: clearing the format of a whole sheet then costs its cells, not
    // its area. Setting a format on every position costs the area.
    CellStyle fromDefault = CellStyle::standard();
    // A trial run on the default style: the transform is called once more than there are positions
    // to restyle, and its result has to depend on nothing but the style it gets.
    transform(fromDefault);
    if (fromDefault == CellStyle::standard()) {
        // Listed first because restyle changes the storage, which must not happen while walking
        // it; sorted because storedRefs may answer in the storage's own order.
        std::vector<CellRef> stored = storedRefs(range);
        std::sort(stored.begin(), stored.end());
        for (const CellRef& ref : stored) restyle(ref);
        return;
    }
    // The loops leave at the last row and column by equality: with the largest 64-bit value as a
    // bound, a <= test would step past it and overflow.
    for (std::int64_t row = range.minRow;; ++row) {
        for (std::int64_t column = range.minColumn;; ++column) {
            restyle({row, column});
            if (column == range.maxColumn) break;
        }
        if (row == range.maxRow) break;
    }
}

void Table::modifyStyles(std::string_view reference, const StyleTransform& transform) {
    modifyStyles(precondition::parsedRange(reference), transform);
}

// --- Extent ------------------------------------------------------------------

std::optional<CellRange> Table::scanUsedRange() const {
    if (storage_.empty()) return std::nullopt;
    CellRange r = CellRange::ofCell(storage_.begin()->first);
    for (const auto& [ref, cell] : storage_) {
        r.minRow = std::min(r.minRow, ref.row);
        r.maxRow = std::max(r.maxRow, ref.row);
        r.minColumn = std::min(r.minColumn, ref.column);
        r.maxColumn = std::max(r.maxColumn, ref.column);
    }
    return r;
}

std::optional<CellRange> Table::usedRange() const {
    if (extent_.kind == ExtentState::Kind::range) return extent_.bounds;
    if (extent_.kind == ExtentState::Kind::empty && storage_.empty()) return std::nullopt;
    // Reached while the extent is unknown; the result is not kept, so repeated reads scan again.
    return scanUsedRange();
}

std::int64_t Table::maxRow() const {
    const auto used = usedRange();
    return used ? used->maxRow : 0;
}

std::int64_t Table::maxColumn() const {
    const auto used = usedRange();
    return used ? used->maxColumn : 0;
}

std::string Table::dimensionReference() const {
    const auto used = usedRange();
    if (!used) return "A1:A1";
    return used->topLeft().a1Text() + ":" + used->bottomRight().a1Text();
}

std::vector<CellRef> Table::storedRefs(const CellRange& range) const {
    if (range.minRow > range.maxRow || range.minColumn > range.maxColumn)
        precondition::fail("the range " + range.description() + " is reversed");
    const __int128 height = __int128(range.maxRow) - range.minRow + 1;
    const __int128 width = __int128(range.maxColumn) - range.minColumn + 1;
    std::vector<CellRef> out;
    // Compares the cell count with width times height by division, since the product may not fit
    // 128 bits. With 100 cells and a width of 3, 100 / 3 gives 33: a height of 30 is probed, one
    // of 40 walked.
    if (__int128(storage_.size()) / width >= height) {
        // No more positions than cells: probing is the cheaper road.
        for (std::int64_t row = range.minRow;; ++row) {
            for (std::int64_t column = range.minColumn;; ++column) {
                if (storage_.contains({row, column})) out.push_back({row, column});
                if (column == range.maxColumn) break;
            }
            if (row == range.maxRow) break;
        }
        return out;
    }
    storage_.forEachIn(range, [&out](const CellRef& ref, const Cell&) { out.push_back(ref); });
    return out;
}

Table::Table(const Table&) = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(const Table&) = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

// extent_ is a cache and stays out, as equal cells may have a known extent in one table and an
// unknown one in the other. nextAppendRow counts: in new tables, a cell put in row 4 leaves 5 and
// the same cell stored by setCell leaves 1, so the two differ.
bool Table::operator==(const Table& o) const {
    return name == o.name && anchor == o.anchor && position == o.position && storage_ == o.storage_ &&
           rowDimensions == o.rowDimensions && columnDimensions == o.columnDimensions && merges == o.merges &&
           nextAppendRow == o.nextAppendRow && arrayFormulas == o.arrayFormulas &&
           dynamicArrayOrigins == o.dynamicArrayOrigins;
}

}  // namespace razad
