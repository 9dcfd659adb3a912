#pragma once

#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellMetadata.h"
#include "RazadUved/Sheet/CanvasGeometry.h"
#include "RazadUved/Sheet/CellDetective.h"
#include "RazadUved/Sheet/CellStore.h"
#include "RazadUved/Sheet/ColumnDimensions.h"
#include "RazadUved/Sheet/SheetRecords.h"
#include "RazadUved/Sheet/SparseGrid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace razad {

// Values of a rectangle, none where nothing is stored; one line per row (or column).
using ValueGrid = SparseGrid<std::optional<CellValue>>;
using ValueLine = ValueGrid::Line;
// Cells of a rectangle, the empty cell where nothing is stored.
using CellGrid = SparseGrid<Cell>;

// The calls on a table's merges and row and column records, declared once
// for a table and for a sheet, which answers them for its primary table
// (Sheet) with the table's own arguments, results and refusals. `Owner` gives
// the table they read (layoutTable()) and runs a change on the one they
// change (changeLayout(change), which returns what the change returns).
template <typename Owner>
class TableLayoutCalls {
public:
    // Appends the range (without sheet) to merges and applies it (Table::applyMerge).
    void mergeCells(const CellRange& range);
    void mergeCells(std::string_view reference);
    // Removes the first merge with the range's bounds and every stored cell it
    // covers but the top-left one; false, changing nothing, when none is listed.
    bool unmergeCells(const CellRange& range);
    bool unmergeCells(std::string_view reference);
    // The first merge, in list order, holding the position.
    std::optional<CellRange> merge(std::int64_t row, std::int64_t column) const;
    bool isMerged(std::int64_t row, std::int64_t column) const;
    bool isMerged(std::string_view reference) const;

    // Records equal to the default are not kept: an edit that makes one
    // default removes it.
    RowDimension rowDimension(std::int64_t row) const;
    void modifyRowDimension(std::int64_t row, const std::function<void(RowDimension&)>& transform);
    void setRowHeight(std::optional<double> height, std::int64_t row);
    ColumnDimension columnDimension(std::int64_t column) const;
    ColumnDimension columnDimension(std::string_view letters) const;
    void modifyColumnDimension(std::int64_t column, const std::function<void(ColumnDimension&)>& transform);
    void modifyColumnDimension(std::string_view letters, const std::function<void(ColumnDimension&)>& transform);
    void setColumnWidth(std::optional<double> width, std::int64_t column);
    void setColumnWidth(std::optional<double> width, std::string_view letters);
    // Sets outlineLevel and hidden of every row (column) from first to last.
    void setRowOutline(std::int64_t first, std::int64_t last, std::int64_t level, bool hidden);
    void setColumnOutline(std::int64_t first, std::int64_t last, std::int64_t level, bool hidden);
    // Nothing changes when the last column comes before the first.
    void setColumnOutline(std::string_view first, std::string_view last, std::int64_t level, bool hidden);
    // Runs of columns with an outline level: "B:D", "F:F".
    std::vector<std::string> outlinedColumnRanges() const;

    // No state of its own: an owner compared over all its fields is equal here.
    bool operator==(const TableLayoutCalls&) const = default;

private:
    const Owner& owner() const { return static_cast<const Owner&>(*this); }
    Owner& owner() { return static_cast<Owner&>(*this); }
};

// One grid of cells of a sheet: a sparse map from 1-based positions to cells,
// the row and column records, merged areas, array-formula bookkeeping, the
// records kept for the xlsx codec, and a cached extent (the used range) kept
// up to date by every store and removal so that readers need not scan.
//
// A plain value: a copy is independent. Copies share the cells until one side
// changes, and a change copies only the tile of cells it touches (see
// CellStore); style and annotation holders are immutable and shared. One
// thread changes a table at a time.
//
// Positions are (row, column), both from 1; the table sets no upper bound.
// Reading forms that take text answer a neutral result (none, the empty cell,
// the default style, an empty list, false) when the text does not parse.
// A refused call (a position below 1 where a cell is read or stored by
// number, writing text that does not parse, a reversed range, an overflowing
// position) throws SheetError (invalidWorkbook) and changes nothing.
//
// Normalising stores (setValue, put, the style edits) never keep a blank cell
// (no value, no extras, no style other than the default): they remove the
// entry. The raw store setCell keeps exactly what it is given.
class Table : public TableLayoutCalls<Table> {
public:
    using Storage = CellStore;
    using StyleTransform = std::function<void(CellStyle&)>;

    // The cached extent of the stored positions.
    struct ExtentState {
        enum class Kind { range, empty, unknown };
        Kind kind = Kind::empty;
        CellRange bounds;  // the tight rectangle, without sheet, when kind is range

        static ExtentState known(const CellRange& bounds) { return {Kind::range, bounds}; }
        static ExtentState nothing() { return {Kind::empty, {}}; }
        static ExtentState unknown() { return {Kind::unknown, {}}; }
        bool operator==(const ExtentState& other) const {
            return kind == other.kind && (kind != Kind::range || bounds == other.bounds);
        }
    };

    using Axis = FormulaExpr::Axis;

    explicit Table(std::optional<std::string> name = std::nullopt) : name(std::move(name)) {}
    // Out of line, so that code holding tables does not compile a copy of
    // the cell store and every record map.
    Table(const Table&);
    Table(Table&&) noexcept;
    Table& operator=(const Table&);
    Table& operator=(Table&&) noexcept;
    ~Table();

    std::optional<std::string> name;
    CellRef anchor{1, 1};                // on the sheet; kept, not interpreted
    std::optional<CanvasPoint> position;  // on a free-form canvas
    // Only records that differ from the default record.
    std::map<std::int64_t, RowDimension> rowDimensions;
    ColumnDimensions columnDimensions;
    std::vector<CellRange> merges;                    // in the order added, without sheet
    // Anchor to the range the formula fills. Writing the field itself, as a
    // reader does, changes nothing else; setArrayFormulas also clears what
    // a dynamic array no longer covers.
    std::map<CellRef, CellRange> arrayFormulas;
    std::set<CellRef> dynamicArrayOrigins;  // anchors of dynamic arrays, keys of arrayFormulas
    std::map<CellRef, XLSXCellMetadata> xlsxCellMetadata;
    MetadataSourceIdentity xlsxCellMetadataSourceID;
    std::set<std::int64_t> xlsxPureDynamicMetadataIndices;
    std::map<CellRef, CellDetective> detective;
    // The row the next append writes; raised by writes (see setValue, put, appendRow).
    std::int64_t nextAppendRow = 1;

    // --- Whole storage -----------------------------------------------------

    const Storage& cells() const { return storage_; }
    // Replacing the map, or editing it in place, leaves the extent unknown.
    void setCells(Storage cells);
    template <typename F>
    void modifyCells(F&& edit) {
        extent_ = ExtentState::unknown();
        edit(storage_);
    }
    void reserveCapacity(std::size_t count);
    const ExtentState& extentState() const { return extent_; }

    // --- One position -------------------------------------------------------

    // The stored cell, or none.
    std::optional<Cell> cell(std::int64_t row, std::int64_t column) const;
    std::optional<Cell> cell(std::string_view reference) const;
    // The subscript: the stored cell, or the empty cell.
    Cell operator()(std::int64_t row, std::int64_t column) const;
    Cell operator()(std::string_view reference) const;
    // The value exactly as stored (a formula with its cached result), or none.
    std::optional<CellValue> value(std::int64_t row, std::int64_t column) const;
    std::optional<CellValue> value(const CellRef& ref) const;
    std::optional<CellValue> value(std::string_view reference) const;
    // The cell's style, or the default style; no check of the position.
    const CellStyle& style(std::int64_t row, std::int64_t column) const;
    const CellStyle& style(std::string_view reference) const;

    // Puts the value into the cell, keeping its style and extras; a date,
    // time or duration in a cell without a temporal format gets the default
    // one. An absent value at an empty position changes nothing; otherwise
    // raises nextAppendRow to row + 1.
    void setValue(std::optional<CellValue> value, std::int64_t row, std::int64_t column);
    void setValue(std::optional<CellValue> value, const CellRef& ref);
    void setValue(std::optional<CellValue> value, std::string_view reference);
    // The subscript write: stores the cell as given (removes a blank one) and
    // raises nextAppendRow to row + 1, a removal included.
    // A cell given as a temporary goes into the store without a copy.
    void put(const Cell& cell, std::int64_t row, std::int64_t column);
    void put(Cell&& cell, std::int64_t row, std::int64_t column);
    void put(Cell cell, std::string_view reference);
    // The raw store: a present cell replaces the entry, none removes it;
    // nextAppendRow is not touched. Removing where nothing is stored (below 1
    // included) changes nothing.
    void setCell(std::optional<Cell> cell, std::int64_t row, std::int64_t column);
    void setCell(std::optional<Cell> cell, const CellRef& ref);
    // Cells a reader built apart, whose positions lie within `bounds`: as
    // setCell for each (nextAppendRow is not touched), at the cost of their tiles.
    void absorbCells(CellStore&& cells, const CellRange& bounds);
    void removeCell(std::int64_t row, std::int64_t column);
    void removeCell(std::string_view reference);

    // Runs the transform on a copy of the cell's style (the default style
    // when it has none); a result equal to the default drops the style.
    void modifyStyle(std::int64_t row, std::int64_t column, const StyleTransform& transform);
    // The same for every position of the range in row-major order, stored or
    // not; equal results share one style holder. Costs the range's area.
    void modifyStyles(const CellRange& range, const StyleTransform& transform);
    void modifyStyles(std::string_view reference, const StyleTransform& transform);

    // --- Extent -------------------------------------------------------------

    // The smallest rectangle holding every stored position; none when empty.
    std::optional<CellRange> usedRange() const;
    std::int64_t maxRow() const;     // 0 when empty
    std::int64_t maxColumn() const;  // 0 when empty
    // "A1:C5"; one cell gives "B2:B2", an empty table "A1:A1".
    std::string dimensionReference() const;
    // The stored positions inside the range: in row-major order when the
    // range has no more positions than the table has cells (it is probed),
    // else in the storage's own order (it is walked). Costs the smaller.
    std::vector<CellRef> storedRefs(const CellRange& range) const;
    // The extent computed from the stored positions; not remembered.
    std::optional<CellRange> scanUsedRange() const;

    // --- Many positions -----------------------------------------------------
    // Every bulk read costs the stored cells it meets, not its area (see SparseGrid).

    // One line per row of the range, each the values of its columns. With no
    // range: rows 1 to maxRow() by columns 1 to maxColumn(), always from A1;
    // an empty table gives no lines.
    ValueGrid rows(const std::optional<CellRange>& range = std::nullopt) const;
    ValueGrid rows(std::string_view reference) const;  // no lines when the text does not parse
    // The same values with one line per column.
    ValueGrid columns(const std::optional<CellRange>& range = std::nullopt) const;
    ValueGrid columns(std::string_view reference) const;
    // One line per row of the range, each its cells. Every position must be >= 1.
    CellGrid cells(const CellRange& range) const;
    // A column's values for rows 1 to maxRow(); empty when the letters do not
    // parse or the table is empty.
    ValueLine valuesInColumn(std::string_view letters) const;
    // A row's values for columns 1 to maxColumn(); empty for an empty table.
    ValueLine valuesInRow(std::int64_t row) const;

    // Entry i goes to column i + 1 of row nextAppendRow, keeping the cell's
    // style and extras; absent entries are skipped. Afterwards nextAppendRow
    // is that row + 1, also for an empty list.
    void appendRow(const std::vector<std::optional<CellValue>>& values);
    void appendRowByIndex(const std::map<std::int64_t, std::optional<CellValue>>& values);
    // Letters that do not parse are skipped.
    void appendRowByLetters(const std::map<std::string, std::optional<CellValue>>& values);

    // --- Structure ----------------------------------------------------------

    // The structural edit: a positive count inserts that many empty rows (or
    // columns) before `position`, a negative one deletes -count of them
    // starting there. Cells, row or column records, merges, array-formula
    // ranges, dynamic-array origins and the xlsx cell metadata follow the
    // lines they sit on; what lay in a deleted band is dropped, and a dynamic
    // array whose origin is deleted leaves its spilled cells cleared. Formula
    // references without a sheet, or naming `sheetName` exactly, are
    // rewritten (deleted ones become #REF!). The extent becomes unknown and,
    // for rows, nextAppendRow the row after the last stored one (1 when none).
    // A count of 0 or a position below 1 changes nothing at all.
    // `sheetOrder`, the workbook's sheet names in order, tells which
    // references across sheets (Sheet1:Sheet3!A1) the sheet lies within;
    // without it only those naming it at an end are.
    // Nothing is pushed beyond the sheet's grid (CellRef::rowLimit rows,
    // CellRef::columnLimit columns): an insertion that would push a cell
    // holding a value or annotations past it is refused (SheetError) before
    // anything changes; formatting alone, records and merge parts pushed past
    // it are dropped.
    void shift(Axis axis, std::int64_t position, std::int64_t count,
               const std::optional<std::string>& sheetName = std::nullopt,
               std::span<const std::string> sheetOrder = {});
    // shift with the rows or columns axis and the count (inserting) or the
    // negated count (deleting); the sign of count is not checked.
    void insertRows(std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName = std::nullopt);
    void insertColumns(std::int64_t position, std::int64_t count,
                       const std::optional<std::string>& sheetName = std::nullopt);
    void deleteRows(std::int64_t position, std::int64_t count, const std::optional<std::string>& sheetName = std::nullopt);
    void deleteColumns(std::int64_t position, std::int64_t count,
                       const std::optional<std::string>& sheetName = std::nullopt);

    // Runs `rewrite` on the formula of every stored formula cell. A tree it
    // returns becomes the cell's formula (the cached value kept, as by
    // Cell::setValue) and leaves the extent unknown. True when it returned any.
    bool rewriteFormulas(const std::function<std::optional<FormulaExpr>(const FormulaExpr&)>& rewrite);

    // Replaces arrayFormulas, then clears what a dynamic array no longer
    // spills over: for each origin whose range changed or went, the stored
    // cells of its old range outside the new one (the origin itself aside)
    // lose their value, or go when they have neither annotations nor a
    // format. Origins without an entry are dropped. nextAppendRow stays.
    void setArrayFormulas(std::map<CellRef, CellRange> formulas);
    template <typename F>
    void modifyArrayFormulas(F&& change) {
        std::map<CellRef, CellRange> formulas = arrayFormulas;
        change(formulas);
        setArrayFormulas(std::move(formulas));
    }

    // Moves the cells of the range by the offsets: each destination takes its
    // source's cell, or is cleared when the source was empty; sources left
    // behind are cleared. Returns the moved range (sheet kept), or none,
    // changing nothing, when it would start above row 1 or left of column 1.
    // Array formulas, dynamic-array origins and xlsx cell metadata anchored
    // inside the range move with their cells (an array's whole range moves);
    // those anchored at a destination outside the range are dropped with the
    // cell the move overwrote. Merges, row and column records and formula
    // texts stay.
    std::optional<CellRange> moveRange(const CellRange& range, std::int64_t rows, std::int64_t columns);
    std::optional<CellRange> moveRange(std::string_view reference, std::int64_t rows, std::int64_t columns);

    // Joins the range into one shown cell, once: covered cells lose their
    // value, hyperlink and note (and go when nothing else is left of them);
    // the top-left cell is always stored, takes the bottom-right cell's right
    // and bottom sides where it has none, and lends its outer sides to the
    // cells on the range's edges and a protection other than the default to
    // every cell of the range. Edges and ranges of more than 65,536
    // positions are styled on their stored cells only. merges is not read.
    // Readers of files only list the ranges: what a file holds under a
    // merge is kept as it is. Refuses (SheetError) a reversed range or one
    // reaching below row or column 1.
    void applyMerge(const CellRange& range);
    // The positions a merge's protection reaches: every position of a range
    // of at most 65,536 positions, row by row, else its stored positions.
    std::vector<CellRef> refsToStyle(const CellRange& range) const;

    // Over name, anchor, position, the cells, the row and column records,
    // merges, nextAppendRow, array formulas and dynamic-array origins; not the
    // extent, the xlsx records or the detective state.
    bool operator==(const Table& other) const;

private:
    template <typename>
    friend class TableLayoutCalls;
    // The table the layout calls read and change: this one.
    const Table& layoutTable() const { return *this; }
    template <typename F>
    decltype(auto) changeLayout(F&& change) {
        return change(*this);
    }

    // The store and removal paths that keep the extent.
    void store(const CellRef& ref, Cell&& cell);
    void growExtent(std::int64_t minRow, std::int64_t minColumn, std::int64_t maxRow, std::int64_t maxColumn);
    void erase(const CellRef& ref);
    void raiseNextAppendRow(std::int64_t row);
    void appendAt(std::int64_t row, std::int64_t column, const CellValue& value);
    ValueGrid valueLines(const std::optional<CellRange>& range, Axis lines) const;
    void moveAnchoredRecords(const CellRange& from, const CellRange& to);
    // Steps of a merge after the covered cells are cleared.
    void spreadMergeStyle(const CellRange& range);

    Storage storage_;
    ExtentState extent_;
};

// Compiled once, in TableLayout.cpp.
extern template class TableLayoutCalls<Table>;

}  // namespace razad
