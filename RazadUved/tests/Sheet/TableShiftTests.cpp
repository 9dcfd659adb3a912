// Inserting and deleting rows and columns of a table: cells, extent and the
// append row, merges, dynamic arrays, formulas, row and column records, the
// records a shift leaves alone, the sheet's limits, and a model check of the
// coordinate mapping against a naive one.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Table.h"

#include "SheetTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace razad;
using namespace sheettest;

namespace {

using Axis = Table::Axis;

Table withValues(std::initializer_list<const char*> positions) {
    Table table;
    std::int64_t n = 0;
    for (const char* a1 : positions) table.setValue(CellValue::integer(++n), a1);
    return table;
}

// Each stored position with its integer value, "A1=1".
std::vector<std::string> layout(const Table& table) {
    std::map<CellRef, std::string> sorted;
    for (const auto& [ref, cell] : table.cells())
        sorted[ref] = ref.description() + "=" +
                      (cell.value() && cell.value()->integerValue() ? std::to_string(*cell.value()->integerValue()) : "");
    std::vector<std::string> out;
    for (auto& [ref, text] : sorted) out.push_back(std::move(text));
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(TableShift, CellsExtentAndTheAppendRow) {
    Table inserted = withValues({"A1", "A3", "A5"});
    inserted.insertRows(3, 2, "S");
    EXPECT_EQ(layout(inserted), (Texts{"A1=1", "A5=2", "A7=3"}));
    EXPECT_EQ(inserted.extentState().kind, Table::ExtentState::Kind::unknown);
    EXPECT_EQ(inserted.usedRange(), range("A1:A7"));
    EXPECT_EQ(inserted.nextAppendRow, 8);

    Table deleted = withValues({"A1", "A2", "A3", "A4", "A5"});
    deleted.deleteRows(2, 2, "S");
    EXPECT_EQ(layout(deleted), (Texts{"A1=1", "A2=4", "A3=5"}));
    EXPECT_EQ(deleted.nextAppendRow, 4);

    // An insertion below every cell moves nothing, yet forgets the extent and
    // lowers an append row raised earlier.
    Table beyond = withValues({"B2"});
    beyond.nextAppendRow = 40;
    beyond.insertRows(10, 1, "S");
    EXPECT_EQ(layout(beyond), (Texts{"B2=1"}));
    EXPECT_EQ(beyond.extentState().kind, Table::ExtentState::Kind::unknown);
    EXPECT_EQ(beyond.nextAppendRow, 3);
}

TEST(TableShift, NoCountOrNoPositionChangesNothing) {
    Table table = withValues({"A1", "C3"});
    table.nextAppendRow = 10;
    table.mergeCells(range("A1:B1"));
    const Table before = table;
    const auto extent = table.extentState();
    for (const auto& [position, count] : {std::pair{1, 0}, {0, 1}, {-5, -1}, {0, 0}}) {
        table.shift(Axis::rows, position, count, "S");
        table.shift(Axis::columns, position, count, "S");
        EXPECT_EQ(table, before) << position << " " << count;
        EXPECT_EQ(table.extentState(), extent) << position << " " << count;
        EXPECT_EQ(table.nextAppendRow, 10);
    }
}

TEST(TableShift, Merges) {
    struct Case {
        const char* merge;
        Axis axis;
        std::int64_t position, count;
        std::optional<const char*> after;  // none: dropped
    };
    const Case cases[] = {
        {"B2:B5", Axis::rows, 3, 1, "B2:B6"},      // grows when inserted inside
        {"B2:B5", Axis::rows, 2, 1, "B3:B6"},
        {"B2:B5", Axis::rows, 6, 1, "B2:B5"},
        {"B2:B5", Axis::rows, 3, -1, "B2:B4"},
        {"B2:B5", Axis::rows, 2, -4, std::nullopt},
        {"B2:B5", Axis::rows, 4, -3, "B2:B3"},
        {"B2:B3", Axis::rows, 3, -1, std::nullopt},  // one cell left
        {"B2:C2", Axis::rows, 5, -1, "B2:C2"},
        {"B2:C2", Axis::columns, 3, -1, std::nullopt},
        {"B2:D2", Axis::columns, 1, -1, "A2:C2"},
        {"C3:C3", Axis::rows, 9, -1, std::nullopt},  // a one-cell merge goes with any deletion
        {"C3:C3", Axis::columns, 1, -1, std::nullopt},
        {"C3:C3", Axis::rows, 1, 2, "C5:C5"},        // an insertion keeps it
        // Inserted past the grid: the part pushed over the edge is cut off.
        {"B1048570:B1048575", Axis::rows, 1048574, 10, "B1048570:B1048576"},
        {"B1048575:B1048576", Axis::rows, 1, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        Table table;
        table.merges.push_back(range(c.merge));
        table.shift(c.axis, c.position, c.count, "S");
        const std::vector<CellRange> expected =
            c.after ? std::vector<CellRange>{range(*c.after)} : std::vector<CellRange>{};
        EXPECT_EQ(table.merges, expected) << c.merge << " at " << c.position << " by " << c.count;
    }
}

TEST(TableShift, DeletingADynamicArrayOriginClearsWhatItSpilled) {
    Table table;
    table.setValue(formula("SEQUENCE(3)"), "A1");
    table.setValue(CellValue::integer(2), "A2");
    Cell styled(CellValue::integer(3));
    styled.setFill(Fill::solid(Color::rgb("FF00FF00")));
    table.setCell(styled, 3, 1);
    table.setValue(CellValue::integer(9), "B2");
    table.arrayFormulas = {{CellRef{1, 1}, range("A1:A3")}};
    table.dynamicArrayOrigins = {CellRef{1, 1}};

    table.deleteRows(1, 1, "S");
    EXPECT_FALSE(table.cell("A1"));  // A2 held only a spilled value
    const auto kept = table.cell("A2");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->value());  // kept for its style
    EXPECT_EQ(table.value("B1"), CellValue::integer(9));
    EXPECT_TRUE(table.arrayFormulas.empty());
    EXPECT_TRUE(table.dynamicArrayOrigins.empty());

    // A surviving array moves with its cells; a bottom-up formula range comes out in order.
    Table moved;
    moved.setValue(formula("A5:A1"), "C5");
    moved.arrayFormulas = {{CellRef{2, 2}, range("B2:B4")}};
    moved.dynamicArrayOrigins = {CellRef{2, 2}};
    moved.deleteRows(1, 1, "S");
    EXPECT_EQ(moved.arrayFormulas, (std::map<CellRef, CellRange>{{CellRef{1, 2}, range("B1:B3")}}));
    EXPECT_EQ(moved.dynamicArrayOrigins, (std::set<CellRef>{CellRef{1, 2}}));
    EXPECT_EQ(formulaAt(moved, "C4"), "A1:A4");
}

TEST(TableShift, FormulasFollowTheirOwnSheetOnly) {
    Table table;
    table.setValue(formula("A5+Data!A5+Other!A5"), "A1");
    table.setValue(formula("SUM(A3:A6)"), "B1");
    table.setValue(formula("data!A5"), "C1");  // sheet names compare with their letter case
    table.setValue(formula("A3:INDEX(B:B,1)"), "D1");
    table.deleteRows(3, 1, "Data");
    EXPECT_EQ(formulaAt(table, "A1"), "A4+Data!A4+Other!A5");
    EXPECT_EQ(formulaAt(table, "B1"), "SUM(A3:A5)");
    EXPECT_EQ(formulaAt(table, "C1"), "data!A5");
    EXPECT_EQ(formulaAt(table, "D1"), "#REF!");
}

TEST(TableShift, RecordsByAxis) {
    Table table = withValues({"B2"});
    table.setRowHeight(30, 5);
    table.setColumnWidth(12, 3);
    table.xlsxCellMetadata[CellRef{2, 2}] = XLSXCellMetadata{"1", std::nullopt};
    table.detective[CellRef{2, 2}] = CellDetective{};
    table.xlsxPureDynamicMetadataIndices = {4};
    table.nextAppendRow = 12;

    table.insertColumns(1, 2, "S");
    EXPECT_EQ(table.nextAppendRow, 12);  // a column shift leaves it
    EXPECT_EQ(table.rowDimension(5).height, 30);
    EXPECT_EQ(table.columnDimension(5).width, 12);
    EXPECT_FALSE(table.columnDimension(3).width);
    EXPECT_EQ(table.xlsxCellMetadata.count(CellRef{2, 4}), 1u);
    EXPECT_EQ(table.detective.count(CellRef{2, 2}), 1u);  // the detective keeps its positions
    EXPECT_EQ(table.xlsxPureDynamicMetadataIndices, (std::set<std::int64_t>{4}));

    table.deleteRows(5, 1, "S");
    EXPECT_FALSE(table.rowDimension(5).height);
    table.deleteRows(2, 1, "S");
    EXPECT_TRUE(table.xlsxCellMetadata.empty());
}

TEST(TableShift, NothingIsPushedPastTheGrid) {
    // A value that would leave the grid refuses the insertion, changing nothing.
    Table full = withValues({"A1048576"});
    const Table before = full;
    EXPECT_THROW(full.insertRows(1, 1, "S"), SheetError);
    EXPECT_EQ(full, before);
    Table wide = withValues({"XFD1"});
    EXPECT_THROW(wide.insertColumns(2, 1, "S"), SheetError);

    // Formatting alone and records pushed over the edge are dropped.
    Table formatted;
    Cell styled;
    styled.setFill(Fill::solid(Color::rgb("FF00FF00")));
    formatted.setCell(styled, 1048576, 1);
    formatted.setRowHeight(20, 1048576);
    formatted.setValue(formula("A1048576"), "B1");
    formatted.insertRows(1, 1, "S");
    EXPECT_FALSE(formatted.cell(1048576, 1));
    EXPECT_FALSE(formatted.rowDimension(1048576).height);
    EXPECT_EQ(formulaAt(formatted, "B2"), "#REF!");
}

TEST(TableShift, MappingMatchesANaiveModel) {
    std::mt19937_64 random(20261216);
    for (int round = 0; round < 300; ++round) {
        const Axis axis = random() % 2 ? Axis::rows : Axis::columns;
        Table table;
        std::map<CellRef, std::int64_t> model;
        for (int i = 0; i < 25; ++i) {
            const CellRef ref{std::int64_t(random() % 30 + 1), std::int64_t(random() % 30 + 1)};
            table.setValue(CellValue::integer(i), ref);
            model[ref] = i;
        }
        const std::int64_t position = std::int64_t(random() % 32) + 1;
        const std::int64_t count = std::int64_t(random() % 9) - 4;
        table.shift(axis, position, count, "S");

        // The naive mapping: walk each cell's coordinate line by line.
        std::map<CellRef, std::int64_t> expected;
        for (const auto& [ref, value] : model) {
            CellRef moved = ref;
            std::int64_t& c = axis == Axis::rows ? moved.row : moved.column;
            if (count > 0 && c >= position) c += count;
            if (count < 0) {
                if (c >= position && c < position - count) continue;
                if (c >= position - count) c += count;
            }
            expected[moved] = value;
        }
        std::map<CellRef, std::int64_t> actual;
        for (const auto& [ref, cell] : table.cells()) actual[ref] = cell.value()->integerValue().value_or(-1);
        ASSERT_EQ(actual, expected) << "round " << round << ": " << (axis == Axis::rows ? "rows" : "columns")
                                    << " at " << position << " by " << count;
    }
}
