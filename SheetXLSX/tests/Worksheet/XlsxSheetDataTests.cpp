/*
 * Checks how cell values, formulas and row records become a worksheet's sheetData element. A value
 * is tested alone through cellValueXML, a whole sheet through write, which leaves text, strings,
 * styles and warnings in a Written, and the rows through a PieceBuffer that hands bytes to a sink.
 * The shared string table carries over from call to call, so an expected index depends on the
 * order in which texts were added. Most expectations are exact XML, so attribute order, row order
 * and empty elements count as much as the values.
 */
#include "WorksheetTestSupport.h"

#include "SheetXLSX/Worksheet/SheetData.h"

#include "RazadUved/Formulas/FormulaExpr.h"

#include "../Writing/WritingTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace sheetxlsx;
using namespace sheetxlsx::worksheettest;
using razad::CellValue;

namespace {

// Each value is rendered twice against one string table. Only the plain calls may add to it: "a&b"
// takes index 0 and the rich text index 1, so these two cases must keep their places at the head
// of the table.
TEST(XlsxSheetData, EveryValueCaseInPlainAndInlineMode) {
    struct Case {
        CellValue value;
        // Null where the cell carries no type attribute, as for numbers, dates, times and
        // durations.
        const char* type;
        // For a text this is its index in the shared strings, not the text itself.
        std::string plain;
        const char* inlineType;
        std::string inlineText;
    };
    // Dates, times and durations are day counts: 12:00 is 0.5 and 2 * 86400 seconds are 2. The
    // 1900 system counts a 29 February 1900 as day 60, so 28 February is 59 and 1 March is 61.
    const Case cases[] = {
        {CellValue::text("a&b"), "s", "0", "str", "a&amp;b"},
        {CellValue::richText({{"ri", std::nullopt, std::nullopt}, {"ch", std::nullopt, std::nullopt}}), "s", "1", "str",
         "rich"},
        {CellValue::integer(-5), nullptr, "-5", nullptr, "-5"},
        {CellValue::number(*razad::Decimal::parse("12345678901234.25")), nullptr, "12345678901234.25", nullptr,
         "12345678901234.25"},
        {CellValue::boolean(true), "b", "1", "b", "1"},
        {CellValue::boolean(false), "b", "0", "b", "0"},
        {CellValue::date(razad::CivilDate{1900, 2, 28}), nullptr, "59", nullptr, "59"},
        {CellValue::date(razad::CivilDate{1900, 3, 1}), nullptr, "61", nullptr, "61"},
        {CellValue::time({0, 0, 0, 0}), nullptr, "0.0", nullptr, "0.0"},
        {CellValue::time({12, 0, 0, 0}), nullptr, "0.5", nullptr, "0.5"},
        {CellValue::duration(razad::Duration::fromSeconds(2 * 86400)), nullptr, "2", nullptr, "2"},
        {CellValue::error("#DIV/0!"), "e", "#DIV/0!", "e", "#DIV/0!"},
    };
    SharedStringTable strings;
    const auto epoch = razad::DateEpoch::system1900();
    for (const auto& c : cases) {
        const auto plain = WorkbookWriter::cellValueXML(c.value, epoch, strings, false, std::nullopt);
        const auto inlined = WorkbookWriter::cellValueXML(c.value, epoch, strings, true, std::nullopt);
        // A null type is turned into "" first, because a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(plain.type ? std::string(plain.type) : "", c.type ? std::string(c.type) : "") << c.plain;
        EXPECT_EQ(plain.content, c.plain);
        EXPECT_EQ(inlined.type ? std::string(inlined.type) : "", c.inlineType ? std::string(c.inlineType) : "");
        EXPECT_EQ(inlined.content, c.inlineText);
    }
    // A formula without a cached value has no result to write, which hasValue reports.
    const auto formula = WorkbookWriter::cellValueXML(CellValue::formula("1+1", razad::SheetFormat::xlsx), epoch,
                                                      strings, false, std::nullopt);
    EXPECT_FALSE(formula.hasValue);
    // Two entries after all the calls show that inline mode and the formula added nothing to the
    // table.
    EXPECT_EQ(strings.size(), 2u);
}

// Numbers are written in a form every reader takes, with their exact digits;
// texts with the escapes that bring control characters and literal escapes back.
TEST(XlsxSheetData, NumbersAcrossTheDoubleRangeAndEscapedTexts) {
    // The first underscore of a literal "_x0041_" is itself escaped, giving "_x005F_x0041_";
    // unescaped, a reader would decode it as "A". Tab and line feed pass unchanged. The source
    // literal is split after \x01 because the following "b" would otherwise be read as another hex
    // digit.
    const std::pair<CellValue, std::string> cases[] = {
        {CellValue::fromDouble(1e300), "1E+300"},
        {CellValue::fromDouble(-5e-324), "-5E-324"},
        {CellValue::fromDouble(1e-300), "1E-300"},
        {CellValue::fromDouble(0.1), "0.1"},
        {CellValue::number(*razad::Decimal::parse("1e20")), "100000000000000000000"},
        {CellValue::text("a\x01" "b\tc_x0041_"), "a_x0001_b\tc_x005F_x0041_"},
        {CellValue::text("\x1f\n"), "_x001F_\n"},
    };
    SharedStringTable strings;
    const auto epoch = razad::DateEpoch::system1900();
    for (const auto& [value, text] : cases) {
        const auto inlined = WorkbookWriter::cellValueXML(value, epoch, strings, true, std::nullopt);
        EXPECT_EQ(inlined.content, text);
        // None of these conversions counts as a loss, not even those at the ends of the double
        // range.
        EXPECT_EQ(inlined.loss, std::nullopt);
    }
}

// What the format cannot hold is written in a form it can, with a warning
// that names the cell; the rest of the sheet is unaffected.
TEST(XlsxSheetData, ValuesTheFormatCannotHoldAreWarnedAbout) {
    razad::Sheet sheet("W");
    // The length is 32,766 + 2 + 4 = 32,772 units, the count the warning gives. The limit of
    // 32,767 falls between the two units of the emoji, so the cut has to step back to 32,766.
    const std::string longText = std::string(32'766, 'x') + "\xF0\x9F\x98\x80" + "tail";  // the emoji takes two units
    sheet.setValue(CellValue::text(longText), "A1");
    sheet.setValue(CellValue::error("#SPILL!"), "A2");
    sheet.setValue(CellValue::date(razad::CivilDate{1899, 12, 1}), "A3");
    // A cached error the format lacks stays beside its formula as inline text (t="str"), whereas
    // the same kind of error as a cell's own value, in A2, goes to the shared strings.
    sheet.setValue(CellValue::formula("1/0", razad::SheetFormat::xlsx, CellValue::error("#CALC!")), "A4");
    // The first day the format can number: it is written as serial 1 and gives no warning, unlike
    // A3 one month earlier.
    sheet.setValue(CellValue::date(razad::CivilDate{1900, 1, 1}), "A5");
    sheet.setValue(CellValue::error("#GETTING_DATA"), "A6");
    // Exactly at the limit, so it must be neither cut nor warned about.
    sheet.setValue(CellValue::text(std::string(32'767, 'y')), "A7");
    // The limit counts across the runs: the first keeps all its 20,000 characters and leaves
    // 32,767 - 20,000 = 12,767 for the second.
    sheet.setValue(CellValue::richText({{std::string(20'000, 'a'), std::nullopt, std::nullopt},
                                        {std::string(20'000, 'b'), razad::Font::standard(), std::nullopt}}),
                   "A8");
    Written w;
    write(w, sheet);
    const auto messages = w.messages();
    // The five come from A1, A2, A3, A4 and A8, in row order. The assertion stops the test here on
    // a lower count, since the lines below index into the list.
    ASSERT_EQ(messages.size(), 5u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0], "text of 32772 characters is cut to the 32767 characters a cell holds in this format");
    EXPECT_EQ(messages[1],
              "the error #SPILL! is written as text: this format holds only the errors #NULL!, #DIV/0!, #VALUE!, "
              "#REF!, #NAME?, #NUM!, #N/A and #GETTING_DATA");
    EXPECT_EQ(messages[2],
              "the date 1899-12-01 lies before 1900-01-01, where this format's date numbers begin; it is written as "
              "ISO 8601 date text, which not every spreadsheet application reads as a date");
    EXPECT_TRUE(messages[3].starts_with("the error #CALC! is written as text")) << messages[3];
    EXPECT_EQ(messages[4], "text of 40000 characters is cut to the 32767 characters a cell holds in this format");
    const auto& warnings = w.warnings.warnings();
    EXPECT_EQ(warnings[0].kind, WarningSink::Kind::truncated);
    // A location is row, then column, so {1, 1} is A1 and {3, 1} below is A3.
    EXPECT_EQ(warnings[0].location, (razad::CellRef{1, 1}));
    EXPECT_EQ(warnings[2].location, (razad::CellRef{3, 1}));
    EXPECT_EQ(warnings[2].sheet, "W");
    const auto data = element(w.text, "sheetData");
    EXPECT_NE(data.find("<c r=\"A3\" s=\"1\" t=\"d\"><v>1899-12-01</v></c>"), std::string::npos) << data.substr(0, 400);
    EXPECT_NE(data.find("<c r=\"A4\" t=\"str\"><f>1/0</f><v>#CALC!</v></c>"), std::string::npos);
    EXPECT_NE(data.find("<c r=\"A5\" s=\"1\"><v>1</v></c>"), std::string::npos);
    EXPECT_NE(data.find("<c r=\"A6\" t=\"e\"><v>#GETTING_DATA</v></c>"), std::string::npos);
    // The cut text ends before the character that would cross the limit.
    const std::string strings = w.strings.xml(w.styles);
    EXPECT_NE(strings.find("<si><t>" + std::string(32'766, 'x') + "</t></si>"), std::string::npos);
    EXPECT_NE(strings.find("<si><t>#SPILL!</t></si>"), std::string::npos);
    EXPECT_NE(strings.find("<r><rPr>"), std::string::npos);
    EXPECT_NE(strings.find(std::string(12'767, 'b') + "</t></r></si>"), std::string::npos);
    // Together with the line above this pins the cut exactly: 12,767 characters of the second run
    // are there and not one more.
    EXPECT_EQ(strings.find(std::string(12'768, 'b')), std::string::npos);
}

// One sheet brings together the cases where a cell or row is written without an ordinary value,
// and the whole element is compared, so a stray or missing empty element shows up too.
TEST(XlsxSheetData, FormulasArraysMetadataAndRowRecords) {
    razad::Sheet sheet("F");
    sheet.setValue(CellValue::formula("SUM(A1:A3)", razad::SheetFormat::xlsx, CellValue::text("x")), "A1");
    sheet.setValue(CellValue::formula("ROW(C1:C3)", razad::SheetFormat::xlsx), "C1");
    // The key is row, then column: {1, 3} is C1, the cell that already holds the formula. The
    // entry turns its plain f element into one with t="array" and the range as ref.
    sheet.modifyPrimaryTable([](razad::Table& t) { t.arrayFormulas[{1, 3}] = *razad::CellRange::fromA1("C1:C3"); });
    // This formula text cannot be translated from the ods dialect, so A2 keeps only its cached 4,
    // with a warning.
    sheet.setValue(
        CellValue::formula(razad::FormulaExpr::unparsed("[.A1]**", razad::SheetFormat::ods), CellValue::integer(4)),
        "A2");
    // The formula is dropped and there is no cached value to take its place, so A4 is left as an
    // empty cell element.
    sheet.setValue(CellValue::formula("STOCK(\"MSFT\",0)", razad::SheetFormat::xlsx), "A4");
    // Row 9 has no cells but still needs its element, or its hidden state would be lost. It is set
    // before row 2 here and must come out after it.
    sheet.modifyRowDimension(9, [](razad::RowDimension& d) { d.hidden = true; });
    sheet.modifyRowDimension(2, [](razad::RowDimension& d) { d.height = 20; });
    Options options;
    options.cellMetadata[{1, 3}] = {"1", std::nullopt};
    // B5 has metadata and no value; the cell is written all the same to carry vm="2". The first
    // member of the pair becomes cm, the second vm.
    options.cellMetadata[{5, 2}] = {std::nullopt, "2"};
    Written w;
    write(w, sheet, options);
    const auto data = element(w.text, "sheetData");
    EXPECT_EQ(data,
              "<sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><f>SUM(A1:A3)</f><v>x</v></c>"
              "<c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C3\">ROW(C1:C3)</f></c></row>"
              "<row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"A2\"><v>4</v></c></row>"
              "<row r=\"4\"><c r=\"A4\"/></row><row r=\"5\"><c r=\"B5\" vm=\"2\"/></row>"
              "<row r=\"9\" hidden=\"1\"></row></sheetData>");
    const auto messages = w.messages();
    // Only the first and last messages are pinned, so further ones between them do not fail the
    // test.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "formula in ods dialect could not be translated; cached value written");
    EXPECT_EQ(messages.back(),
              "STOCK fetches live data and Excel has no such function; the cached value is written, the way Numbers "
              "itself exports it");
    EXPECT_EQ(w.warnings.warnings()[0].location, (razad::CellRef{2, 1}));
    EXPECT_EQ(writingtest::xmlProblem(w.text), std::nullopt) << w.text;
}

// A cached text is written inline beside its formula and needs no table. When the formula cannot
// be written, as with the ods one, its cached text becomes the cell's own value and does need it.
TEST(XlsxSheetData, TheSharedStringsAreNeededOnlyForTextWrittenAsText) {
    razad::Sheet cachedText("A");
    cachedText.setValue(CellValue::formula("\"a\"&\"b\"", razad::SheetFormat::xlsx, CellValue::text("ab")), "A1");
    cachedText.setValue(CellValue::integer(1), "A2");
    EXPECT_FALSE(WorkbookWriter::sheetUsesSharedStrings(cachedText));
    razad::Sheet odsText("B");
    odsText.setValue(
        CellValue::formula(razad::FormulaExpr::unparsed("[.A1]**", razad::SheetFormat::ods), CellValue::text("t")),
        "A1");
    EXPECT_TRUE(WorkbookWriter::sheetUsesSharedStrings(odsText));
    razad::Sheet text("C");
    text.setValue(CellValue::text("t"), "B9");
    EXPECT_TRUE(WorkbookWriter::sheetUsesSharedStrings(text));
}

// 3,000 rows of 4 cells are 12,000 cells at more than 20 bytes each, over 240,000 bytes in all, so
// the rows cannot fit in one piece of 64 KiB.
razad::Sheet bigSheet() {
    razad::Sheet sheet("Big");
    for (std::int64_t row = 1; row <= 3000; ++row) {
        for (std::int64_t column = 1; column <= 4; ++column)
            sheet.setValue(CellValue::integer(row * column), row, column);
    }
    return sheet;
}

TEST(XlsxSheetData, RowsGoOutInPiecesOfAtLeast64KiBAndAFailingSinkStopsAtOnce) {
    const auto sheet = bigSheet();
    Written w;
    write(w, sheet);
    // The size of each piece in the order the sink received it.
    std::vector<std::size_t> runs;
    std::string joined;
    {
        PieceBuffer pieces([&](razad::ByteView bytes) {
            runs.push_back(bytes.size());
            joined.append(bytes.begin(), bytes.end());
        });
        w.part.write(pieces);
        // Hands over the rest that never reached the threshold; without it the end of the part
        // would be missing from joined.
        pieces.flush();
    }
    ASSERT_GE(runs.size(), 2u);
    // The last piece is left out because it is whatever flush found, of any size. The assertion
    // above ensures that at least one piece is checked.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_GE(runs[i], PieceBuffer::threshold);
    EXPECT_EQ(joined, w.text);

    int calls = 0;
    PieceBuffer failing([&](razad::ByteView) {
        ++calls;
        throw std::runtime_error("disk full");
    });
    EXPECT_THROW(w.part.write(failing), std::runtime_error);
    // The exception passes through write at the first piece, and nothing more is offered to the
    // sink after it.
    EXPECT_EQ(calls, 1);
}

TEST(XlsxSheetData, ASinkFailingAfterTheHeadStopsBeforeTheRows) {
    razad::Sheet sheet("S");
    sheet.setValue(CellValue::integer(1), "A1");
    Written w;
    write(w, sheet);
    std::string seen;
    PieceBuffer pieces([&](razad::ByteView bytes) {
        // The bytes are recorded before the throw, so seen also holds the piece that failed.
        seen.append(bytes.begin(), bytes.end());
        throw std::runtime_error("gone");
    });
    // A copy is padded, leaving the original part as it was. With the head above the threshold,
    // the sink is called, and throws, before a row has been produced.
    auto headOnly = w.part;
    headOnly.head.resize(PieceBuffer::threshold + 10, ' ');  // the head alone fills a piece
    EXPECT_THROW(headOnly.write(pieces), std::runtime_error);
    EXPECT_EQ(seen.find("<sheetData>"), std::string::npos);
}

// The cells form a full block, B2 to F40, with row records inside it (20), before it (1) and after
// it (50), the places where a shortcut for dense rows could drop or misplace a record.
TEST(XlsxSheetData, TheDensePathWritesWhatTheGeneralPathWrites) {
    razad::Sheet sheet("Dense");
    for (std::int64_t row = 2; row <= 40; ++row) {
        for (std::int64_t column = 2; column <= 6; ++column) {
            // Every third row holds texts, so both paths also have to give out shared string
            // indexes in the same order.
            sheet.setValue(
                row % 3 == 0 ? CellValue::text("t" + std::to_string(column)) : CellValue::integer(row * column), row,
                column);
        }
    }
    sheet.modifyRowDimension(1, [](razad::RowDimension& d) { d.hidden = true; });
    sheet.modifyRowDimension(20, [](razad::RowDimension& d) { d.height = 30; });
    sheet.modifyRowDimension(50, [](razad::RowDimension& d) { d.outlineLevel = 1; });
    // Each run gets its own styles, strings and warnings; with shared ones the second would start
    // from tables the first had already filled.
    auto render = [&](WorkbookWriter::SheetDataPath path) {
        StyleRegistry styles;
        SharedStringTable strings;
        WarningSink warnings;
        std::string text;
        PieceBuffer pieces([&](razad::ByteView bytes) { text.append(bytes.begin(), bytes.end()); });
        WorkbookWriter::writeSheetData(pieces, sheet.primaryTable(), styles, {}, warnings, sheet.name,
                                       razad::DateEpoch::system1900(), strings, {}, path);
        // The text is complete only after the flush, as the buffer may still hold its tail.
        pieces.flush();
        return text;
    };
    const auto dense = render(WorkbookWriter::SheetDataPath::automatic);
    EXPECT_EQ(dense, render(WorkbookWriter::SheetDataPath::general));
    // Equality alone would also hold if both paths lost the records outside the block, so the
    // first and last rows are checked by their text.
    EXPECT_TRUE(dense.starts_with("<sheetData><row r=\"1\" hidden=\"1\"></row><row r=\"2\">")) << dense.substr(0, 80);
    EXPECT_TRUE(dense.ends_with("<row r=\"50\" outlineLevel=\"1\"></row></sheetData>"));
}

}  // namespace
