/*
 * Checks what inspectPackage reports about a workbook package without testing cell values. Two
 * helpers set the counting option and pass an opened archive to it: one takes package bytes built
 * in memory, the other a named corpus file. The tests compare the declared range, taken from a
 * sheet's dimension element, with the counts that exist only when cell counting is requested. They
 * also cover chart sheets, sheets whose part can't be reached, and workbooks stored under another
 * path.
 */
#include "SheetXLSX/Package/Inspection.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellRange;
using razad::InspectOptions;
using razad::SheetFormat;

namespace {

razad::WorkbookSummary inspect(const razad::Bytes& package, bool counts, SheetFormat format = SheetFormat::xlsx) {
    InspectOptions options;
    options.countsCells = counts;
    return inspectPackage(razad::ZipArchive::open(package), format, options);
}

razad::WorkbookSummary inspectCorpus(const char* file, bool counts) {
    InspectOptions options;
    options.countsCells = counts;
    return inspectPackage(openCorpus(file), SheetFormat::xlsx, options);
}

}  // namespace

TEST(Inspection, LibxlsxwriterDeclaredRangesAndExactCounts) {
    const auto summary = inspectCorpus("lxw_basic.xlsx", true);
    // Stops the test here on a wrong size, since the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(summary.sheets.size(), 3u);
    EXPECT_EQ(summary.sheets[0].name, "Values");
    EXPECT_EQ(summary.sheets[0].declaredRange, CellRange::fromA1("A1:C14"));
    // The declared count is the area of the range, 3 columns by 14 rows, so it can exceed the 33
    // cells counted in the sheet.
    EXPECT_EQ(summary.sheets[0].declaredCellCount, 42);
    EXPECT_EQ(summary.sheets[0].countedCellCount, 33);
    EXPECT_EQ(summary.sheets[0].rowCount, 11);
    EXPECT_EQ(summary.sheets[2].declaredRange, CellRange::fromA1("A1"));
    EXPECT_EQ(summary.sheets[2].declaredCellCount, 1);
    EXPECT_EQ(summary.producer->application, "Microsoft Excel");
    EXPECT_EQ(summary.partCount, 13);

    // With counting off, both counts are nullopt rather than zero, while the declared figures
    // remain available.
    const auto quick = inspectCorpus("lxw_basic.xlsx", false);
    EXPECT_EQ(quick.sheets[0].countedCellCount, std::nullopt);
    EXPECT_EQ(quick.sheets[0].rowCount, std::nullopt);
    EXPECT_EQ(quick.sheets[0].declaredCellCount, 42);
}

TEST(Inspection, ChartSheetsAndMissingRelationships) {
    const auto charts = inspectCorpus("lxw_chartsheet.xlsx", true);
    ASSERT_EQ(charts.sheets.size(), 2u);
    EXPECT_TRUE(charts.sheets[0].isGrid);
    EXPECT_FALSE(charts.sheets[1].isGrid);
    EXPECT_TRUE(charts.sheets[1].partBytes.has_value());
    // A chart sheet has no grid, so its count stays empty even though counting was requested.
    EXPECT_EQ(charts.sheets[1].countedCellCount, std::nullopt);
    EXPECT_EQ(charts.sheets[1].tableCount, 1);

    // Row one holds two cells, the next row none and the last five, giving 7 cells in 3 rows. Rows
    // and cells without a reference still count.
    auto parts = minimalParts("<sheetData><row r=\"1\"><c r=\"A1\"/><c r=\"B1\"></c></row><row/>"
                              "<row r=\"3\"><c><v>1</v></c><c/><c/><c/><c/></row></sheetData><c/><row/>");
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/><sheet name=\"Lost\" r:id=\"rId9\"/>"
        "</sheets></workbook>";
    const auto summary = inspect(packageOf(parts), true);
    ASSERT_EQ(summary.sheets.size(), 2u);
    EXPECT_EQ(summary.sheets[0].declaredRange, std::nullopt);  // no dimension: the scan stops at sheetData
    EXPECT_EQ(summary.sheets[0].countedCellCount, 7);           // nothing after the sheet data counts
    EXPECT_EQ(summary.sheets[0].rowCount, 3);
    // A sheet whose part can't be resolved stays in the list as a grid, but has no size.
    EXPECT_TRUE(summary.sheets[1].isGrid);
    EXPECT_EQ(summary.sheets[1].partBytes, std::nullopt);
    EXPECT_EQ(summary.producer->application, std::nullopt);
    EXPECT_EQ(summary.producer->format, SheetFormat::xlsx);

    // Zero here means the sheet was scanned and found empty, unlike nullopt.
    const auto empty = inspect(packageOf(minimalParts()), true);
    EXPECT_EQ(empty.sheets[0].countedCellCount, 0);
    EXPECT_EQ(empty.sheets[0].rowCount, 0);
}

TEST(Inspection, MissingWorkbookPartAndOtherPaths) {
    auto parts = minimalParts();
    parts.erase("xl/workbook.xml");
    try {
        inspect(packageOf(parts), false);
        // Without this, an inspection that returned normally would skip the catch and go
        // unnoticed.
        FAIL() << "expected an error";
    } catch (const razad::SheetError& e) {
        EXPECT_EQ(e, razad::SheetError::malformedPart("xl/workbook.xml", "workbook part missing"));
    }
    // A workbook elsewhere is found through the package relationships.
    auto moved = minimalParts("<dimension ref=\"B2:C3\"/>");
    moved["book/main.xml"] = moved["xl/workbook.xml"];
    moved["book/_rels/main.xml.rels"] = moved["xl/_rels/workbook.xml.rels"];
    moved["book/worksheets/sheet1.xml"] = moved["xl/worksheets/sheet1.xml"];
    moved["_rels/.rels"] = "<Relationships><Relationship Id=\"rId1\" Type=\"" + officeRelationships +
                           "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
    // Removing the usual path leaves the package relationship as the way to the workbook.
    moved.erase("xl/workbook.xml");
    const auto summary = inspect(packageOf(moved), false, SheetFormat::xlsm);
    EXPECT_EQ(summary.format, SheetFormat::xlsm);
    EXPECT_EQ(summary.sheets[0].declaredCellCount, 4);
}
