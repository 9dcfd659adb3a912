#pragma once

#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/RawEnum.h"
#include "RazadUved/Sheet/FilterRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Named tables of a sheet (the xlsx "table" parts): a rectangle with header
// and totals rows, one named column per column, a style and an auto-filter.
// Plain values. What the model does not hold of a table part is kept in
// otherAttributes and fragments for the writer to put back.
namespace razad {

// tableStyleInfo
struct TableStyleInfo {
    std::optional<std::string> name;
    bool showsFirstColumn = false;
    bool showsLastColumn = false;
    bool showsRowStripes = false;
    bool showsColumnStripes = false;

    // The library's standard table style: "TableStyleMedium9" with row stripes.
    static const TableStyleInfo& standard();
    bool operator==(const TableStyleInfo&) const = default;
};

// tableColumn
struct StructuredTableColumn {
    enum class TotalsRowFunction { sum, min, max, average, count, countNumbers, standardDeviation, variance, custom };

    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> totalsRowLabel;
    std::optional<TotalsRowFunction> totalsRowFunction;  // none: the file's "none"
    std::optional<std::string> totalsRowFormula;
    std::optional<std::string> calculatedColumnFormula;
    bool operator==(const StructuredTableColumn&) const = default;
};

struct StructuredTable {
    std::string name;
    std::string displayName;  // the name formulas use
    CellRange ref;            // header and totals rows included
    std::int64_t headerRowCount = 1;
    std::int64_t totalsRowCount = 0;
    bool totalsRowShown = false;
    std::vector<StructuredTableColumn> columns;  // one per column of ref, left to right
    std::optional<TableStyleInfo> styleInfo;
    std::optional<CellRange> autoFilter;
    std::vector<FilterColumn> filterColumns;
    std::optional<SortState> autoFilterSortState;
    std::optional<std::string> comment;
    std::optional<std::string> tableType;
    std::map<std::string, std::string> otherAttributes;  // verbatim, by attribute name
    std::vector<XMLFragment> fragments;                  // in file order
    // Where the table was read from; not part of equality.
    std::optional<std::string> partPath;
    std::optional<std::string> relationshipId;
    std::optional<std::int64_t> sourceID;

    // The reader's constructor. An absent display name becomes the name; an
    // absent auto-filter becomes ref when there is a header row.
    StructuredTable(std::string name, CellRange ref, std::vector<StructuredTableColumn> columns,
                    std::optional<std::string> displayName, std::int64_t headerRowCount, std::int64_t totalsRowCount,
                    bool totalsRowShown, std::optional<TableStyleInfo> styleInfo, std::optional<CellRange> autoFilter,
                    std::vector<FilterColumn> filterColumns, std::optional<std::string> comment,
                    std::optional<std::string> tableType);

    // A usable table name: each character that is not a letter, a number,
    // "_" or "." becomes "_"; "_" goes before a leading number; "" gives
    // "Table1". "Sales 2024" gives "Sales_2024", "9 Lives" "_9_Lives".
    static std::string sanitizedName(std::string_view requested);

    // The candidate when no taken name equals it ignoring case, else the
    // first of candidate + "2", + "3", … that none does. Callers pass every
    // table name of the workbook: a writer drops a table whose name another
    // sheet's table already has.
    static std::string uniqueName(std::string_view candidate, const std::vector<std::string>& takenNames);

    // A table over ref with one header row and columns named by the header
    // values' display texts ("Column" + k for an absent or empty one), made
    // unique ignoring case by a counter after the name (Name, name2, Name3).
    // The auto-filter covers ref. Never fails.
    static StructuredTable build(std::string name, const CellRange& ref,
                                 const std::vector<std::optional<CellValue>>& headerValues,
                                 std::optional<std::string> displayName, std::int64_t totalsRowCount,
                                 std::optional<TableStyleInfo> style);

    // Throws SheetError (invalidWorkbook) naming the first fault: no name, no
    // columns, a column count other than ref's width, too few rows for the
    // header and totals rows, an unnamed column, a column named twice.
    void validate() const;

    // The first and last data row; nullopt when there are none.
    std::optional<std::pair<std::int64_t, std::int64_t>> dataRows() const;

    // Over every field but partPath, relationshipId and sourceID.
    bool operator==(const StructuredTable& other) const;
};

template <>
struct EnumNames<StructuredTableColumn::TotalsRowFunction> {
    static constexpr std::array<std::string_view, 9> values{"sum",   "min",       "max",    "average", "count",
                                                            "countNums", "stdDev", "var", "custom"};
};

}  // namespace razad

RAZAD_DECLARE_HASH(TableStyleInfo)
RAZAD_DECLARE_HASH(StructuredTableColumn)
RAZAD_DECLARE_HASH(StructuredTable)
