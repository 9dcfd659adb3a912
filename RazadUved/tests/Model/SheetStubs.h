/*
 * Gives the passes under test plain in-memory data to read and change. Cells sit in an ordered map
 * keyed by row and column, and both table kinds build on that store; they differ in whether column
 * dimensions are a member or are reached through a function. Sheets and tables are held by value,
 * so copying a workbook copies them too and a pass can alter its result without touching its
 * input.
 */
#pragma once

// The smallest workbook, sheet and table shapes the auto-fit and colour passes
// need, standing in for the sheet model in these tests.

#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Theme.h"

#include <map>
#include <optional>
#include <vector>

namespace stub {

using namespace razad;

struct ColumnDimension {
    std::optional<double> width;
    std::optional<CellStyle> style;
};
struct RowDimension {
    std::optional<CellStyle> style;
};

struct CellStore {
    std::map<CellRef, Cell> stored;

    // Bounds the stored cells, whether or not they hold a value. The minimums start at the largest
    // integer and the maximums at 0, so the first cell replaces them: cells (2,3) and (5,1) give
    // rows 2 to 5 and columns 1 to 3. An empty store must return early, or those starting values
    // would escape as a range.
    std::optional<CellRange> usedRange() const {
        if (stored.empty()) return std::nullopt;
        CellRange r{INT64_MAX, INT64_MAX, 0, 0, std::nullopt};
        for (const auto& [ref, cell] : stored) {
            r.minRow = std::min(r.minRow, ref.row);
            r.maxRow = std::max(r.maxRow, ref.row);
            r.minColumn = std::min(r.minColumn, ref.column);
            r.maxColumn = std::max(r.maxColumn, ref.column);
        }
        return r;
    }
    // A missing address yields a default cell, and the lookup adds no entry, so reading cannot
    // widen usedRange().
    Cell cell(std::int64_t row, std::int64_t column) const {
        auto it = stored.find({row, column});
        return it == stored.end() ? Cell() : it->second;
    }
    const std::map<CellRef, Cell>& cells() const { return stored; }
    // Replaces a cell already at that address. Storing a blank cell still makes an entry, which
    // usedRange() then counts.
    void setCell(std::int64_t row, std::int64_t column, Cell cell) { stored[{row, column}] = std::move(cell); }
};

struct Table : CellStore {
    std::map<std::int64_t, RowDimension> rowDimensions;
    std::map<std::int64_t, ColumnDimension> columnDimensions;
};

// columnDimensions() for the auto-fit, a member for the colour pass.
struct FitTable : CellStore {
    std::map<std::int64_t, ColumnDimension> columns;
    const std::map<std::int64_t, ColumnDimension>& columnDimensions() const { return columns; }
};

struct FitSheet {
    FitTable table;
    std::optional<CellRange> filter;
    const FitTable& primaryTable() const { return table; }
    std::optional<CellRange> autoFilter() const { return filter; }
    // Indexing creates the column's entry when it is missing, even for an empty width; an existing
    // entry keeps its style.
    void setColumnWidth(std::optional<double> width, std::int64_t column) { table.columns[column].width = width; }
};

struct Sparkline {
    std::optional<Color> color, negativeColor, axisColor, highColor, lowColor, firstColor, lastColor, markersColor;
};
struct Shape {
    struct Outline {
        std::optional<Color> color;
        double width = 1;
    };
    std::optional<Color> fill;
    std::optional<Outline> outline;
    std::optional<Font> font;
};
struct ColorScale {
    std::vector<double> values;
    std::vector<Color> colors;
};
struct DataBar {
    Color color = Color::automatic();
    std::optional<Color> negativeColor, axisColor, borderColor;
};
struct Rule {
    std::optional<DifferentialStyle> style;
    std::optional<ColorScale> colorScale;
    std::optional<DataBar> dataBar;
};
struct ConditionalFormatting {
    MultiCellRange ranges;
    std::vector<Rule> rules;
    bool pivot = false;
};
struct Sheet {
    struct Properties {
        std::optional<Color> tabColor;
    } properties;
    std::vector<Table> tables;
    std::vector<Shape> shapes;
    std::vector<Sparkline> sparklines;
    std::vector<ConditionalFormatting> conditionalFormatting;
};
struct Workbook {
    std::optional<Theme> theme;
    std::vector<std::string> indexedColors;
    std::vector<NamedStyle> namedStyles;
    std::vector<DifferentialStyle> differentialStyles;
    std::vector<Sheet> sheets;
};

}  // namespace stub
