#pragma once

#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/ConditionalFormatting.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/Scenarios.h"
#include "RazadUved/Features/Shape.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/Features/Sparklines.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Model/Font.h"
#include "RazadUved/Sheet/DataValidation.h"
#include "RazadUved/Sheet/FilterRecords.h"
#include "RazadUved/Sheet/RangeView.h"
#include "RazadUved/IO/SheetPreservation.h"
#include "RazadUved/Sheet/SheetRecords.h"
#include "RazadUved/Sheet/StructuredTable.h"
#include "RazadUved/Sheet/Table.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace razad {

// What kind of content a sheet carries.
enum class SheetContentState {
    grid,     // cells read into its tables
    unread,   // its part was kept without being read
    nonGrid,  // a part of another kind (a chart sheet), kept verbatim
};

// A closed span of 1-based row or column numbers, first to last.
struct IndexSpan {
    std::int64_t first = 1;
    std::int64_t last = 1;
    bool operator==(const IndexSpan&) const = default;
};

// One worksheet: its title and visibility, its cell tables and every
// sheet-level record (filters, validations, conditional formats, structured
// and pivot tables, protection, scenarios, view, page layout and printing,
// names, pictures, charts, shapes, sparklines) with what a reader kept for
// writing it back.
//
// A plain value: a copy is independent. One thread uses a sheet at a time.
//
// The first table is the primary table; the codecs, the spreadsheet tab and
// the agent reach cells through it, and the cell operations below forward to
// it with the table's own arguments, results and refusals (see Table). A
// reading operation on a sheet without tables reads an empty table and
// changes nothing; a changing one first gives the sheet an empty table, which
// it keeps only when the change goes through. A refused call (text that must
// parse and does not, a position below 1, an overflowing position) throws
// SheetError (invalidWorkbook) and leaves the sheet as it was.
class Sheet : public TableLayoutCalls<Sheet> {
public:
    // One unnamed table; every other field at its default. The name is not
    // checked: the workbook's sheet list checks and uniquifies titles.
    explicit Sheet(std::string name);
    // Out of line, so that code holding sheets does not compile a copy of
    // every record kind's containers.
    Sheet(const Sheet&);
    Sheet(Sheet&&) noexcept;
    Sheet& operator=(const Sheet&);
    Sheet& operator=(Sheet&&) noexcept;
    ~Sheet();

    std::string name;
    SheetState state = SheetState::visible;
    std::vector<Table> tables;
    std::optional<CellRange> autoFilter;
    std::vector<FilterColumn> filterColumns;
    std::optional<SortState> sortState;
    bool hasUnmodelledFilters = false;  // the autoFilter element was kept verbatim
    std::vector<DataValidation> dataValidations;
    bool hasUnmodelledValidations = false;  // kept verbatim; dataValidations left empty
    std::vector<ConditionalFormatting> conditionalFormatting;
    bool hasUnmodelledConditionalFormats = false;  // kept verbatim
    std::vector<StructuredTable> structuredTables;
    std::vector<PivotTable> pivotTables;
    SheetProtection protection = SheetProtection::unprotected();
    std::vector<ProtectedRange> protectedRanges;
    ScenarioList scenarios;
    SheetProperties properties;
    SheetView view;
    SheetFormatProperties sheetFormat;
    PageMargins pageMargins;
    PageSetup pageSetup;
    PrintOptions printOptions;
    HeaderFooter headerFooter;
    std::vector<std::int64_t> rowBreaks;     // the break ids, in file order
    std::vector<std::int64_t> columnBreaks;  // the break ids, in file order
    std::optional<IndexSpan> printTitleRows;
    std::optional<IndexSpan> printTitleColumns;
    std::vector<CellRange> printArea;  // without sheet qualifiers
    // Names local to the sheet and their reference or formula text as stored;
    // the print titles, print area and filter database are not kept here.
    std::map<std::string, std::string> definedNames;
    std::optional<CellRange> declaredDimension;  // as the source declared it
    std::vector<SheetImage> images;
    std::vector<Chart> charts;
    std::vector<Shape> shapes;
    std::optional<DrawingInfo> drawingInfo;
    std::vector<SparklineGroup> sparklines;
    SheetPreservation preserved;

    // The first cell of the scrolling area; none when nothing is frozen.
    // Storing A1 stores none.
    const std::optional<CellRef>& freezePanes() const { return freezePanes_; }
    void setFreezePanes(std::optional<CellRef> cell);
    template <typename F>
    void modifyFreezePanes(F&& change) {
        std::optional<CellRef> cell = freezePanes_;
        change(cell);
        setFreezePanes(cell);
    }

    // unread, else nonGrid when a foreign part is kept, else grid.
    SheetContentState contentState() const;
    // True unless visible; writing true stores hidden, false visible.
    bool isHidden() const { return state != SheetState::visible; }
    void setHidden(bool hidden) { state = hidden ? SheetState::hidden : SheetState::visible; }
    const std::optional<Color>& tabColor() const { return properties.tabColor; }
    void setTabColor(std::optional<Color> color) { properties.tabColor = std::move(color); }

    // --- Tables ---------------------------------------------------------------

    // The first table, or an empty one when there is none (the sheet stays as it is).
    const Table& primaryTable() const;
    // Replaces the first table, or appends it.
    void setPrimaryTable(Table table);
    template <typename F>
    void modifyPrimaryTable(F&& change) {
        changePrimary([&](Table& table) { change(table); });
    }
    // Appends a table with that name and anchor; returns its index.
    std::int64_t addTable(std::string name, CellRef anchor);
    // Appends a table at a canvas position, anchored at the cell under it on
    // the grid of 98 units per column and 20 per row; returns its index.
    // Refuses coordinates that are not finite or give no 64-bit cell.
    std::int64_t addTable(std::string name, CanvasPoint position);

    // The primary table's storage; writing it leaves the extent unknown.
    const Table::Storage& cellStorage() const { return primaryTable().cells(); }
    void setCellStorage(Table::Storage cells);
    template <typename F>
    void modifyCellStorage(F&& change) {
        changePrimary([&](Table& table) { table.modifyCells(change); });
    }
    // The primary table's merges; writing them applies nothing to cells.
    const std::vector<CellRange>& merges() const { return primaryTable().merges; }
    void setMerges(std::vector<CellRange> merges);
    template <typename F>
    void modifyMerges(F&& change) {
        changePrimary([&](Table& table) { change(table.merges); });
    }
    // The primary table's row and column records, stored as given.
    const std::map<std::int64_t, RowDimension>& rowDimensions() const { return primaryTable().rowDimensions; }
    void setRowDimensions(std::map<std::int64_t, RowDimension> records);
    template <typename F>
    void modifyRowDimensions(F&& change) {
        changePrimary([&](Table& table) { change(table.rowDimensions); });
    }
    const ColumnDimensions& columnDimensions() const { return primaryTable().columnDimensions; }
    void setColumnDimensions(ColumnDimensions records);
    template <typename F>
    void modifyColumnDimensions(F&& change) {
        changePrimary([&](Table& table) { change(table.columnDimensions); });
    }
    // 1 when the sheet has no table.
    std::int64_t nextAppendRow() const { return primaryTable().nextAppendRow; }
    void setNextAppendRow(std::int64_t row);

    // --- Cells (forwarded to the primary table) ---------------------------------

    std::optional<CellValue> value(std::int64_t row, std::int64_t column) const;
    std::optional<CellValue> value(std::string_view reference) const;
    void setValue(std::optional<CellValue> value, std::int64_t row, std::int64_t column);
    void setValue(std::optional<CellValue> value, std::string_view reference);
    // The subscript: the stored cell or the empty cell; setCell is its
    // normalising write (Table::put).
    Cell operator()(std::int64_t row, std::int64_t column) const;
    Cell operator()(std::string_view reference) const;
    void setCell(Cell cell, std::int64_t row, std::int64_t column);
    void setCell(Cell cell, std::string_view reference);
    std::optional<Cell> cell(std::int64_t row, std::int64_t column) const;
    std::optional<Cell> cell(std::string_view reference) const;
    void removeCell(std::int64_t row, std::int64_t column);
    void removeCell(std::string_view reference);
    const CellStyle& style(std::int64_t row, std::int64_t column) const;
    const CellStyle& style(std::string_view reference) const;
    void modifyStyle(std::int64_t row, std::int64_t column, const Table::StyleTransform& transform);
    void modifyStyles(const CellRange& range, const Table::StyleTransform& transform);
    void modifyStyles(std::string_view reference, const Table::StyleTransform& transform);

    std::optional<CellRange> usedRange() const;
    std::int64_t maxRow() const;
    std::int64_t maxColumn() const;
    std::string dimensionReference() const;

    ValueGrid rows(const std::optional<CellRange>& range = std::nullopt) const;
    ValueGrid rows(std::string_view reference) const;
    ValueGrid columns(const std::optional<CellRange>& range = std::nullopt) const;
    ValueGrid columns(std::string_view reference) const;
    CellGrid cells(const CellRange& range) const;
    ValueLine valuesInColumn(std::string_view letters) const;
    ValueLine valuesInRow(std::int64_t row) const;
    // A view over a copy of the primary table: later edits are not seen.
    RangeView rangeView(const CellRange& range) const;
    RangeView rangeView(std::string_view reference) const;

    void appendRow(const std::vector<std::optional<CellValue>>& values);
    void appendRowByIndex(const std::map<std::int64_t, std::optional<CellValue>>& values);
    void appendRowByLetters(const std::map<std::string, std::optional<CellValue>>& values);
    // Inserts (count > 0) or deletes (count < 0) rows or columns of the
    // primary table (Table::shift under this sheet's name, which moves the
    // cells and rewrites their formulas), and moves with them every record
    // of the sheet that points at its cells: filters, validations,
    // conditional formats, structured and pivot tables, protected ranges,
    // print titles and area, its defined names, chart series and sparklines
    // (see ReferenceEdit::applyTo). Other sheets are the workbook's business,
    // which hands its sheet names in order for references across sheets
    // (Table::shift). Refused (SheetError) as Table::shift refuses, changing
    // nothing.
    void shift(Table::Axis axis, std::int64_t position, std::int64_t count,
               std::span<const std::string> sheetOrder = {});
    void insertRows(std::int64_t position, std::int64_t count);
    void insertColumns(std::int64_t position, std::int64_t count);
    void deleteRows(std::int64_t position, std::int64_t count);
    void deleteColumns(std::int64_t position, std::int64_t count);
    std::optional<CellRange> moveRange(const CellRange& range, std::int64_t rows, std::int64_t columns);
    std::optional<CellRange> moveRange(std::string_view reference, std::int64_t rows, std::int64_t columns);

    // The primary table's merges and row and column records are read and
    // edited by the calls of TableLayoutCalls (Table.h).

    // Widens a column (never narrows it) to fit the widest shown value, at
    // most maxWidth; letters that name no column change nothing.
    void autoFitColumn(std::int64_t column, double maxWidth);
    void autoFitColumn(std::string_view letters, double maxWidth);
    void autoFitColumns(double maxWidth);

    // --- Sheet-level features ----------------------------------------------------

    // Adds a structured table over the range, its columns named by the
    // primary table's values in the range's first row, and returns the name
    // it got: the sanitised requested name, made unique ignoring case with a
    // counter (Sales, Sales2, ...) against this sheet's tables and
    // `namesTakenElsewhere`. Table names must be unique in the workbook, so
    // callers pass every table name of the other sheets there. Refuses a
    // first row below 1 or a last column before the first.
    std::string addStructuredTable(std::string_view name, const CellRange& range,
                                   std::optional<TableStyleInfo> style = std::nullopt,
                                   const std::vector<std::string>& namesTakenElsewhere = {});
    std::string addStructuredTable(std::string_view name, std::string_view reference,
                                   std::optional<TableStyleInfo> style = std::nullopt,
                                   const std::vector<std::string>& namesTakenElsewhere = {});
    // The first structured table whose ref holds the position.
    std::optional<StructuredTable> structuredTable(std::int64_t row, std::int64_t column) const;

    // Builds a pivot table from a source range's header values and appends it
    // when it validates; false, changing nothing, when it cannot be built or
    // does not validate (the reason is dropped).
    bool addPivotTable(std::string name, const CellRange& sourceRange, std::string sourceSheet,
                       const std::vector<std::optional<CellValue>>& headerValues, std::int64_t anchorRow,
                       std::int64_t anchorColumn, const std::vector<std::string>& rowFieldNames,
                       const std::vector<std::string>& columnFieldNames,
                       const std::vector<PivotTable::DataFieldRequest>& dataFields,
                       const std::vector<std::string>& pageFieldNames);

    // Adds a copy of the rule over the ranges: a text rule gets its formula for
    // the top-left cell of the range whose A1 text sorts first as a plain
    // string (A10 before A2); priority 1 becomes one above the highest
    // priority on the sheet. The copy joins the first entry over the same set
    // of ranges, else a new entry.
    void addConditionalFormat(ConditionalFormattingRule rule, const MultiCellRange& ranges);
    // Space-separated ranges, which must parse.
    void addConditionalFormat(ConditionalFormattingRule rule, std::string_view reference);
    // The rules of every entry holding the position, by ascending priority
    // (equal priorities in entry order).
    std::vector<ConditionalFormattingRule> conditionalFormattingRules(std::int64_t row, std::int64_t column) const;

    // Anchors the picture at the cell with the placement's sizing and appends
    // it; resizeCellToFit first sizes the column and row to the picture and
    // then fits it to the cell.
    void addImage(SheetImage image, std::int64_t row, std::int64_t column, const ImagePlacement& placement);
    void addImage(SheetImage image, std::string_view reference, const ImagePlacement& placement);
    // Appends the picture stretched over the range as given.
    void addImage(SheetImage image, const CellRange& spanning);
    void addImage(SheetImage image, std::string_view spanningReference);

    // The primary table's notes and threads by row, then column.
    std::vector<std::pair<CellRef, CellNote>> cellNotes() const;
    std::vector<std::pair<CellRef, CommentThread>> cellThreads() const;

    // --- Drawing and sparklines ----------------------------------------------------

    // Anchors the chart (dropping the file's exact anchor, keeping its frame)
    // or the shape (as a span) over the range and appends it.
    void addChart(Chart chart, const CellRange& range);
    void addChart(Chart chart, std::string_view reference);
    void addShape(Shape shape, const CellRange& range);
    void addShape(Shape shape, std::string_view reference);
    // A text box with that text and font and nothing else set.
    void addTextBox(std::string text, const CellRange& range, std::optional<Font> font = std::nullopt);
    void addTextBox(std::string text, std::string_view reference, std::optional<Font> font = std::nullopt);
    // Appends a new group of one sparkline, every setting at its default;
    // nothing is merged into an existing group.
    void addSparkline(SparklineGroup::Kind kind, std::string dataRange, CellRef location);
    void addSparkline(SparklineGroup::Kind kind, std::string dataRange, std::string_view location);
    // The one warning a writer with an editable drawing model gives this
    // sheet: when some picture's or shape's exact anchor is approximated,
    // some chart's is not a plain two-cell anchor, or the drawing info holds
    // unmodelled properties. None otherwise.
    std::optional<ConversionWarning> drawingSimplificationWarning() const;

    // --- Print titles, print area and titles as text ------------------------------

    // 'Data'!$1:$2,'Data'!$C:$D (rows first), always quoted; none when
    // neither span is set.
    std::optional<std::string> printTitlesText() const;
    // Both spans from defined-name text: a row span ($1:$2) sets the rows, a
    // column span ($A:$B) the columns, the later piece of a kind winning; the
    // sheet a piece names is not checked; cells, cell ranges, reversed spans
    // and unreadable pieces are ignored. None clears both.
    void setPrintTitles(std::optional<std::string_view> text);
    template <typename F>
    void modifyPrintTitlesText(F&& change) {
        std::optional<std::string> text = printTitlesText();
        change(text);
        setPrintTitles(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }
    // 'Q1'!$A$1:$B$2,'Q1'!$D$4 under the sheet's own name; none when empty.
    std::optional<std::string> printAreaText() const;
    // The rectangles of the text, without their sheet; whole rows or columns,
    // reversed ranges and unreadable pieces are dropped. None or "" empties it.
    void setPrintArea(std::optional<std::string_view> text);
    template <typename F>
    void modifyPrintAreaText(F&& change) {
        std::optional<std::string> text = printAreaText();
        change(text);
        setPrintArea(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }

    // None when the text may be a sheet title, else why not: "Title must
    // have at least one character", "Invalid character / found in sheet
    // title" (\ * ? : / [ ] are refused). No length limit. Any thread.
    static std::optional<std::string> validateTitle(std::string_view title);

    // Over all fields.
    bool operator==(const Sheet&) const;

private:
    template <typename>
    friend class TableLayoutCalls;
    const Table& layoutTable() const { return primaryTable(); }
    template <typename F>
    decltype(auto) changeLayout(F&& change) {
        return changePrimary(std::forward<F>(change));
    }

    // Runs the change on the primary table. A sheet without tables gets the
    // new table only when the change returns, so a refused call leaves it
    // as it was.
    template <typename F>
    decltype(auto) changePrimary(F&& change) {
        if (!tables.empty()) return change(tables.front());
        Table table;
        if constexpr (std::is_void_v<decltype(change(table))>) {
            change(table);
            tables.push_back(std::move(table));
        } else {
            auto result = change(table);
            tables.push_back(std::move(table));
            return result;
        }
    }

    std::optional<CellRef> freezePanes_;
};

extern template class TableLayoutCalls<Sheet>;

}  // namespace razad
