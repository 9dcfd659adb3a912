// Operations of one table: single positions, bulk reads, appends, moves,
// merges, row and column records, and the calls it refuses.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Table.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace razad;

namespace {

using Values = std::vector<std::vector<std::optional<CellValue>>>;

CellValue n(std::int64_t v) { return CellValue::integer(v); }

CellRange range(std::string_view text) { return *CellRange::fromReference(text); }

// Edits the style in place and touches nothing but the bold flag, so other settings of a cell
// survive it.
void makeBold(CellStyle& s) { s.font.bold = true; }

}  // namespace

TEST(TableOps, NewTable) {
    const Table t;
    EXPECT_FALSE(t.usedRange());
    EXPECT_EQ(t.maxRow(), 0);
    EXPECT_EQ(t.maxColumn(), 0);
    // An empty table still has a dimension reference, although it has no used range.
    EXPECT_EQ(t.dimensionReference(), "A1:A1");
    EXPECT_EQ(t.nextAppendRow, 1);
    EXPECT_EQ(t.anchor, (CellRef{1, 1}));
    EXPECT_FALSE(t.position);
    EXPECT_FALSE(t.xlsxCellMetadataSourceID.identifier());
    EXPECT_TRUE(t.rows().empty());
    EXPECT_TRUE(t.valuesInRow(1).empty());
    EXPECT_TRUE(t.valuesInColumn("A").empty());
}

TEST(TableOps, SettingValues) {
    Table t;
    // No cell is stored at D4 and none is made, so the append row stays at 1.
    t.setValue(std::nullopt, 4, 4);
    EXPECT_EQ(t.nextAppendRow, 1);
    EXPECT_TRUE(t.cells().empty());

    t.setValue(n(5), 3, 2);
    EXPECT_EQ(t.usedRange(), range("B3"));
    EXPECT_EQ(t.dimensionReference(), "B3:B3");
    // The write went to row 3, so the next append goes to row 4.
    EXPECT_EQ(t.nextAppendRow, 4);
    EXPECT_EQ(t.value("b3"), n(5));
    EXPECT_EQ(t.value(CellRef{3, 2}), n(5));
    // Reads at text that is not a cell reference come back empty or blank, whereas writes at such
    // text throw.
    EXPECT_FALSE(t.value("not a cell"));
    EXPECT_FALSE(t.cell("B"));
    EXPECT_TRUE(t("??").isBlank());

    // A value cleared keeps the style; a cleared plain cell goes.
    t.modifyStyle(3, 2, makeBold);
    t.setValue(std::nullopt, 3, 2);
    ASSERT_TRUE(t.cell(3, 2));
    EXPECT_TRUE(t.style(3, 2).font.bold);
    // With the value already gone, bold was all that kept this cell; back at the default look it
    // is removed.
    t.modifyStyle(3, 2, [](CellStyle& s) { s.font.bold = false; });
    EXPECT_FALSE(t.cell(3, 2));
}

TEST(TableOps, DefaultTemporalFormatOnlyThroughTheNormalisingStores) {
    Table t;
    t.setValue(CellValue::date(CivilDate{2024, 5, 6}), "A1");
    EXPECT_EQ(t.style("A1").numberFormat, "yyyy-mm-dd");
    // The write to A1 moved the append row to 2, so the time lands in A2 and gets its default
    // format there.
    t.appendRow({CellValue::time(TimeOfDay{1, 2, 3, 0})});
    EXPECT_EQ(t.style("A2").numberFormat, "h:mm:ss");

    Cell raw(CellValue::date(CivilDate{2024, 5, 6}));
    // Takes the style holder off, so the check can show that the raw store adds no date format of
    // its own.
    raw.setStyleRef(nullptr);
    t.setCell(raw, 5, 5);
    EXPECT_FALSE(t.cell(5, 5)->styleRef());
    EXPECT_EQ(t.style(5, 5).numberFormat, "General");
}

TEST(TableOps, BlankNormalisation) {
    Table t;
    // The blank cell is not stored, yet row 10 counts as used for appends and the next one goes to
    // row 11.
    t.put(Cell(), 10, 1);
    EXPECT_TRUE(t.cells().empty());
    EXPECT_EQ(t.nextAppendRow, 11);

    Cell defaultStyled;
    defaultStyled.setStyleRef(StyleRef::make(CellStyle::standard()));
    t.put(defaultStyled, 2, 2);
    // put drops a cell whose style merely equals the default look; setCell just below keeps the
    // very same cell.
    EXPECT_FALSE(t.cell(2, 2));
    t.setCell(defaultStyled, 2, 2);
    EXPECT_TRUE(t.cell(2, 2));
    const std::uint64_t before = t.nextAppendRow;
    t.setCell(Cell(n(1)), 40, 1);
    EXPECT_EQ(t.nextAppendRow, before);  // the raw store leaves the append row
}

TEST(TableOps, ModifyStylesSharesOneHolderAndStoresNothingForNoChange) {
    Table t;
    t.modifyStyles("A1:B2", makeBold);
    ASSERT_EQ(t.cells().size(), 4u);
    // Collects the holders by address: four cells with one address mean that a single style object
    // is shared and not four equal ones.
    std::set<const SharedStyle*> holders;
    for (const auto& [ref, cell] : t.cells()) {
        EXPECT_FALSE(cell.value());
        holders.insert(cell.styleRef().get());
    }
    EXPECT_EQ(holders.size(), 1u);

    Table untouched;
    untouched.setValue(n(1), 1, 1);
    // A transform that changes nothing makes no cells at empty positions and gives the stored cell
    // no holder.
    untouched.modifyStyles(range("A1:C3"), [](CellStyle&) {});
    EXPECT_EQ(untouched.cells().size(), 1u);
    EXPECT_FALSE(untouched.cell(1, 1)->styleRef());
}

TEST(TableOps, StoredRefsProbesSmallRangesAndWalksLargeOnes) {
    Table t;
    for (auto a1 : {"A1", "A3", "C1"}) t.setValue(n(1), a1);
    // Three stored cells against three positions: the range is probed in order, so the exact
    // sequence can be compared.
    EXPECT_EQ(t.storedRefs(range("A1:A3")), (std::vector<CellRef>{{1, 1}, {3, 1}}));
    // 2,600 positions against three stored cells: the storage is walked instead and the order is
    // open, hence the comparison as sets.
    auto walked = t.storedRefs(range("A1:Z100"));
    EXPECT_EQ(std::set<CellRef>(walked.begin(), walked.end()), (std::set<CellRef>{{1, 1}, {3, 1}, {1, 3}}));
    // The range is built with its first row below its last, which is refused.
    EXPECT_THROW(t.storedRefs(CellRange{3, 1, 1, 1, std::nullopt}), SheetError);
}

TEST(TableOps, BulkReadsStartAtA1) {
    Table t;
    t.setValue(n(9), "C3");
    // The bulk reads start at A1 and not at the first stored cell, so a single value in C3 yields
    // three rows of three.
    const Values expected{{std::nullopt, std::nullopt, std::nullopt},
                          {std::nullopt, std::nullopt, std::nullopt},
                          {std::nullopt, std::nullopt, n(9)}};
    EXPECT_EQ(t.rows().lists(), expected);
    EXPECT_EQ(t.columns().lists(), expected);  // symmetric here
    EXPECT_EQ(t.valuesInRow(1).list(), (std::vector<std::optional<CellValue>>(3)));
    EXPECT_EQ(t.valuesInColumn("c").list(), (std::vector<std::optional<CellValue>>{std::nullopt, std::nullopt, n(9)}));
    // "A1" is a cell reference and not column letters, so the answer is an empty line and no
    // error.
    EXPECT_TRUE(t.valuesInColumn("A1").empty());

    t.setValue(n(7), "A2");
    // One list per column, each running from row 1 to row 2; the 7 of A2 is therefore the second
    // entry of the first list.
    EXPECT_EQ(t.columns("A1:C2").lists(), (Values{{std::nullopt, n(7)}, {std::nullopt, std::nullopt},
                                                  {std::nullopt, std::nullopt}}));
    EXPECT_TRUE(t.rows("nonsense").empty());
    const CellGrid cells = t.cells(range("A2:B2"));
    EXPECT_EQ(cells[0][0].value(), n(7));
    EXPECT_TRUE(cells[0][1].isBlank());
    EXPECT_THROW(t.rows(CellRange{2, 1, 1, 1, std::nullopt}), SheetError);
}

TEST(TableOps, OneCellAtTheFarCornerCostsOneCell) {
    Table t;
    // The last position of the grid. A full copy would need 1,048,576 × 16,384, about 17 billion
    // entries, so the grids must hold the stored cells and work out the rest.
    t.setValue(n(1), "XFD1048576");
    const ValueGrid rows = t.rows();
    EXPECT_EQ(rows.size(), CellRef::rowLimit);
    EXPECT_EQ(rows.width(), CellRef::columnLimit);
    EXPECT_EQ(rows.storedCount(), 1);
    EXPECT_EQ(rows[CellRef::rowLimit - 1][CellRef::columnLimit - 1], n(1));
    EXPECT_FALSE(rows[0][0]);

    const ValueGrid columns = t.columns();
    EXPECT_EQ(columns.size(), CellRef::columnLimit);
    EXPECT_EQ(columns.storedCount(), 1);
    // Column first, then row, the reverse of the index order used on rows above.
    EXPECT_EQ(columns[CellRef::columnLimit - 1][CellRef::rowLimit - 1], n(1));

    const ValueLine row = t.valuesInRow(CellRef::rowLimit);
    EXPECT_EQ(row.size(), CellRef::columnLimit);
    EXPECT_EQ(row[CellRef::columnLimit - 1], n(1));
    EXPECT_EQ(t.valuesInColumn("XFD").size(), CellRef::rowLimit);
    EXPECT_EQ(t.cells(range("A1:XFD1048576")).storedCount(), 1);
}

TEST(TableOps, Appends) {
    Table t;
    // The missing first value makes no cell in A1 but still takes up its column, so the 7 goes to
    // B1.
    t.appendRow({std::nullopt, n(7)});
    EXPECT_EQ(t.value("B1"), n(7));
    EXPECT_FALSE(t.cell("A1"));
    EXPECT_EQ(t.nextAppendRow, 2);
    // An empty append uses up a row.
    t.appendRow({});
    EXPECT_EQ(t.nextAppendRow, 3);

    // Styles a cell in the row the next append will fill, without moving the append row past it.
    t.modifyStyle(3, 2, makeBold);
    t.appendRowByIndex({{2, n(8)}, {4, std::nullopt}});
    EXPECT_EQ(t.value("B3"), n(8));
    EXPECT_TRUE(t.style("B3").font.bold);  // the append keeps the cell's style
    EXPECT_EQ(t.nextAppendRow, 4);

    // "1A" is not column letters and "AAAA" lies beyond the last column. Both entries are skipped
    // without an error, in contrast to the index 0 below, which throws.
    t.appendRowByLetters({{"c", n(3)}, {"1A", n(4)}, {"AAAA", n(5)}});
    EXPECT_EQ(t.value("C4"), n(3));
    EXPECT_EQ(t.cells().size(), 3u);
    EXPECT_EQ(t.nextAppendRow, 5);

    EXPECT_THROW(t.appendRowByIndex({{0, n(1)}}), SheetError);
    // The refused append did not use up a row.
    EXPECT_EQ(t.nextAppendRow, 5);
    // Row 0 is no valid row, so an append with a value has nowhere to write and throws.
    t.nextAppendRow = 0;
    EXPECT_THROW(t.appendRow({n(1)}), SheetError);
    t.appendRow({std::nullopt});  // nothing to write: no row needed
    EXPECT_EQ(t.nextAppendRow, 1);
}

TEST(TableOps, MoveRangeOrder) {
    Table t;
    for (int i = 1; i <= 3; ++i) t.setValue(n(i), i, 1);
    const Table before = t;
    // Row 1 would move to row 0, so the move is refused and the table stays equal to its copy.
    EXPECT_FALSE(t.moveRange("A1:A3", -1, 0));
    EXPECT_EQ(t, before);
    EXPECT_EQ(t.moveRange("A1:A3", 0, 0), range("A1:A3"));

    EXPECT_EQ(t.moveRange("A1:A3", 1, 0), range("A2:A4"));
    EXPECT_FALSE(t.cell("A1"));
    EXPECT_EQ(t.rows("A2:A4").lists(), (Values{{n(1)}, {n(2)}, {n(3)}}));

    Table right;
    right.setValue(n(1), "A1");
    right.setValue(n(5), "C1");
    // B1 is handled before A1. Being empty it clears the 5 in C1, and then the 1 moves from A1 to
    // B1.
    EXPECT_EQ(right.moveRange("A1:B1", 0, 1), range("B1:C1"));
    EXPECT_EQ(right.rows("A1:C1").lists(),
              (Values{{std::nullopt, n(1), std::nullopt}}));  // B1's empty source cleared C1

    Table qualified;
    qualified.setValue(n(1), "B2");
    // The sheet name of the given text is carried over into the returned range.
    EXPECT_EQ(qualified.moveRange("'My Sheet'!B2", 1, 1)->sheet, "My Sheet");
    // An offset that leaves the grid at the far side throws, while one that passes row 1 or column
    // 1 just returns nothing.
    EXPECT_THROW(qualified.moveRange("B2", INT64_MAX, 0), SheetError);
    EXPECT_THROW(qualified.moveRange("B:B", 1, 0), SheetError);
    // The value still sits where the first move put it, so neither refused call touched it.
    EXPECT_EQ(qualified.value("C3"), n(1));
}

TEST(TableOps, Merges) {
    Table t;
    t.setValue(n(1), "A1");
    t.setValue(n(2), "B1");
    t.setValue(n(3), "A2");
    // The sheet name is dropped from the recorded merge, which is why the check below compares it
    // with a plain range.
    t.mergeCells("'S'!A1:B2");
    EXPECT_EQ(t.merges, (std::vector<CellRange>{range("A1:B2")}));
    EXPECT_EQ(t.value("A1"), n(1));
    EXPECT_FALSE(t.cell("B1"));  // the merge clears what it covers

    // Writes below an existing merge, which is allowed. Unmerging then clears B1 again and leaves
    // A1 alone.
    t.setValue(n(2), "B1");
    EXPECT_TRUE(t.unmergeCells("A1:B2"));
    EXPECT_TRUE(t.merges.empty());
    EXPECT_EQ(t.cells().size(), 1u);
    EXPECT_EQ(t.value("A1"), n(1));
    const Table before = t;
    // Unmerging needs the exact recorded range; with no match it returns false and changes
    // nothing.
    EXPECT_FALSE(t.unmergeCells(range("A1:C3")));
    EXPECT_EQ(t, before);

    t.mergeCells(range("A1:C3"));
    t.mergeCells(range("B2:D4"));
    // B2 lies in both merges, and the one recorded first is returned.
    EXPECT_EQ(t.merge(2, 2), range("A1:C3"));
    EXPECT_EQ(t.merge(4, 4), range("B2:D4"));
    EXPECT_FALSE(t.merge(5, 1));
    EXPECT_TRUE(t.isMerged("d4"));
    EXPECT_FALSE(t.isMerged("D"));
    EXPECT_THROW(t.mergeCells("A1:"), SheetError);
}

TEST(TableOps, RowAndColumnRecords) {
    Table t;
    t.setColumnWidth(12.5, "C");
    EXPECT_EQ(t.columnDimension("c").width, 12.5);
    // Without its width the record equals the default, and default records are not kept.
    t.setColumnWidth(std::nullopt, 3);
    EXPECT_TRUE(t.columnDimensions.empty());
    EXPECT_EQ(t.columnDimension("??"), ColumnDimension());

    t.setRowHeight(30, 2);
    t.modifyRowDimension(2, [](RowDimension& r) { r.hidden = true; });
    EXPECT_EQ(t.rowDimension(2).height, 30);
    EXPECT_TRUE(t.rowDimension(2).hidden);
    // Resetting every field removes the record, just as clearing the width did for the column.
    t.modifyRowDimension(2, [](RowDimension& r) { r = RowDimension(); });
    EXPECT_TRUE(t.rowDimensions.empty());

    // Columns given in reverse order do nothing, whereas reversed rows throw at the end of this
    // test.
    t.setColumnOutline("D", "B", 1, false);
    EXPECT_TRUE(t.columnDimensions.empty());
    t.setColumnOutline("B", "D", 1, false);
    t.setColumnOutline(6, 6, 2, true);
    // Adjacent columns with an outline are joined into one range; E has none, so F stands alone.
    EXPECT_EQ(t.outlinedColumnRanges(), (std::vector<std::string>{"B:D", "F:F"}));
    t.setColumnOutline(1, INT64_MAX, 0, false);  // clearing visits only stored records
    EXPECT_TRUE(t.columnDimensions.empty());

    // Rows 3 to 5 each get a record of their own, and the last argument hides them.
    t.setRowOutline(3, 5, 1, true);
    EXPECT_EQ(t.rowDimensions.size(), 3u);
    EXPECT_TRUE(t.rowDimension(4).hidden);
    EXPECT_THROW(t.setRowOutline(5, 3, 1, false), SheetError);
    EXPECT_THROW(t.setRowOutline(0, 3, 1, false), SheetError);
}

TEST(TableOps, StructuralEntryPointsSetTheAppendRow) {
    Table t;
    t.setValue(n(1), "A4");
    t.nextAppendRow = 50;
    // A count of zero does nothing, and neither does position 0 below, so the append row of 50 is
    // left alone.
    t.insertRows(1, 0, "S");
    EXPECT_EQ(t.nextAppendRow, 50);
    t.deleteRows(0, 1, "S");
    EXPECT_EQ(t.nextAppendRow, 50);
    t.insertColumns(2, 1, "S");
    EXPECT_EQ(t.nextAppendRow, 50);  // a column edit leaves it
    t.insertRows(2, 1, "S");
    // The value in A4 moved to A5, and the append row is set from the last used row, 5 + 1 = 6,
    // not shifted from 50 to 51.
    EXPECT_EQ(t.nextAppendRow, 6);
    // This count has no positive counterpart in 64 bits, so it must be refused before anything
    // negates it.
    EXPECT_THROW(t.deleteRows(1, INT64_MIN, "S"), SheetError);
}

TEST(TableOps, EqualityIgnoresExtentXlsxRecordsAndDetective) {
    Table a, b;
    a.setValue(n(1), "A1");
    // setCells leaves the extent unknown in this table while the other one has a known extent, and
    // equality must not see that.
    b.setCells(a.cells());
    b.nextAppendRow = a.nextAppendRow;
    b.detective[{1, 1}].operations.push_back({CellDetective::Operation::Name::traceErrors, 1});
    b.xlsxCellMetadata[{1, 1}] = XLSXCellMetadata{"1", std::nullopt};
    b.xlsxPureDynamicMetadataIndices.insert(3);
    EXPECT_EQ(a, b);
    b.nextAppendRow = 7;
    EXPECT_NE(a, b);
    b.nextAppendRow = a.nextAppendRow;
    // Unlike the metadata records above, the origins of dynamic arrays count in the comparison.
    b.dynamicArrayOrigins.insert({1, 1});
    EXPECT_NE(a, b);
}

TEST(TableOps, RefusedCallsThrowAndChangeNothing) {
    Table t;
    t.setValue(n(1), "A1");
    const Table before = t;
    // The calls share one table by reference and run one after another in the loop below. Each is
    // followed by a comparison with the copy, so a call that left a partial change would fail
    // under its own label.
    const std::vector<std::pair<std::string, std::function<void()>>> calls{
        {"cell at row 0", [&] { (void)t.cell(0, 1); }},
        {"value at column 0", [&] { (void)t.value(1, 0); }},
        {"subscript at row -1", [&] { (void)t(-1, 1); }},
        {"setValue of none at row 0", [&] { t.setValue(std::nullopt, 0, 1); }},
        {"setValue at unparsed text", [&] { t.setValue(n(1), "1A"); }},
        {"setValue at the last row", [&] { t.setValue(n(1), INT64_MAX, 1); }},
        {"put a cell at column 0", [&] { t.put(Cell(n(1)), 1, 0); }},
        {"put at unparsed text", [&] { t.put(Cell(n(1)), "nope"); }},
        {"setCell at row 0", [&] { t.setCell(Cell(n(1)), 0, 1); }},
        {"removeCell at unparsed text", [&] { t.removeCell("A0"); }},
        {"modifyStyles over unparsed text", [&] { t.modifyStyles("A1:B", makeBold); }},
        {"modifyStyle storing at row 0", [&] { t.modifyStyle(0, 1, makeBold); }},
        {"rowDimension at 0", [&] { (void)t.rowDimension(0); }},
        {"columnDimension at -3", [&] { (void)t.columnDimension(-3); }},
        {"setColumnWidth of unparsed letters", [&] { t.setColumnWidth(3.0, "A1"); }},
        {"setColumnOutline of unparsed letters", [&] { t.setColumnOutline("A", "?", 1, false); }},
        {"cells over row 0", [&] { (void)t.cells(CellRange{0, 1, 2, 2, std::nullopt}); }},
        {"unmerge of unparsed text", [&] { (void)t.unmergeCells("A1:B2:C3"); }},
    };
    for (const auto& [what, call] : calls) {
        EXPECT_THROW(call(), SheetError) << what;
        EXPECT_EQ(t, before) << what;
    }
    // Removing where nothing can be stored is no error.
    t.removeCell(0, 0);
    // Storing none is a removal, so an impossible row is accepted here although storing a cell at
    // such a row throws.
    t.setCell(std::nullopt, -5, 2);
    EXPECT_EQ(t, before);
}

TEST(TableOps, ClearingTheFormatOfTheWholeGridCostsItsCells) {
    Table t;
    // A1 has nothing but its bold style, so clearing the format removes it. The far corner has a
    // value too and stays, which leaves one cell.
    t.modifyStyle(1, 1, makeBold);
    t.setValue(n(1), "XFD1048576");
    t.modifyStyle(CellRef::rowLimit, CellRef::columnLimit, makeBold);
    // The range covers the whole grid. The transform leaves the look of an empty position at its
    // default, so no cell has to be made there and the stored ones are enough to visit.
    t.modifyStyles("A1:XFD1048576", [](CellStyle& s) { s.font.bold = false; });
    EXPECT_EQ(t.cells().size(), 1u);
    EXPECT_FALSE(t.style("XFD1048576").font.bold);
    EXPECT_EQ(t.value("XFD1048576"), n(1));
}
