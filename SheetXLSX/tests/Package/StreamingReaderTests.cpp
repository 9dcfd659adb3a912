/*
 * Drives XLSXStreamingReader over small packages built in memory and one corpus file, checking row
 * numbers, values, styles, sheet and table lookup, and errors. readerOf packs a map of parts and
 * opens it; rowsOf reads a sheet by callback and again by pull walk, so a test that reads through
 * it also compares the two. errorOf turns a throw into a value that can be compared whole.
 */
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/tests/Package/PackageTestSupport.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellValue;
using razad::SheetError;
using razad::StreamedRow;
using razad::StreamingReadOptions;

namespace {

std::shared_ptr<XLSXStreamingReader> readerOf(std::map<std::string, std::string> parts) {
    return XLSXStreamingReader::open(packageOf(parts), {});
}

// Returns the callback's rows. A difference from the pull walk is recorded without ending the
// test, so the caller's own checks still run.
std::vector<StreamedRow> rowsOf(const XLSXStreamingReader& reader, const std::string& sheet,
                                StreamingReadOptions options = {}) {
    std::vector<StreamedRow> rows;
    reader.forEachRow(sheet, 0, options, [&](const StreamedRow& row) { rows.push_back(row); });
    // The pull walk gives the same rows.
    std::vector<StreamedRow> pulled;
    const auto walk = reader.rowWalk(sheet, 0, options);
    while (auto row = walk->next()) pulled.push_back(std::move(*row));
    EXPECT_EQ(rows, pulled);
    return rows;
}

std::vector<std::int64_t> indices(const std::vector<StreamedRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(row.index);
    return out;
}

}  // namespace

TEST(StreamingReader, RowNumbersPositionsAndEmptyRows) {
    // The markup breaks off after sheetData, and the rows must still come out without an error.
    const auto reader = readerOf(minimalParts(
        "<c r=\"A1\"><v>0</v></c><sheetData><c><v>9</v></c><row><c><v>1</v></c></row><row r=\"4\"><c><v>4</v></c></row>"
        "<row r=\"abc\"><c><v>5</v></c></row><row r=\"5\"><c r=\"C7\"><v>7</v></c><c><v>8</v></c></row>"
        "<row r=\"8\"><c s=\"0\"/></row><row r=\"9\"/><row r=\"10\"><c><v>10</v></c></row></sheetData>"
        "<mergeCells><bad"));
    const auto rows = rowsOf(*reader, "Sheet1");
    // A row with no number, or an unreadable one such as abc, takes the number after the previous
    // row: 1, then 4, then 5. The row marked 5 comes out as 7 because its first cell says C7.
    EXPECT_EQ(indices(rows), (std::vector<std::int64_t>{1, 4, 5, 7, 10}));
    ASSERT_EQ(rows[3].cells.size(), 2u);
    // A cell without a reference follows the one before it: after C7 comes row 7, column 4.
    EXPECT_EQ(rows[3].cells[1].ref, (razad::CellRef{7, 4}));
    EXPECT_EQ(rows[0].cells.size(), 1u);  // the cell before the first row is never delivered

    StreamingReadOptions all;
    // Row 8 has one cell without a value and row 9 has no cells; both count as empty and show up
    // only with this option.
    all.includesEmptyRows = true;
    EXPECT_EQ(indices(rowsOf(*reader, "Sheet1", all)), (std::vector<std::int64_t>{1, 4, 5, 7, 8, 9, 10}));
}

TEST(StreamingReader, ValuesStylesFormulasAndInlineStrings) {
    auto parts = minimalParts(
        "<sheetData><row r=\"1\"><c t=\"s\"><v>1</v></c><c s=\"1\"><v>45000</v></c><c s=\"9\"><v>2</v></c>"
        "<c t=\"inlineStr\"><is><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r><rPh><t>x</t></rPh></is></c>"
        "<c t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A2:A3\" si=\"0\">B2*2</f><v>4</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row></sheetData>");
    parts["xl/sharedStrings.xml"] = "<sst><si><t>zero</t></si><si><t>one</t></si></sst>";
    parts["xl/styles.xml"] =
        "<styleSheet><fonts><font/><font><b/></font></fonts><cellXfs><xf/><xf numFmtId=\"14\" fontId=\"1\"/></cellXfs>"
        "</styleSheet>";
    const auto reader = readerOf(parts);
    StreamingReadOptions styled;
    styled.includesStyles = true;
    const auto rows = rowsOf(*reader, "Sheet1", styled);
    ASSERT_EQ(rows.size(), 3u);
    const auto& cells = rows[0].cells;
    EXPECT_EQ(cells[0].value, CellValue::text("one"));
    // Style 1 carries number format 14, a built-in date format, so 45000 reads as a date; its
    // fontId 1 picks the bold font.
    EXPECT_EQ(cells[1].value->kind(), CellValue::Kind::date);
    EXPECT_TRUE(cells[1].style->font.bold);
    EXPECT_EQ(cells[2].style, razad::CellStyle());  // past the format count
    ASSERT_NE(cells[3].value->runs(), nullptr);
    // The bold run keeps this cell as rich text, and the phonetic text x adds no run. The next
    // cell has two runs without formatting, so it collapses to the plain text ab.
    EXPECT_EQ(cells[3].value->runs()->size(), 2u);
    EXPECT_EQ(cells[4].value, CellValue::text("ab"));
    EXPECT_EQ(razad::formulaText(*rows[1].cells[0].value->formulaExpr(), razad::SheetFormat::xlsx), "B2*2");
    EXPECT_EQ(rows[2].cells[0].value, CellValue::integer(6));  // a follower gives its cached value

    // Unless styles are asked for, the style is nullopt, which is distinct from the default
    // CellStyle given above for the out-of-range index 9.
    EXPECT_EQ(rowsOf(*reader, "Sheet1")[0].cells[1].style, std::nullopt);
    StreamingReadOptions cached;
    cached.formulaCells = razad::FormulaCellReading::cachedValues;
    // In this mode A2, which holds the shared formula itself, gives its stored 4 instead of the
    // expression B2*2.
    EXPECT_EQ(rowsOf(*reader, "Sheet1", cached)[1].cells[0].value, CellValue::integer(4));

    std::vector<std::vector<std::optional<CellValue>>> dense;
    razad::StreamingReader streaming{reader, razad::SheetFormat::xlsx};
    // Row 1 has five cells, but its dense form has three values, the width passed here.
    streaming.forEachRowValues("Sheet1", 0, 3, {}, [&](const auto& values) { dense.push_back(values); });
    ASSERT_EQ(dense.size(), 3u);
    EXPECT_EQ(dense[0].size(), 3u);
}

TEST(StreamingReader, SheetsTablesAndHandlerErrors) {
    auto parts = minimalParts("<sheetData><row><c><v>1</v></c></row><row><c><v>2</v></c></row>"
                              "<row><c><v>3</v></c></row><row><c><v>4</v></c></row></sheetData>");
    // Lost points at rId7, for which this test adds no relationship. It is left out of sheetNames,
    // and asking for it by name fails as for an unknown sheet.
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/><sheet name=\"Lost\" r:id=\"rId7\"/>"
        "</sheets></workbook>";
    const auto reader = readerOf(parts);
    EXPECT_EQ(reader->sheetNames(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(errorOf([&] { rowsOf(*reader, "Lost"); }), SheetError::invalidWorkbook("no sheet named Lost"));
    // The table number is checked when the walk is made, before any next call; a negative number
    // gets the same message as one past the end.
    EXPECT_EQ(errorOf([&] { reader->rowWalk("Sheet1", 1, {}); }),
              SheetError::invalidWorkbook("sheet Sheet1 has one table; table 1 does not exist"));
    EXPECT_EQ(errorOf([&] { reader->rowWalk("Sheet1", -1, {}); }),
              SheetError::invalidWorkbook("sheet Sheet1 has one table; table -1 does not exist"));

    int calls = 0;
    // A type unrelated to SheetError shows that a handler's exception reaches the caller unchanged
    // and ends the reading: the sheet has four rows, but the count stays at 3.
    struct Refusal {};
    EXPECT_THROW(reader->forEachRow("Sheet1", 0, {},
                                    [&](const StreamedRow&) {
                                        if (++calls == 3) throw Refusal{};
                                    }),
                 Refusal);
    EXPECT_EQ(calls, 3);
}

TEST(StreamingReader, ChartSheetsOpenAndHaveNoRows) {
    const auto reader = XLSXStreamingReader::open(corpusPath("lxw_chartsheet.xlsx"), {});
    EXPECT_EQ(reader->sheetNames(), (std::vector<std::string>{"Numbers", "Chart"}));
    // A chart sheet is listed by name and reads as zero rows, not as an error.
    EXPECT_TRUE(rowsOf(*reader, "Chart").empty());
    EXPECT_EQ(rowsOf(*reader, "Numbers").size(), 4u);

    auto parts = minimalParts();
    // With no workbook relationships no sheet leads to a part, and open itself throws instead of
    // returning a reader without sheets.
    parts.erase("xl/_rels/workbook.xml.rels");
    EXPECT_EQ(errorOf([&] { readerOf(parts); }), SheetError::invalidWorkbook("workbook has no sheets"));
    parts = minimalParts();
    parts.erase("xl/workbook.xml");
    EXPECT_EQ(errorOf([&] { readerOf(parts); }), SheetError::malformedPart("xl/workbook.xml", "workbook part missing"));
}
