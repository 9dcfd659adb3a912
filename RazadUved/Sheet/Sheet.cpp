// The sheet's own state, its tables, and the cell operations it forwards to
// the primary table.
#include "RazadUved/Sheet/Sheet.h"

#include "RazadUved/Model/ColumnAutoFit.h"
#include "RazadUved/Sheet/Precondition.h"
#include "RazadUved/Sheet/SheetReferences.h"

#include <cmath>

namespace razad {
namespace {

// The canvas cell index under a coordinate: truncated toward zero, plus 1.
std::int64_t canvasIndex(double coordinate, double unit, std::string_view what) {
    const double cells = std::trunc(coordinate / unit);
    if (!std::isfinite(cells) || cells < -0x1p63 || cells >= 0x1p63)
        precondition::fail("the canvas " + std::string(what) + " gives no cell");
    return precondition::add(std::int64_t(cells), 1, "the canvas cell");
}

}  // namespace

Sheet::Sheet(std::string name) : name(std::move(name)) { tables.emplace_back(); }
Sheet::Sheet(const Sheet&) = default;
Sheet::Sheet(Sheet&&) noexcept = default;
Sheet& Sheet::operator=(const Sheet&) = default;
Sheet& Sheet::operator=(Sheet&&) noexcept = default;
Sheet::~Sheet() = default;
bool Sheet::operator==(const Sheet&) const = default;

void Sheet::setFreezePanes(std::optional<CellRef> cell) {
    if (cell && *cell == CellRef{1, 1}) cell.reset();
    freezePanes_ = cell;
}

SheetContentState Sheet::contentState() const {
    if (preserved.isUnread) return SheetContentState::unread;
    if (preserved.foreignSheet) return SheetContentState::nonGrid;
    return SheetContentState::grid;
}

// --- Tables ------------------------------------------------------------------

const Table& Sheet::primaryTable() const {
    static const Table empty;
    return tables.empty() ? empty : tables.front();
}

void Sheet::setPrimaryTable(Table table) {
    if (tables.empty()) tables.push_back(std::move(table));
    else tables.front() = std::move(table);
}

std::int64_t Sheet::addTable(std::string name, CellRef anchor) {
    Table table(std::move(name));
    table.anchor = anchor;
    tables.push_back(std::move(table));
    return std::int64_t(tables.size()) - 1;
}

std::int64_t Sheet::addTable(std::string name, CanvasPoint position) {
    const std::int64_t row = canvasIndex(position.y, 20, "y");
    const std::int64_t column = canvasIndex(position.x, 98, "x");
    Table table(std::move(name));
    table.anchor = {row, column};
    table.position = position;
    tables.push_back(std::move(table));
    return std::int64_t(tables.size()) - 1;
}

void Sheet::setCellStorage(Table::Storage cells) {
    changePrimary([&](Table& table) { table.setCells(std::move(cells)); });
}

void Sheet::setMerges(std::vector<CellRange> merges) {
    changePrimary([&](Table& table) { table.merges = std::move(merges); });
}

void Sheet::setRowDimensions(std::map<std::int64_t, RowDimension> records) {
    changePrimary([&](Table& table) { table.rowDimensions = std::move(records); });
}

void Sheet::setColumnDimensions(ColumnDimensions records) {
    changePrimary([&](Table& table) { table.columnDimensions = std::move(records); });
}

void Sheet::setNextAppendRow(std::int64_t row) {
    changePrimary([&](Table& table) { table.nextAppendRow = row; });
}

// --- Cells -------------------------------------------------------------------

std::optional<CellValue> Sheet::value(std::int64_t row, std::int64_t column) const {
    return primaryTable().value(row, column);
}

std::optional<CellValue> Sheet::value(std::string_view reference) const { return primaryTable().value(reference); }

void Sheet::setValue(std::optional<CellValue> value, std::int64_t row, std::int64_t column) {
    changePrimary([&](Table& table) { table.setValue(std::move(value), row, column); });
}

void Sheet::setValue(std::optional<CellValue> value, std::string_view reference) {
    changePrimary([&](Table& table) { table.setValue(std::move(value), reference); });
}

Cell Sheet::operator()(std::int64_t row, std::int64_t column) const { return primaryTable()(row, column); }

Cell Sheet::operator()(std::string_view reference) const { return primaryTable()(reference); }

void Sheet::setCell(Cell cell, std::int64_t row, std::int64_t column) {
    changePrimary([&](Table& table) { table.put(std::move(cell), row, column); });
}

void Sheet::setCell(Cell cell, std::string_view reference) {
    changePrimary([&](Table& table) { table.put(std::move(cell), reference); });
}

std::optional<Cell> Sheet::cell(std::int64_t row, std::int64_t column) const { return primaryTable().cell(row, column); }

std::optional<Cell> Sheet::cell(std::string_view reference) const { return primaryTable().cell(reference); }

void Sheet::removeCell(std::int64_t row, std::int64_t column) {
    changePrimary([&](Table& table) { table.removeCell(row, column); });
}

void Sheet::removeCell(std::string_view reference) {
    changePrimary([&](Table& table) { table.removeCell(reference); });
}

const CellStyle& Sheet::style(std::int64_t row, std::int64_t column) const { return primaryTable().style(row, column); }

const CellStyle& Sheet::style(std::string_view reference) const { return primaryTable().style(reference); }

void Sheet::modifyStyle(std::int64_t row, std::int64_t column, const Table::StyleTransform& transform) {
    changePrimary([&](Table& table) { table.modifyStyle(row, column, transform); });
}

void Sheet::modifyStyles(const CellRange& range, const Table::StyleTransform& transform) {
    changePrimary([&](Table& table) { table.modifyStyles(range, transform); });
}

void Sheet::modifyStyles(std::string_view reference, const Table::StyleTransform& transform) {
    changePrimary([&](Table& table) { table.modifyStyles(reference, transform); });
}

std::optional<CellRange> Sheet::usedRange() const { return primaryTable().usedRange(); }

std::int64_t Sheet::maxRow() const { return primaryTable().maxRow(); }

std::int64_t Sheet::maxColumn() const { return primaryTable().maxColumn(); }

std::string Sheet::dimensionReference() const { return primaryTable().dimensionReference(); }

ValueGrid Sheet::rows(const std::optional<CellRange>& range) const { return primaryTable().rows(range); }

ValueGrid Sheet::rows(std::string_view reference) const { return primaryTable().rows(reference); }

ValueGrid Sheet::columns(const std::optional<CellRange>& range) const { return primaryTable().columns(range); }

ValueGrid Sheet::columns(std::string_view reference) const { return primaryTable().columns(reference); }

CellGrid Sheet::cells(const CellRange& range) const { return primaryTable().cells(range); }

ValueLine Sheet::valuesInColumn(std::string_view letters) const { return primaryTable().valuesInColumn(letters); }

ValueLine Sheet::valuesInRow(std::int64_t row) const { return primaryTable().valuesInRow(row); }

RangeView Sheet::rangeView(const CellRange& range) const { return RangeView(range, primaryTable()); }

RangeView Sheet::rangeView(std::string_view reference) const { return RangeView(reference, primaryTable()); }

void Sheet::appendRow(const std::vector<std::optional<CellValue>>& values) {
    changePrimary([&](Table& table) { table.appendRow(values); });
}

void Sheet::appendRowByIndex(const std::map<std::int64_t, std::optional<CellValue>>& values) {
    changePrimary([&](Table& table) { table.appendRowByIndex(values); });
}

void Sheet::appendRowByLetters(const std::map<std::string, std::optional<CellValue>>& values) {
    changePrimary([&](Table& table) { table.appendRowByLetters(values); });
}

void Sheet::shift(Table::Axis axis, std::int64_t position, std::int64_t count,
                  std::span<const std::string> sheetOrder) {
    changePrimary([&](Table& table) { table.shift(axis, position, count, name, sheetOrder); });
    if (count == 0 || position < 1) return;
    ReferenceEdit::shift(name, axis, position, count, {sheetOrder.begin(), sheetOrder.end()}).applyTo(*this, false);
}

void Sheet::insertRows(std::int64_t position, std::int64_t count) { shift(Table::Axis::rows, position, count); }

void Sheet::insertColumns(std::int64_t position, std::int64_t count) { shift(Table::Axis::columns, position, count); }

void Sheet::deleteRows(std::int64_t position, std::int64_t count) {
    shift(Table::Axis::rows, position, precondition::negated(count));
}

void Sheet::deleteColumns(std::int64_t position, std::int64_t count) {
    shift(Table::Axis::columns, position, precondition::negated(count));
}

std::optional<CellRange> Sheet::moveRange(const CellRange& range, std::int64_t rows, std::int64_t columns) {
    return changePrimary([&](Table& table) { return table.moveRange(range, rows, columns); });
}

std::optional<CellRange> Sheet::moveRange(std::string_view reference, std::int64_t rows, std::int64_t columns) {
    return changePrimary([&](Table& table) { return table.moveRange(reference, rows, columns); });
}

void Sheet::autoFitColumn(std::int64_t column, double maxWidth) { razad::autoFitColumn(*this, column, maxWidth); }

void Sheet::autoFitColumn(std::string_view letters, double maxWidth) {
    razad::autoFitColumn(*this, letters, maxWidth);
}

void Sheet::autoFitColumns(double maxWidth) { razad::autoFitColumns(*this, maxWidth); }

}  // namespace razad
