// The sheet: its defaults and state, the primary table its cell operations
// reach, and the feature operations that add structured and pivot tables,
// conditional formats and pictures.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Sheet.h"

#include "../Features/FeatureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;

namespace {

// The parse result is taken without a check, so text that is no valid reference must not be passed
// here; the tests hand bad text to the sheet itself.
CellRange range(std::string_view text) { return *CellRange::fromReference(text); }

Sheet withoutTables() {
    Sheet sheet("Bare");
    sheet.tables.clear();
    return sheet;
}

CellNote note(std::string text) { return CellNote(std::move(text), "Ann"); }

Cell noted(std::string text) {
    Cell cell;
    cell.setNote(note(std::move(text)));
    return cell;
}

ConditionalFormattingRule expression(std::string formula, std::int64_t priority) {
    return ConditionalFormattingRule::expressionRule(std::move(formula), std::nullopt, priority);
}

// One vector comparison then checks order, identity and priority together, as in A@3. Only the
// first formula is read, and at(0) throws for a rule without one.
std::vector<std::string> formulasOfRules(const std::vector<ConditionalFormattingRule>& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules) out.push_back(rule.formulas.at(0) + "@" + std::to_string(rule.priority));
    return out;
}

}  // namespace

TEST(Sheet, NewSheetDefaults) {
    const Sheet sheet("Data");
    EXPECT_EQ(sheet.name, "Data");
    EXPECT_EQ(sheet.state, SheetState::visible);
    ASSERT_EQ(sheet.tables.size(), 1u);
    EXPECT_EQ(sheet.tables[0], Table());
    // With no stored cells there is no used range and both maxima are 0, yet the dimension text
    // falls back to A1:A1 and the next append goes to row 1.
    EXPECT_FALSE(sheet.usedRange());
    EXPECT_EQ(sheet.maxRow(), 0);
    EXPECT_EQ(sheet.maxColumn(), 0);
    EXPECT_EQ(sheet.dimensionReference(), "A1:A1");
    EXPECT_EQ(sheet.contentState(), SheetContentState::grid);
    EXPECT_FALSE(sheet.isHidden());
    EXPECT_EQ(sheet.nextAppendRow(), 1);
    EXPECT_FALSE(sheet.freezePanes());
    EXPECT_EQ(sheet.protection, SheetProtection::unprotected());
    EXPECT_EQ(sheet.view.zoomScale, 100);
    EXPECT_EQ(sheet.view.activeCell, "A1");
    EXPECT_EQ(sheet.pageMargins, PageMargins());
    EXPECT_EQ(sheet.pageMargins.top, 1.0);
    EXPECT_EQ(sheet.sheetFormat.defaultRowHeight, 15.0);
    EXPECT_EQ(sheet.preserved, SheetPreservation());
    EXPECT_TRUE(sheet.scenarios.empty());
    EXPECT_FALSE(sheet.printTitlesText());
    EXPECT_FALSE(sheet.drawingSimplificationWarning());
}

TEST(Sheet, StateFreezePanesAndContent) {
    Sheet sheet("S");
    // A pane at A1 leaves no row above it and no column to its left, so nothing is frozen and the
    // sheet reports no pane rather than A1.
    sheet.setFreezePanes(CellRef{1, 1});
    EXPECT_FALSE(sheet.freezePanes());
    sheet.setFreezePanes(CellRef{2, 2});
    EXPECT_EQ(sheet.freezePanes(), (CellRef{2, 2}));
    sheet.modifyFreezePanes([](std::optional<CellRef>& cell) { cell = CellRef{1, 1}; });
    EXPECT_FALSE(sheet.freezePanes());

    // Showing clears veryHidden as well, and hiding again gives plain hidden: the stronger state
    // is not remembered.
    sheet.state = SheetState::veryHidden;
    EXPECT_TRUE(sheet.isHidden());
    sheet.setHidden(false);
    EXPECT_EQ(sheet.state, SheetState::visible);
    sheet.setHidden(true);
    EXPECT_EQ(sheet.state, SheetState::hidden);

    sheet.setTabColor(Color::rgb("FF00FF00"));
    EXPECT_EQ(sheet.properties.tabColor, Color::rgb("FF00FF00"));

    sheet.preserved.foreignSheet = ForeignSheet{"chartsheet", "type", "content", {}};
    EXPECT_EQ(sheet.contentState(), SheetContentState::nonGrid);
    // The foreign sheet is still set here, so unread takes precedence over nonGrid.
    sheet.preserved.isUnread = true;
    EXPECT_EQ(sheet.contentState(), SheetContentState::unread);
}

TEST(Sheet, ReadingNeverCreatesATableAndChangingDoes) {
    Sheet sheet = withoutTables();
    // Without a table the reads answer as an empty table would: no value, a default cell, the
    // standard style, empty lists. The check on tables after them shows that none was made along
    // the way.
    EXPECT_EQ(sheet.primaryTable(), Table());
    EXPECT_FALSE(sheet.value(1, 1));
    EXPECT_EQ(sheet("B2"), Cell());
    EXPECT_EQ(sheet.style(1, 1), CellStyle::standard());
    EXPECT_TRUE(sheet.rows().empty());
    EXPECT_TRUE(sheet.merges().empty());
    EXPECT_TRUE(sheet.cellNotes().empty());
    EXPECT_FALSE(sheet.isMerged("A1"));
    EXPECT_EQ(sheet.nextAppendRow(), 1);
    EXPECT_EQ(sheet.dimensionReference(), "A1:A1");
    EXPECT_TRUE(sheet.tables.empty());

    // A refused change leaves the sheet without a table.
    EXPECT_THROW(sheet.setValue(CellValue::integer(1), 0, 1), SheetError);
    EXPECT_THROW(sheet.setValue(CellValue::integer(1), "not a cell"), SheetError);
    EXPECT_THROW(sheet.mergeCells("B2:A1"), SheetError);
    EXPECT_TRUE(sheet.tables.empty());

    sheet.setValue(CellValue::integer(7), 1, 1);
    ASSERT_EQ(sheet.tables.size(), 1u);
    EXPECT_EQ(sheet.tables[0].value(1, 1), CellValue::integer(7));

    Sheet other = withoutTables();
    // The result is the destination, A1 shifted by one row and no columns. The call counts as a
    // change even though there is no cell to move, so it creates the table.
    EXPECT_EQ(other.moveRange("A1", 1, 0), range("A2"));
    EXPECT_EQ(other.tables.size(), 1u);
    Sheet third = withoutTables();
    third.setNextAppendRow(5);
    EXPECT_EQ(third.tables.size(), 1u);
    EXPECT_EQ(third.nextAppendRow(), 5);
}

TEST(Sheet, ForwardsToTheFirstTableOnly) {
    Sheet sheet("S");
    sheet.addTable("Second", CellRef{10, 10});
    sheet.setValue(CellValue::text("x"), "C3");
    // C3 is in the last row used so far, so the append lands in row 4. The empty first entry takes
    // up column A, which puts the 2 in B4.
    sheet.appendRow({std::nullopt, CellValue::integer(2)});
    sheet.mergeCells("E5:F6");
    sheet.setColumnWidth(12.0, "B");
    EXPECT_TRUE(sheet.tables[1].cells().empty());
    EXPECT_EQ(sheet.tables[1].anchor, (CellRef{10, 10}));
    EXPECT_EQ(sheet.value("C3"), CellValue::text("x"));
    EXPECT_EQ(sheet.value(4, 2), CellValue::integer(2));  // appended after the row written
    EXPECT_EQ(sheet.nextAppendRow(), 5);
    EXPECT_TRUE(sheet.isMerged(6, 6));
    EXPECT_EQ(sheet.columnDimension("B").width, 12.0);
    // Columns run from B4 to E5 and rows from C3 to E5; F6, the other corner of the merge, does
    // not extend the range.
    EXPECT_EQ(sheet.usedRange(), range("B3:E5"));  // a merge stores its top-left cell

    // Writing the storage leaves the extent to be found again.
    sheet.setCellStorage({{CellRef{1, 1}, Cell(CellValue::integer(1))}, {CellRef{7, 4}, Cell(CellValue::integer(2))}});
    EXPECT_EQ(sheet.maxRow(), 7);
    EXPECT_EQ(sheet.maxColumn(), 4);

    // A view reads a copy: later edits do not show through it.
    const RangeView view = sheet.rangeView("A1:D7");
    sheet.setValue(CellValue::integer(9), 1, 1);
    EXPECT_EQ(view.value(1, 1), CellValue::integer(1));

    const Sheet copy = sheet;
    sheet.setValue(std::nullopt, 7, 4);
    EXPECT_EQ(copy.value(7, 4), CellValue::integer(2));
    EXPECT_NE(copy, sheet);
}

TEST(Sheet, EqualityCoversEveryField) {
    const Sheet a("S");
    Sheet b = a;
    EXPECT_EQ(a, b);
    b.preserved.partPath = "xl/worksheets/sheet1.xml";
    EXPECT_NE(a, b);
    b = a;
    b.setFreezePanes(CellRef{2, 1});
    EXPECT_NE(a, b);
    b = a;
    b.printTitleRows = IndexSpan{1, 1};
    EXPECT_NE(a, b);
}

TEST(Sheet, AddTableAtCanvasPosition) {
    Sheet sheet("S");
    // The return value is the new table's index; the default table holds 0. The anchor is the cell
    // derived from the point, while position keeps the exact point.
    EXPECT_EQ(sheet.addTable("T", CanvasPoint{196, 45}), 1);
    EXPECT_EQ(sheet.tables[1].anchor, (CellRef{3, 3}));
    EXPECT_EQ(sheet.tables[1].position, (CanvasPoint{196, 45}));
    EXPECT_EQ(sheet.tables[1].name, "T");
    EXPECT_EQ(sheet.addTable("U", CanvasPoint{-50, -10}), 2);
    EXPECT_EQ(sheet.tables[2].anchor, (CellRef{1, 1}));
    EXPECT_THROW(sheet.addTable("V", CanvasPoint{NAN, 0}), SheetError);
    EXPECT_THROW(sheet.addTable("V", CanvasPoint{0, 1e300}), SheetError);
    EXPECT_EQ(sheet.tables.size(), 3u);
}

TEST(Sheet, StructuredTableNamesAreUnique) {
    Sheet sheet("S");
    sheet.setValue(CellValue::text("Region"), "B2");
    sheet.setValue(CellValue::text("Amount"), "C2");
    EXPECT_EQ(sheet.addStructuredTable("Sales", "B2:D5"), "Sales");
    // Numbering starts at 2, and each clash takes the next free number. The identical range is no
    // obstacle: only the name has to differ.
    EXPECT_EQ(sheet.addStructuredTable("Sales", range("B2:D5")), "Sales2");
    EXPECT_EQ(sheet.addStructuredTable("Sales", range("B2:D5")), "Sales3");
    Sheet other("T");
    other.addStructuredTable("Sales", range("A1:A2"));
    EXPECT_EQ(other.addStructuredTable("sales", range("A1:A2")), "sales2");
    EXPECT_EQ(other.addStructuredTable("Q1 totals", range("A1:A2")), "Q1_totals");

    // Names another sheet's tables hold are taken too.
    Sheet third("U");
    EXPECT_EQ(third.addStructuredTable("Sales", range("A1:A2"), std::nullopt, {"SALES", "Sales2"}), "Sales3");

    const StructuredTable& built = sheet.structuredTables[0];
    EXPECT_EQ(built.ref, range("B2:D5"));
    EXPECT_EQ(built.columns.size(), 3u);
    EXPECT_EQ(built.columns[0].name, "Region");
    EXPECT_EQ(built.columns[1].name, "Amount");
    // The blank header takes its number from the position within the table, 3, not from the sheet
    // column D, which is 4.
    EXPECT_EQ(built.columns[2].name, "Column3");
    EXPECT_EQ(built.totalsRowCount, 0);
    EXPECT_EQ(built.autoFilter, range("B2:D5"));
    EXPECT_NO_THROW(built.validate());

    // Row 5, column 4 is D5, the last corner, so the bounds are inclusive. All three tables cover
    // it, and the first one added is returned. Row 6 is just outside.
    EXPECT_EQ(sheet.structuredTable(5, 4)->name, "Sales");
    EXPECT_FALSE(sheet.structuredTable(6, 4));

    // Refused in turn: an index of 0, a start past its end, and text with half of the range
    // missing.
    EXPECT_THROW(sheet.addStructuredTable("X", CellRange{0, 1, 2, 2, std::nullopt}), SheetError);
    EXPECT_THROW(sheet.addStructuredTable("X", CellRange{1, 3, 2, 2, std::nullopt}), SheetError);
    EXPECT_THROW(sheet.addStructuredTable("X", "B2:"), SheetError);
    EXPECT_EQ(sheet.structuredTables.size(), 3u);
}

TEST(Sheet, PivotTablesAreAddedOnlyWhenValid) {
    Sheet sheet("S");
    const std::vector<std::optional<CellValue>> headers{CellValue::text("Region"), CellValue::text("Amount")};
    const std::vector<PivotTable::DataFieldRequest> sum{{"Amount", PivotDataField::Function::sum}};
    EXPECT_FALSE(sheet.addPivotTable("", range("A1:B9"), "Data", headers, 3, 1, {"Region"}, {}, sum, {}));
    EXPECT_TRUE(sheet.pivotTables.empty());
    EXPECT_FALSE(sheet.addPivotTable("P", range("A1:B9"), "Data", {CellValue::text("")}, 3, 1, {}, {}, sum, {}));
    EXPECT_TRUE(sheet.pivotTables.empty());
    EXPECT_TRUE(sheet.addPivotTable("P", range("A1:B9"), "Data", headers, 3, 1, {"Region"}, {}, sum, {}));
    ASSERT_EQ(sheet.pivotTables.size(), 1u);
    EXPECT_EQ(sheet.pivotTables[0].name, "P");
}

TEST(Sheet, ConditionalFormatPriorityAndEntries) {
    Sheet sheet("S");
    sheet.addConditionalFormat(expression("A", 1), "A1:B2");
    EXPECT_EQ(sheet.conditionalFormatting[0].rules[0].priority, 1);  // no rules yet: 0 + 1
    sheet.conditionalFormatting[0].rules[0].priority = 3;
    // Priorities 7 and 5 are kept as requested, although 5 is below the largest one present. A
    // request of 1 gets the largest priority on the whole sheet plus one: with 3 and 7 present, C
    // becomes 8 although its own entry only reaches 3.
    sheet.addConditionalFormat(expression("B", 7), "C1");
    sheet.addConditionalFormat(expression("C", 1), "A1:B2");
    sheet.addConditionalFormat(expression("D", 5), MultiCellRange({range("C1")}));
    ASSERT_EQ(sheet.conditionalFormatting.size(), 2u);
    EXPECT_EQ(formulasOfRules(sheet.conditionalFormatting[0].rules), (std::vector<std::string>{"A@3", "C@8"}));
    EXPECT_EQ(formulasOfRules(sheet.conditionalFormatting[1].rules), (std::vector<std::string>{"B@7", "D@5"}));
    EXPECT_FALSE(sheet.conditionalFormatting[1].pivot);

    // A set of ranges in another order is the same entry.
    sheet.addConditionalFormat(expression("E", 2), "D4 A1:B2");
    sheet.addConditionalFormat(expression("F", 2), "A1:B2 D4");
    // A1:B2 alone is not the same set as A1:B2 with D4, so the pair opens a third entry, which
    // then takes both E and F.
    EXPECT_EQ(sheet.conditionalFormatting.size(), 3u);
    EXPECT_EQ(sheet.conditionalFormatting[2].rules.size(), 2u);

    EXPECT_THROW(sheet.addConditionalFormat(expression("G", 2), "A1 nonsense!"), SheetError);
    EXPECT_EQ(sheet.conditionalFormatting.size(), 3u);

    // No priority follows the largest one: the rule shares it.
    Sheet full("F");
    full.addConditionalFormat(expression("A", INT64_MAX), "A1");
    full.addConditionalFormat(expression("B", 1), "A1");
    EXPECT_EQ(full.conditionalFormatting[0].rules[1].priority, INT64_MAX);
}

TEST(Sheet, ConditionalFormatTextRuleNamesTheFirstRangeInStringOrder) {
    // The cell named is the start of the range whose text sorts first, not the topmost or leftmost
    // one. A10:B11 comes before A2 because 1 sorts before 2, A1 before A1:B2 because it is a
    // prefix, and AA1 before B1 because A sorts before B.
    const struct {
        std::string_view sqref;
        std::string cell;
    } cases[] = {{"A2 A10:B11", "A10"}, {"A1:B2 A1", "A1"}, {"C3", "C3"}, {"B1 AA1", "AA1"}};
    for (const auto& c : cases) {
        Sheet sheet("S");
        // The rule is built for Z9, a cell in none of the ranges, so the expected formula can only
        // appear if adding the rule rewrites it.
        sheet.addConditionalFormat(ConditionalFormattingRule::containsTextRule("x", std::nullopt, "Z9", 2), c.sqref);
        EXPECT_EQ(sheet.conditionalFormatting[0].rules[0].formulas,
                  (std::vector<std::string>{"NOT(ISERROR(SEARCH(\"x\"," + c.cell + ")))"}))
            << c.sqref;
    }
    // The caller's rule is not changed.
    const auto rule = ConditionalFormattingRule::beginsWithRule("ab", std::nullopt, "Z9", 1);
    Sheet sheet("S");
    sheet.addConditionalFormat(rule, "B2");
    EXPECT_EQ(rule.formulas, (std::vector<std::string>{"LEFT(Z9,2)=\"ab\""}));
    EXPECT_EQ(sheet.conditionalFormatting[0].rules[0].formulas, (std::vector<std::string>{"LEFT(B2,2)=\"ab\""}));
}

TEST(Sheet, RulesAtAPositionSortStablyByPriority) {
    Sheet sheet("S");
    sheet.conditionalFormatting.push_back({MultiCellRange({range("A1:C3")}), {expression("first4", 4), expression("first2", 2)}, false});
    sheet.conditionalFormatting.push_back({MultiCellRange({range("E5")}), {expression("elsewhere", 1)}, false});
    sheet.conditionalFormatting.push_back({MultiCellRange({range("B2"), range("Z9")}), {expression("second2", 2)}, false});
    // B2 lies in the first and third entries. Sorting by priority brings both rules with 2 ahead
    // of first4, and first2 stays ahead of second2 because its entry comes first. The rule with
    // priority 1 covers only E5 and is left out.
    EXPECT_EQ(formulasOfRules(sheet.conditionalFormattingRules(2, 2)),
              (std::vector<std::string>{"first2@2", "second2@2", "first4@4"}));
    EXPECT_TRUE(sheet.conditionalFormattingRules(9, 9).empty());
}

TEST(Sheet, PicturesPlacedAtCells) {
    using featuretest::pngHeader;
    Sheet sheet("S");
    // Resizing turns pixels into sheet units: 40 pixels become 30 points, a factor of 0.75, and 75
    // pixels become a width of 10, which matches (75 - 5) / 7 with 5 pixels of padding and 7 per
    // character.
    sheet.addImage(SheetImage(pngHeader(75, 40)), "B2", ImagePlacement{ImagePlacement::ResizeCellToFit{}});
    EXPECT_EQ(sheet.columnDimension(2).width, 10.0);
    EXPECT_EQ(sheet.rowDimension(2).height, 30.0);
    ASSERT_EQ(sheet.images.size(), 1u);
    EXPECT_EQ(sheet.images[0].anchor(), SheetImage::Anchor::cell({2, 2}, SheetImage::Sizing::fitCell()));

    // Three pixels are fewer than the padding alone, so the width stops at 0 instead of turning
    // negative; 8 pixels become 6 points.
    sheet.addImage(SheetImage(pngHeader(3, 8)), 4, 3, ImagePlacement{ImagePlacement::ResizeCellToFit{}});
    EXPECT_EQ(sheet.columnDimensions().at(3).width, 0.0);  // a width of 0 is not the default, so it stays
    EXPECT_EQ(sheet.rowDimension(4).height, 6.0);

    // This picture already carries a drawing anchor, 95250 units on each side, or 10 pixels at
    // 9525 per pixel. Placing it at a cell must drop that anchor, or it would hold two conflicting
    // positions.
    SheetImage read(pngHeader(10, 10));
    read.setDrawingAnchor(DrawingAnchor::absolute(0, 0, 95250, 95250));
    sheet.addImage(read, 1, 1, ImagePlacement{ImagePlacement::Scaled{20, 30}});
    EXPECT_EQ(sheet.images[2].anchor(), SheetImage::Anchor::cell({1, 1}, SheetImage::Sizing::scaled(20, 30)));
    EXPECT_FALSE(sheet.images[2].drawingAnchor());
    sheet.addImage(read, 1, 2, ImagePlacement{ImagePlacement::Original{}});
    EXPECT_EQ(sheet.images[3].anchor(), SheetImage::Anchor::cell({1, 2}, SheetImage::Sizing::original()));
    sheet.addImage(read, "B2:D4");
    EXPECT_EQ(sheet.images[4].anchor(), SheetImage::Anchor::span(range("B2:D4")));
    EXPECT_FALSE(sheet.images[4].drawingAnchor());

    // A refused position changes nothing, not even the column.
    const Sheet before = sheet;
    // Column 9 is valid and row 0 is not. If the width were set before the row is checked, column
    // 9 would differ from the snapshot.
    EXPECT_THROW(sheet.addImage(read, 0, 9, ImagePlacement{ImagePlacement::ResizeCellToFit{}}), SheetError);
    EXPECT_THROW(sheet.addImage(read, "B0", ImagePlacement{ImagePlacement::FitCell{}}), SheetError);
    EXPECT_THROW(sheet.addImage(read, "B2:"), SheetError);
    EXPECT_EQ(sheet, before);
}

TEST(Sheet, NotesAndThreadsInRowThenColumnOrder) {
    Sheet sheet("S");
    // The cells are written out of order, so the expected lists cannot simply reflect insertion.
    // C1 has a value but no note and must not appear.
    sheet.setCell(noted("b1"), "B1");
    sheet.setCell(noted("a2"), "A2");
    sheet.setCell(noted("a1"), "A1");
    sheet.setValue(CellValue::integer(1), "C1");
    Cell threaded;
    threaded.setThread(CommentThread{"Bo", "hi", std::nullopt, false, {}});
    sheet.setCell(threaded, "D9");
    const auto notes = sheet.cellNotes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (std::pair{CellRef{1, 1}, note("a1")}));
    EXPECT_EQ(notes[1], (std::pair{CellRef{1, 2}, note("b1")}));
    EXPECT_EQ(notes[2], (std::pair{CellRef{2, 1}, note("a2")}));
    const auto threads = sheet.cellThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].first, (CellRef{9, 4}));
    EXPECT_EQ(threads[0].second.text, "hi");
}
