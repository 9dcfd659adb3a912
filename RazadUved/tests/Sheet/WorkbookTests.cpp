// The workbook: its defaults, the active sheet, the sheet operations by
// name, the cross-sheet row and column edits, pivot tables and equality.
#include "RazadUved/IO/PreservationSummary.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Workbook.h"

#include "SheetTestSupport.h"

#include <gtest/gtest.h>

using namespace razad;
using namespace sheettest;

namespace {

using Names = std::vector<std::string>;

// The names pass through the Workbook constructor, which repairs clashes and unusable titles, so
// the sheets may end up with other names than the ones given here.
Workbook withSheets(std::initializer_list<std::string> names) {
    std::vector<Sheet> sheets;
    for (const std::string& name : names) sheets.emplace_back(name);
    return Workbook(std::move(sheets));
}

}  // namespace

TEST(Workbook, Defaults) {
    const Workbook book;
    EXPECT_EQ(book.sheetNames(), (Names{"Sheet1"}));
    EXPECT_EQ(book.activeSheetIndex(), 0);
    // Serial day 0 is 1899-12-30, so day 61 is 1900-03-01. That is the epoch under which
    // spreadsheet serial numbers agree with the calendar from March 1900 on.
    EXPECT_EQ(book.epoch.origin, (CivilDate{1899, 12, 30}));
    EXPECT_EQ(book.metadata.creator, "Gridwell");
    EXPECT_FALSE(book.metadata.title);
    ASSERT_EQ(book.namedStyles.size(), 1u);
    EXPECT_EQ(book.namedStyles[0].name, "Normal");
    EXPECT_TRUE(book.definedNames.empty());
    EXPECT_EQ(book.calculationSettings, CalculationSettings{});
    EXPECT_TRUE(book.calculationSettings.searchCriteriaMustApplyToWholeCell);
    EXPECT_TRUE(book.calculationSettings.usesWildcards);
    EXPECT_FALSE(book.calculationSettings.nullYear);
    EXPECT_EQ(book.unmodelledODFFeatures.rawValue(), 0);
    EXPECT_EQ(book.protection, WorkbookProtection{});
    EXPECT_FALSE(book.consolidation);
    EXPECT_FALSE(book.theme);
    EXPECT_EQ(book.formulaCells, FormulaCellReading::formulas);
    EXPECT_EQ(book.preserved, PreservationStore{});
    EXPECT_FALSE(book.sourceInfo);
    EXPECT_EQ(book.preservationSummary(), PreservationSummary{});

    // Titles are compared without regard to case, so "a" clashes with "A" and gets a number. "x/y"
    // holds a character that a title may not have and falls back to "Sheet", which the entry
    // before it already took, hence "Sheet1".
    EXPECT_EQ(withSheets({"A", "a", "", "x/y"}).sheetNames(), (Names{"A", "a1", "Sheet", "Sheet1"}));
    // A workbook without sheets can be built. Its index still reads 0 although no sheet stands
    // there, so callers must not take the index as proof that activeSheet() will succeed: it
    // throws.
    const Workbook empty = Workbook(std::vector<Sheet>{});
    EXPECT_EQ(empty.activeSheetIndex(), 0);
    EXPECT_TRUE(empty.sheetNames().empty());
    EXPECT_THROW(empty.activeSheet(), SheetError);
}

TEST(Workbook, ActiveSheetIndexIsClampedWhenRead) {
    // The read value is the smaller of the stored 5 and the last position. With 3 sheets that is
    // 2, with 5 it is 4, with 6 the stored index fits exactly, and with 9 it is not raised.
    for (const auto& [count, expected] : {std::pair{3, 2}, {5, 4}, {6, 5}, {9, 5}}) {
        Workbook book(std::vector<Sheet>(std::size_t(count), Sheet("S")));
        // The setter accepts an index past the last sheet instead of refusing or trimming it. The
        // clamping happens on reading, so the stored value can fit again once sheets are added.
        book.setActiveSheetIndex(5);
        EXPECT_EQ(book.activeSheetIndex(), expected) << count << " sheets";
    }

    Workbook book = withSheets({"A", "B", "C"});
    // The states are set directly on the sheets, so that B is the sole visible one and the
    // setter's treatment of hidden targets can be told apart from its treatment of out-of-range
    // ones.
    book.sheets.modify(0, [](Sheet& sheet) { sheet.state = SheetState::hidden; });
    book.sheets.modify(2, [](Sheet& sheet) { sheet.state = SheetState::veryHidden; });
    book.setActiveSheetIndex(1);
    book.setActiveSheetIndex(-3);  // stored as 0 although sheet 0 is hidden
    EXPECT_EQ(book.activeSheetIndex(), 0);
    // Back to the visible sheet first. Starting from 1, the refused move to the hidden sheet 2
    // shows as an unchanged 1.
    book.setActiveSheetIndex(1);
    book.setActiveSheetIndex(2);  // a hidden sheet changes nothing
    EXPECT_EQ(book.activeSheetIndex(), 1);
    // The callback starts from 1 and its result is stored as it stands, without the clamping to
    // the last position that a read applies.
    book.modifyActiveSheetIndex([](std::int64_t& index) { index += 7; });
    EXPECT_EQ(book.activeSheetIndex(), 2);  // 8 stored, read clamped

    // The stored index designates a position: removing the last sheet moves the read value.
    Workbook three = withSheets({"A", "B", "C"});
    three.setActiveSheetIndex(2);
    EXPECT_EQ(three.removeSheet(2).name, "C");
    EXPECT_EQ(three.activeSheetIndex(), 1);
    // Removing C left the stored 2 alone. With a third sheet present again it fits, so D becomes
    // active without a call to the setter, and B, which read as active in between, no longer is.
    three.addSheet("D");
    EXPECT_EQ(three.activeSheetIndex(), 2);
    EXPECT_EQ(three.activeSheet().name, "D");

    // Equality compares the stored index.
    Workbook five = withSheets({"A", "B", "C"}), two = five;
    // With three sheets the stored 5 reads as 2, the same as the other book's index, so the two
    // differ in nothing a reader of the index can see.
    five.setActiveSheetIndex(5);
    two.setActiveSheetIndex(2);
    EXPECT_EQ(five.activeSheetIndex(), two.activeSheetIndex());
    EXPECT_NE(five, two);
}

TEST(Workbook, SheetOperationsByName) {
    Workbook book = withSheets({"A", "B", "C"});
    // The position is clamped to the valid range and the index actually used is returned: -4
    // becomes 0, and 99 becomes 4, the end of the four sheets present by then. Without a position
    // the sheet goes last, and its title is made unique in the same way as in the constructor.
    EXPECT_EQ(book.addSheet("Front", -4), 0);
    EXPECT_EQ(book.addSheet("End", 99), 4);
    EXPECT_EQ(book.addSheet("a"), 5);
    EXPECT_EQ(book.sheetNames(), (Names{"Front", "A", "B", "C", "End", "a1"}));

    EXPECT_TRUE(book.removeSheet("a1"));
    // Removing by name reports a missing sheet through the result and does not throw.
    EXPECT_FALSE(book.removeSheet("a1"));
    // The target position is clamped too: 99 means the end and -1 below means the front. The
    // remaining sheets keep their order among themselves.
    book.moveSheet("Front", 99);
    EXPECT_EQ(book.sheetNames(), (Names{"A", "B", "C", "End", "Front"}));
    book.moveSheet("C", -1);
    EXPECT_EQ(book.sheetNames(), (Names{"C", "A", "B", "End", "Front"}));
    // An unknown name is ignored without an error, so a caller that needs to know must check for
    // the sheet first.
    book.moveSheet("Nowhere", 0);
    EXPECT_EQ(book.sheetNames(), (Names{"C", "A", "B", "End", "Front"}));

    Workbook sales = withSheets({"Sales"});
    sales.sheets.modify(0, [](Sheet& sheet) {
        sheet.state = SheetState::hidden;
        // The formula names its own sheet, which shows whether duplicating rewrites such
        // references to the copy's name.
        sheet.setValue(formula("Sales!B1*2"), "A1");
        sheet.preserved.partPath = "xl/worksheets/sheet1.xml";
    });
    // Copies go to the end and not next to their source: the second call returns 2, where a place
    // right after "Sales" would have given 1. The default title is the source's name with " Copy",
    // numbered when taken.
    EXPECT_EQ(sales.duplicateSheet("Sales"), 1);
    EXPECT_EQ(sales.duplicateSheet("Sales"), 2);
    EXPECT_EQ(sales.duplicateSheet("Sales", "x/y"), 3);
    EXPECT_FALSE(sales.duplicateSheet("Missing"));
    EXPECT_EQ(sales.sheetNames(), (Names{"Sales", "Sales Copy", "Sales Copy1", "Sheet"}));
    const Sheet& copy = sales.sheets[1];
    // What belongs to the original alone is not carried over. The copy of a hidden sheet is
    // visible, and it has no part path, since two sheets cannot both stand for the same part of
    // the package.
    EXPECT_EQ(copy.state, SheetState::visible);
    EXPECT_FALSE(copy.preserved.partPath);
    EXPECT_EQ(formulaAt(copy, "A1"), "Sales!B1*2");  // still naming the original
}

TEST(Workbook, RenameSheet) {
    // "Data" is named by a formula of its own, by one on another sheet, by a defined name, by
    // label ranges and by the consolidation, so a rename that misses one of these places fails
    // below. "Summary" is there for the clash.
    Workbook book({sheetWith("Data", {{"A1", "Data!B1"}}), Sheet("Summary"), sheetWith("Other", {{"A1", "Data!C3"}})});
    book.definedNames["Total"] = "SUM(Data!$B:$B)";
    book.labelRanges.push_back({range("Data!A1:A3"), range("Data!B1:B3"), LabelRange::Orientation::column});
    book.consolidation = Consolidation{PivotDataField::Function::sum, {range("Data!A1:B9")}, {1, 1}, "Data",
                                       Consolidation::Labels::none, false};

    // An unusable title is refused and the name still in force comes back. Compare the result with
    // the requested name to see whether the rename took place; nullopt means that there is no such
    // sheet.
    EXPECT_EQ(book.renameSheet("Data", "a/b"), "Data");
    EXPECT_EQ(book.renameSheet("Missing", "X"), std::nullopt);
    // "summary" differs from "Summary" in case alone, so it counts as taken and becomes
    // "summary1". The references must follow this final name, not the requested one.
    EXPECT_EQ(book.renameSheet("Data", "summary"), "summary1");
    EXPECT_EQ(book.sheetNames(), (Names{"summary1", "Summary", "Other"}));
    EXPECT_EQ(formulaAt(book.sheets[0], "A1"), "summary1!B1");
    EXPECT_EQ(formulaAt(book.sheets[2], "A1"), "summary1!C3");
    EXPECT_EQ(book.definedNames.at("Total"), "SUM(summary1!$B:$B)");
    EXPECT_EQ(book.labelRanges.at(0).labels.sheet, "summary1");
    EXPECT_EQ(book.consolidation->sources.at(0).sheet, "summary1");
    // The consolidation holds the sheet name twice, in its sources and as its target, and both
    // have to follow.
    EXPECT_EQ(book.consolidation->targetSheet, "summary1");

    // A rename through the active sheet or modifySheet is followed as well.
    book.modifyActiveSheet([](Sheet& sheet) { sheet.name = "Facts"; });
    EXPECT_EQ(book.definedNames.at("Total"), "SUM(Facts!$B:$B)");
    // The callback's return value is handed through modifySheet: "Figures" has 7 letters. The
    // lookup uses the name given by the rename just before.
    EXPECT_EQ(book.modifySheet("Facts", [](Sheet& sheet) {
        sheet.name = "Figures";
        return sheet.name.size();
    }), 7u);
    EXPECT_EQ(book.definedNames.at("Total"), "SUM(Figures!$B:$B)");
    EXPECT_EQ(formulaAt(book.sheets[2], "A1"), "Figures!C3");
}

TEST(Workbook, ModifySheetFailsWithoutChange) {
    Workbook book = withSheets({"A"});
    try {
        book.modifySheet("B", [](Sheet&) {});
        // Reached if modifySheet returns normally, so a missing exception cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::sheetNotFound);
        EXPECT_EQ(error.detail(), "B");
    }
    const Workbook before = book;
    EXPECT_THROW(book.modifySheet("A",
                                  [](Sheet& sheet) {
                                      // The cell is written before the throw. The comparison with
                                      // the copy taken earlier then shows that a failing callback
                                      // leaves no half-finished edit in the book.
                                      sheet.setValue(CellValue::integer(1), "A1");
                                      throw SheetError::invalidWorkbook("stop");
                                  }),
                 SheetError);
    EXPECT_EQ(book, before);
}

TEST(Workbook, RowEditsReachFormulasOfOtherSheets) {
    Workbook book({sheetWith("A", {{"A1", "B5"}, {"A2", "A!B5"}, {"B1", "B!B5"}}),
                   sheetWith("B", {{"A1", "A!B5"}, {"A2", "B5"}, {"A3", "SUM(A!B1:B9)"}})});
    // Two rows go in before row 3, so row 5 becomes row 7. The formulas stand in rows 1 and 2 and
    // stay in place; just their references change. A reference without a sheet name belongs to the
    // sheet its formula is on, so B5 moves on A and stays on B.
    book.insertRows("A", 3, 2);
    const Sheet& a = book.sheets[0];
    const Sheet& b = book.sheets[1];
    EXPECT_EQ(formulaAt(a, "A1"), "B7");  // a sheet name that reads as a column is quoted
    EXPECT_EQ(formulaAt(a, "A2"), "'A'!B7");
    EXPECT_EQ(formulaAt(a, "B1"), "'B'!B5");
    EXPECT_EQ(formulaAt(b, "A1"), "'A'!B7");
    EXPECT_EQ(formulaAt(b, "A2"), "B5");
    EXPECT_EQ(formulaAt(b, "A3"), "SUM('A'!B1:B11)");

    // A sheet whose formulas do not name the edited one keeps its extent.
    ASSERT_EQ(book.sheets[1].primaryTable().extentState().kind, Table::ExtentState::Kind::unknown);
    book.sheets.modify(1, [](Sheet& sheet) { sheet.setCellStorage(sheet.cellStorage()); });

    // Rows 6 and 7 go. The single cell B7 is lost and its references turn into #REF!, while the
    // range B1:B11 keeps its remaining rows and shrinks by two to B1:B9.
    book.deleteRows("A", 6, 2);
    EXPECT_EQ(formulaAt(book.sheets[0], "A1"), "#REF!");
    EXPECT_EQ(formulaAt(book.sheets[1], "A1"), "#REF!");
    EXPECT_EQ(formulaAt(book.sheets[1], "A3"), "SUM('A'!B1:B9)");

    // The formula on B refers to its own C1. An edit wrongly applied to all sheets would turn it
    // into D1, and rewriting B without need would disturb its extent.
    Workbook other({sheetWith("A", {{"A1", "1"}}), sheetWith("B", {{"A1", "C1"}})});
    const auto extent = other.sheets[1].primaryTable().extentState();
    other.insertColumns("A", 1, 1);
    EXPECT_EQ(other.sheets[1].primaryTable().extentState(), extent);
    other.insertColumns("Missing", 1, 1);  // nothing happens
    EXPECT_EQ(formulaAt(other.sheets[1], "A1"), "C1");
}

TEST(Workbook, RowEditsMoveEveryRecordPointingIntoTheSheet) {
    // The records start in row 2 or reach across it, and rows will be inserted before row 2. That
    // separates ranges that move as a whole from ranges that stretch.
    Sheet data = sheetWith("Data", {{"D9", "SUM(A2:A6)"}});
    data.addConditionalFormat(ConditionalFormattingRule::expressionRule("$A2>0", std::nullopt, 1), "A2:A6");
    data.dataValidations.push_back(
        DataValidation::listValidation("$B$2:$B$6", MultiCellRange({range("C2:C6")}), true, true));
    data.autoFilter = range("A1:C6");
    data.addStructuredTable("Sales", range("A1:C6"));
    data.definedNames["Local"] = "Data!$A$2:$A$6";
    data.modifyPrimaryTable([](Table& table) {
        table.setValue(formula("SEQUENCE(3)"), "E4");
        // A CellRef is given row first, so {4, 5} is E4. The key and the range must move together,
        // or the formula would be parted from the cells it fills.
        table.setArrayFormulas({{CellRef{4, 5}, range("E4:E6")}});
    });
    Sheet report = sheetWith("Report", {{"A1", "Data!A5"}, {"A2", "A5"}});
    Chart chart(Chart::Kind::line(), "Trend");
    chart.addSeries("Data!$A$2:$A$6", "Data!$B$2:$B$6", std::nullopt, "Data!$A$1");
    report.charts.push_back(chart);
    // The list source points into Data, while the validated cells lie on Report. An edit of Data
    // has to move the first and leave the second.
    report.dataValidations.push_back(
        DataValidation::listValidation("Data!$B$2:$B$6", MultiCellRange({range("B1:B3")}), true, true));

    Workbook book({data, report});
    book.definedNames["Total"] = "SUM(Data!$A$2:$A$6)";
    // Three rows before row 2 turn A2:A6 into A5:A9.
    book.insertRows("Data", 2, 3);

    const Sheet& moved = book.sheets[0];
    EXPECT_EQ(formulaAt(moved, "D12"), "SUM(A5:A9)");
    EXPECT_EQ(moved.conditionalFormatting.at(0).ranges.description(), "A5:A9");
    EXPECT_EQ(moved.conditionalFormatting.at(0).rules.at(0).formulas.at(0), "$A5>0");
    EXPECT_EQ(moved.dataValidations.at(0).formula1, "$B$5:$B$9");
    EXPECT_EQ(moved.dataValidations.at(0).ranges.description(), "C5:C9");
    // The filter and the table begin in row 1, above the insertion. Their top stays and their end
    // moves, so they grow from 6 rows to 9.
    EXPECT_EQ(moved.autoFilter, range("A1:C9"));
    EXPECT_EQ(moved.structuredTables.at(0).ref, range("A1:C9"));
    EXPECT_EQ(moved.definedNames.at("Local"), "Data!$A$5:$A$9");
    EXPECT_EQ(moved.primaryTable().arrayFormulas,
              (std::map<CellRef, CellRange>{{CellRef{7, 5}, range("E7:E9")}}));
    const Sheet& other = book.sheets[1];
    EXPECT_EQ(formulaAt(other, "A1"), "Data!A8");
    EXPECT_EQ(formulaAt(other, "A2"), "A5");
    EXPECT_EQ(other.charts.at(0).series.at(0).values, "Data!$A$5:$A$9");
    // The series name refers to row 1, above the inserted rows, and so keeps its address although
    // the values of the same series move.
    EXPECT_EQ(other.charts.at(0).series.at(0).nameReference, "Data!$A$1");
    EXPECT_EQ(other.dataValidations.at(0).formula1, "Data!$B$5:$B$9");
    EXPECT_EQ(other.dataValidations.at(0).ranges.description(), "B1:B3");
    EXPECT_EQ(book.definedNames.at("Total"), "SUM(Data!$A$5:$A$9)");

    // Deleting what a record stands on removes the record; references to it become #REF!.
    book.deleteRows("Data", 5, 5);
    EXPECT_TRUE(book.sheets[0].dataValidations.empty());
    EXPECT_TRUE(book.sheets[0].conditionalFormatting.empty());
    EXPECT_EQ(book.sheets[0].structuredTables.at(0).ref, range("A1:C4"));
    EXPECT_EQ(formulaAt(book.sheets[1], "A1"), "#REF!");
    EXPECT_EQ(book.definedNames.at("Total"), "SUM(#REF!)");
}

TEST(Workbook, AddPivotTable) {
    Workbook book = withSheets({"Data", "Report"});
    book.sheets.modify(0, [](Sheet& sheet) {
        sheet.setValue(CellValue::text("Region"), "A1");
        sheet.setValue(CellValue::text("Amount"), "B1");
        sheet.setValue(CellValue::text("North"), "A2");
        sheet.setValue(CellValue::integer(5), "B2");
    });
    const Workbook before = book;
    const std::vector<PivotTable::DataFieldRequest> sum{{"Amount", PivotDataField::Function::sum}};
    // These requests are refused by an empty result and not by an exception: an unknown target
    // sheet, an unknown source sheet, a source column without a header. The comparison after them
    // shows that a refusal changes nothing.
    EXPECT_FALSE(book.addPivotTable("P", "Missing", {1, 1}, range("A1:B2"), "Data", {"Region"}, {}, sum, {}));
    EXPECT_FALSE(book.addPivotTable("P", "Report", {1, 1}, range("A1:B2"), "Missing", {"Region"}, {}, sum, {}));
    EXPECT_FALSE(book.addPivotTable("P", "Report", {1, 1}, range("A1:C2"), "Data", {"Region"}, {}, sum, {}));  // C1 blank
    EXPECT_FALSE(book.addPivotTable("", "Report", {1, 1}, range("A1:B2"), "Data", {"Region"}, {}, sum, {}));
    EXPECT_EQ(book, before);

    // The position is row first, so {3, 2} places the pivot table at B3 of Report. The source
    // range needs its header row, because the fields are asked for by header text.
    ASSERT_TRUE(book.addPivotTable("P", "Report", {3, 2}, range("A1:B2"), "Data", {"Region"}, {}, sum, {}));
    const PivotTable& pivot = book.sheets[1].pivotTables.at(0);
    EXPECT_EQ(pivot.name, "P");
    EXPECT_EQ(pivot.cache.sourceSheet, "Data");
    EXPECT_EQ(pivot.location.ref.topLeft(), (CellRef{3, 2}));
}

TEST(Workbook, StructuredTableNamesAreUniqueAcrossSheets) {
    Workbook book = withSheets({"A", "B"});
    EXPECT_EQ(book.addStructuredTable("A", "Sales", range("A1:B3")), "Sales");
    // Table names share one namespace across the workbook and ignore case. Numbering starts at 2
    // here, unlike sheet titles, which start at 1.
    EXPECT_EQ(book.addStructuredTable("B", "sales", range("A1:B3")), "sales2");
    EXPECT_EQ(book.addStructuredTable("Missing", "Sales", range("A1:B3")), std::nullopt);
}

TEST(Workbook, PreservationSummaryCountsWhatWasKept) {
    Workbook book;
    book.preserved.sourceFormat = SheetFormat::xlsm;
    // The part has no bytes, so it is its presence under this path that makes hasVBAProject true.
    // The relationships part below counts as an opaque part as well, which gives 2.
    book.preserved.parts.emplace("xl/vbaProject.bin", OpaquePart::bytes({}));
    book.preserved.parts.emplace("xl/_rels/workbook.xml.rels", OpaquePart::bytes({}));
    const PreservationSummary summary = book.preservationSummary();
    EXPECT_EQ(summary.sourceFormat, SheetFormat::xlsm);
    EXPECT_EQ(summary.opaquePartCount, 2);
    EXPECT_TRUE(summary.hasVBAProject);
    EXPECT_EQ(summary, PreservationSummary::of(book.preserved, book.sheets, false));

    Workbook other = book;
    EXPECT_EQ(other, book);
    // Kept parts take part in equality, so books with the same sheets still differ when one has
    // lost a part.
    other.preserved.parts.erase("xl/vbaProject.bin");
    EXPECT_NE(other, book);
}

TEST(Workbook, NamedStyles) {
    Workbook book;
    NamedStyle heading{"Heading", CellStyle::standard(), std::nullopt, false};
    book.setNamedStyle(heading);
    heading.hidden = true;
    // A style with a known name replaces the old one, so the list holds "Normal" and one
    // "Heading". Unlike sheet titles and table names, style names are looked up with regard to
    // case.
    book.setNamedStyle(heading);
    ASSERT_EQ(book.namedStyles.size(), 2u);
    EXPECT_TRUE(book.namedStyle("Heading")->hidden);
    EXPECT_FALSE(book.namedStyle("heading"));
}
