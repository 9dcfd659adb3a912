// Read-only windows on a table snapshot.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/RangeView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace razad;

namespace {

using Values = std::vector<std::vector<std::optional<CellValue>>>;

// Checks that a view shows a fixed rectangle of a table as it was when the view was made. Rows,
// single lookups and the list of stored cells all read that same snapshot. Lookups outside the
// rectangle answer with an absent value, while subscripts and iterators outside it throw. `n`
// keeps the expected values short.
CellValue n(std::int64_t v) { return CellValue::integer(v); }

// B2 holds 1 and C3 holds 2, so the window B2:C3 has a value and a gap in each row. Mixing up rows
// and columns or skipping gaps would show.
Table diagonal() {
    Table t;
    t.setValue(n(1), "B2");
    t.setValue(n(2), "C3");
    return t;
}

}  // namespace

TEST(RangeView, RowsAndElements) {
    // The table is a temporary, so the view has to keep what it needs beyond this line.
    const RangeView view("B2:C3", diagonal());
    EXPECT_EQ(view.rowCount(), 2);
    std::vector<std::vector<std::optional<CellValue>>> seen;
    for (const RangeView::Row& row : view) {
        EXPECT_EQ(row.width(), 2);
        EXPECT_EQ(row.firstColumn(), 2);
        seen.emplace_back(row.begin(), row.end());
    }
    EXPECT_EQ(seen, (Values{{n(1), std::nullopt}, {std::nullopt, n(2)}}));
    EXPECT_EQ(view.values().lists(), seen);

    // The view is indexed by the sheet's row number, but a row is indexed by an offset from its
    // first column. Hence `view[3]` is row 3, and `second[1]` is column 2 + 1 = 3, which is C3.
    const RangeView::Row second = view[3];
    EXPECT_EQ(second.row(), 3);
    EXPECT_EQ(second[1], n(2));
    EXPECT_EQ(second.ref(1), (CellRef{3, 3}));
    EXPECT_EQ(second.cell(1)->value(), n(2));
    EXPECT_FALSE(second.cell(0));
    // Random access over the row.
    EXPECT_EQ(second.end() - second.begin(), 2);
    EXPECT_EQ(*(second.begin() + 1), n(2));
    EXPECT_EQ(std::count(second.begin(), second.end(), std::optional<CellValue>()), 1);
}

TEST(RangeView, Lookups) {
    const RangeView view(*CellRange::fromReference("B2:C3"), diagonal());
    EXPECT_FALSE(view.value(1, 2));  // outside
    EXPECT_EQ(view.value(3, 3), n(2));
    // Relative positions count from 0 at the top left corner, so (1, 1) is the same cell as row 3,
    // column 3 above.
    EXPECT_EQ(view.relativeValue(1, 1), n(2));
    EXPECT_EQ(view.relativeValue(0, 0), n(1));
    EXPECT_FALSE(view.relativeValue(-1, 0));
    EXPECT_EQ(view.value("c3"), n(2));
    EXPECT_FALSE(view.value("C"));
    EXPECT_FALSE(view.value("A1"));
}

TEST(RangeView, StoredCellsByRowThenColumn) {
    Table t;
    // The cells are set out of order on purpose: A3 goes in before C1, but C1 comes out first
    // because its row is lower.
    t.setValue(n(3), "A3");
    t.setValue(n(1), "C1");
    t.setValue(n(9), "E5");  // outside
    const RangeView view("A1:C3", t);
    const auto stored = view.storedCells();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].first, (CellRef{1, 3}));
    EXPECT_EQ(stored[1].first, (CellRef{3, 1}));
    EXPECT_EQ(stored[1].second.value(), n(3));
}

TEST(RangeView, LaterEditsAreInvisible) {
    Table t = diagonal();
    const RangeView view("A1:D4", t);
    // The row is taken before the edits as well, so it must keep the old values just like the view
    // it came from.
    const RangeView::Row row = view[2];
    t.setValue(n(7), "B2");
    t.setValue(n(8), "A1");
    t.removeCell("C3");
    EXPECT_EQ(view.value("B2"), n(1));
    EXPECT_FALSE(view.value("A1"));
    EXPECT_EQ(view.value("C3"), n(2));
    EXPECT_EQ(row[1], n(1));
    EXPECT_EQ(view.storedCells().size(), 2u);
}

TEST(RangeView, ReversedRowsGiveNoRows) {
    // The fields run first row, first column, last row, last column. Rows 3 to 2 therefore make an
    // empty view, which is not an error.
    const RangeView view(CellRange{3, 1, 2, 2, std::nullopt}, diagonal());
    EXPECT_EQ(view.begin(), view.end());
    EXPECT_TRUE(view.values().empty());
}

TEST(RangeView, RefusedCalls) {
    const RangeView view("B2:C3", diagonal());
    EXPECT_THROW(RangeView("B2:", Table()), SheetError);
    EXPECT_THROW(view[1], SheetError);
    EXPECT_THROW(view[4], SheetError);
    const RangeView::Row row = view[2];
    EXPECT_THROW(row[2], SheetError);
    EXPECT_THROW(row[-1], SheetError);
    EXPECT_THROW(row.ref(5), SheetError);
    // With a width of 2, `begin() + 2` is the end and still valid, so 3 is the first step refused.
    // The same holds backwards from the end.
    EXPECT_THROW(row.begin() + 3, SheetError);
    EXPECT_THROW(row.end() - 3, SheetError);
    // Columns 3 to 1 are refused, unlike reversed rows, and even `rowCount()` throws.
    const RangeView reversedColumns(CellRange{1, 3, 2, 1, std::nullopt}, Table());
    EXPECT_THROW(reversedColumns.rowCount(), SheetError);
    EXPECT_THROW(reversedColumns.value(1, 1), SheetError);
    // Row 0 lies within the bounds of this range but is no row of a sheet, so reading through it
    // throws.
    const RangeView belowOne(CellRange{0, 1, 1, 1, std::nullopt}, Table());
    EXPECT_THROW(belowOne[0][0], SheetError);
}
