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

TEST(XlsxSheetData, EveryValueCaseInPlainAndInlineMode) {
    struct Case {
        CellValue value;
        const char* type;
        std::string plain;
        const char* inlineType;
        std::string inlineText;
    };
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
        EXPECT_EQ(plain.type ? std::string(plain.type) : "", c.type ? std::string(c.type) : "") << c.plain;
        EXPECT_EQ(plain.content, c.plain);
        EXPECT_EQ(inlined.type ? std::string(inlined.type) : "", c.inlineType ? std::string(c.inlineType) : "");
        EXPECT_EQ(inlined.content, c.inlineText);
    }
    const auto formula = WorkbookWriter::cellValueXML(CellValue::formula("1+1", razad::SheetFormat::xlsx), epoch,
                                                      strings, false, std::nullopt);
    EXPECT_FALSE(formula.hasValue);
    EXPECT_EQ(strings.size(), 2u);
}

TEST(XlsxSheetData, FormulasArraysMetadataAndRowRecords) {
    razad::Sheet sheet("F");
    sheet.setValue(CellValue::formula("SUM(A1:A3)", razad::SheetFormat::xlsx, CellValue::text("x")), "A1");
    sheet.setValue(CellValue::formula("ROW(C1:C3)", razad::SheetFormat::xlsx), "C1");
    sheet.modifyPrimaryTable([](razad::Table& t) { t.arrayFormulas[{1, 3}] = *razad::CellRange::fromA1("C1:C3"); });
    sheet.setValue(
        CellValue::formula(razad::FormulaExpr::unparsed("[.A1]**", razad::SheetFormat::ods), CellValue::integer(4)),
        "A2");
    sheet.setValue(CellValue::formula("STOCK(\"MSFT\",0)", razad::SheetFormat::xlsx), "A4");
    sheet.modifyRowDimension(9, [](razad::RowDimension& d) { d.hidden = true; });
    sheet.modifyRowDimension(2, [](razad::RowDimension& d) { d.height = 20; });
    Options options;
    options.cellMetadata[{1, 3}] = {"1", std::nullopt};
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
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "formula in ods dialect could not be translated; cached value written");
    EXPECT_EQ(messages.back(),
              "STOCK fetches live data and Excel has no such function; the cached value is written, the way Numbers "
              "itself exports it");
    EXPECT_EQ(w.warnings.warnings()[0].location, (razad::CellRef{2, 1}));
    EXPECT_EQ(writingtest::xmlProblem(w.text), std::nullopt) << w.text;
}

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
    std::vector<std::size_t> runs;
    std::string joined;
    {
        PieceBuffer pieces([&](razad::ByteView bytes) {
            runs.push_back(bytes.size());
            joined.append(bytes.begin(), bytes.end());
        });
        w.part.write(pieces);
        pieces.flush();
    }
    ASSERT_GE(runs.size(), 2u);
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_GE(runs[i], PieceBuffer::threshold);
    EXPECT_EQ(joined, w.text);

    int calls = 0;
    PieceBuffer failing([&](razad::ByteView) {
        ++calls;
        throw std::runtime_error("disk full");
    });
    EXPECT_THROW(w.part.write(failing), std::runtime_error);
    EXPECT_EQ(calls, 1);
}

TEST(XlsxSheetData, ASinkFailingAfterTheHeadStopsBeforeTheRows) {
    razad::Sheet sheet("S");
    sheet.setValue(CellValue::integer(1), "A1");
    Written w;
    write(w, sheet);
    std::string seen;
    PieceBuffer pieces([&](razad::ByteView bytes) {
        seen.append(bytes.begin(), bytes.end());
        throw std::runtime_error("gone");
    });
    auto headOnly = w.part;
    headOnly.head.resize(PieceBuffer::threshold + 10, ' ');  // the head alone fills a piece
    EXPECT_THROW(headOnly.write(pieces), std::runtime_error);
    EXPECT_EQ(seen.find("<sheetData>"), std::string::npos);
}

TEST(XlsxSheetData, TheDensePathWritesWhatTheGeneralPathWrites) {
    razad::Sheet sheet("Dense");
    for (std::int64_t row = 2; row <= 40; ++row) {
        for (std::int64_t column = 2; column <= 6; ++column) {
            sheet.setValue(
                row % 3 == 0 ? CellValue::text("t" + std::to_string(column)) : CellValue::integer(row * column), row,
                column);
        }
    }
    sheet.modifyRowDimension(1, [](razad::RowDimension& d) { d.hidden = true; });
    sheet.modifyRowDimension(20, [](razad::RowDimension& d) { d.height = 30; });
    sheet.modifyRowDimension(50, [](razad::RowDimension& d) { d.outlineLevel = 1; });
    auto render = [&](WorkbookWriter::SheetDataPath path) {
        StyleRegistry styles;
        SharedStringTable strings;
        WarningSink warnings;
        std::string text;
        PieceBuffer pieces([&](razad::ByteView bytes) { text.append(bytes.begin(), bytes.end()); });
        WorkbookWriter::writeSheetData(pieces, sheet.primaryTable(), styles, {}, warnings, sheet.name,
                                       razad::DateEpoch::system1900(), strings, {}, path);
        pieces.flush();
        return text;
    };
    const auto dense = render(WorkbookWriter::SheetDataPath::automatic);
    EXPECT_EQ(dense, render(WorkbookWriter::SheetDataPath::general));
    EXPECT_TRUE(dense.starts_with("<sheetData><row r=\"1\" hidden=\"1\"></row><row r=\"2\">")) << dense.substr(0, 80);
    EXPECT_TRUE(dense.ends_with("<row r=\"50\" outlineLevel=\"1\"></row></sheetData>"));
}

}  // namespace
