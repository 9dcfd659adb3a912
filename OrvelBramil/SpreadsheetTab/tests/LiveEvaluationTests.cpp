/*
 * Checks which text a spreadsheet cell shows, from the bare formatting functions up to a whole
 * buffer. The first tests turn values straight into text; the later ones build a workbook in
 * memory, pass it as xlsx bytes to a buffer, or type cells into an empty one, and read the results
 * back by row and column, both counted from 1. Stored formula results are often wrong on purpose,
 * so the text shown tells whether it was computed or taken from the file. Edits, undo and sheet
 * changes act on the same buffer, so the order of steps within a test matters.
 */
#include "OrvelBramil/SpreadsheetTab/CellText.h"
#include "SheetTestSupport.h"

#include "RazadUved/Formulas/FormulaParser.h"
#include "RazadUved/Model/CivilDate.h"

#include <limits>

using namespace orvel;
using namespace orvel::test;

namespace {

// The text goes to the parser without the leading "=" that typed cells carry. Passing nullopt
// makes a formula with no stored result, which is a different case from a stored result that is
// wrong.
razad::CellValue formulaWithCache(const char* text, std::optional<razad::CellValue> cached) {
    return razad::CellValue::formula(razad::parseFormula(text, razad::SheetFormat::xlsx), std::move(cached));
}

TEST(LiveEvaluation, DisplayTextsOfValues) {
    // The parse result is dereferenced unchecked, so the text given here must be a valid decimal.
    const auto decimal = [](const char* text) { return razad::CellValue::number(*razad::Decimal::parse(text)); };
    // Decimals are cut to 15 significant digits, integer cells are not: the decimal
    // 123456789012345678 turns into 1.23456789012346E+17, while the longer integer
    // 1234567890123456789 keeps all 19 digits. A formula shows its stored result here, since no
    // sheet is at hand to compute A1+1.
    const std::pair<razad::CellValue, const char*> cases[] = {
        {razad::CellValue::integer(3), "3"},
        {razad::CellValue::integer(-12), "-12"},
        {decimal("2.5"), "2.5"},
        {decimal("3.0"), "3"},
        {decimal("1e15"), "1000000000000000"},
        {decimal("123456789012345678"), "1.23456789012346E+17"},
        {decimal("0.12345678901234567891"), "0.123456789012346"},
        {razad::CellValue::integer(1234567890123456789), "1234567890123456789"},
        {razad::CellValue::boolean(true), "TRUE"},
        {razad::CellValue::boolean(false), "FALSE"},
        {formulaWithCache("A1+1", razad::CellValue::integer(7)), "7"},
        {razad::CellValue::error("#DIV/0!"), "#DIV/0!"},
        {razad::CellValue::text("plain"), "plain"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(cellDisplayText(value), QString::fromUtf8(expected)) << expected;
    // The key is sheet index, row and column, in that order. The sheet index counts from 0, unlike
    // the other two.
    EXPECT_EQ(displayCacheKey(0, 3, 2), QStringLiteral("0:3:2"));
}

TEST(LiveEvaluation, NumbersReadAtFifteenSignificantDigits) {
    // Rounding to 15 digits hides binary noise: 0.1 + 0.2 is 0.30000000000000004 as a double and
    // reads 0.3. Whole numbers are written out up to 1e20 only if the rounding drops nothing but
    // zeros, so 1e15 is plain while 999999999999999.9, which rounds up to the same value, takes an
    // exponent. Negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {12 * 0.35, "4.2"},
        {0.1 + 0.2, "0.3"},
        {-2.0 / 3, "-0.666666666666667"},
        {320000 / 2.7, "118518.518518519"},
        {-0.0, "0"},
        {0.0001, "0.0001"},
        {1.5e-10, "0.00000000015"},
        {1e-25, "1E-25"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        {1e21, "1E+21"},
        // Past 2^53 the whole digits the rounding drops are not written as zeros.
        {9007199254740994.0, "9.00719925474099E+15"},
        {1152921504606846976.0, "1.15292150460685E+18"},
        {-1152921504606846976.0, "-1.15292150460685E+18"},
        {999999999999999.9, "1E+15"},
        {std::numeric_limits<double>::max(), "1.79769313486232E+308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(readableNumberText(value).toStdString(), expected);
}

class LiveEvaluationTest : public SheetBufferTest {};

TEST_F(LiveEvaluationTest, FiftyThousandStoredCellsEvaluateLiveAndOneMorePauses) {
    razad::Workbook workbook;
    // 250 rows of 200 columns make exactly 50,000 stored cells. The writes after the loops replace
    // cells already filled, so the count stays at the limit.
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        for (std::int64_t row = 1; row <= 250; ++row)
            for (std::int64_t column = 1; column <= 200; ++column)
                sheet.setValue(razad::CellValue::integer(row), row, column);
        sheet.setValue(razad::CellValue::integer(20), 1, 1);
        // The stored 99 disagrees with 20 * 2 = 40, so the text of B1 shows which source was used.
        sheet.setValue(formulaWithCache("A1*2", razad::CellValue::integer(99)), 1, 2);
        sheet.setValue(formulaWithCache("A1*3", std::nullopt), 1, 3);
        sheet.setValue(razad::CellValue::text("corner"), 250, 200);
    });
    auto buffer = makeBuffer();
    buffer->startUntitled(workbookBytes(workbook, SpreadsheetFormat::xlsx));
    EXPECT_TRUE(buffer->canLiveEvaluate());
    EXPECT_FALSE(buffer->evaluationNote());
    EXPECT_EQ(buffer->displayText(1, 2), QStringLiteral("40")) << "computed, not the stored 99";
    EXPECT_EQ(buffer->displayText(1, 3), QStringLiteral("60"));
    EXPECT_EQ(buffer->displayText(250, 200), QStringLiteral("corner"));

    // Column 201 lies outside the filled block, so this adds cell number 50,001. Overwriting a
    // filled cell would leave the count unchanged and formulas live.
    buffer->setCellText(1, 201, QStringLiteral("one cell more"));
    EXPECT_FALSE(buffer->canLiveEvaluate());
    EXPECT_EQ(buffer->evaluationNote(),
              QStringLiteral("Live formulas pause above 50000 cells; showing cached values."));
    EXPECT_EQ(buffer->displayText(1, 2), QStringLiteral("99")) << "the stored result";
    // With evaluation paused and nothing stored, the formula itself is the last resort, written
    // with its "=".
    EXPECT_EQ(buffer->displayText(1, 3), QStringLiteral("=A1*3")) << "no stored result: the formula's own text";
    EXPECT_EQ(buffer->displayText(1, 201), QStringLiteral("one cell more"));

    buffer->undo();
    EXPECT_TRUE(buffer->canLiveEvaluate()) << "shrinking below the limit resumes live formulas";
}

TEST_F(LiveEvaluationTest, TheLimitCountsStoredCellsSoOneFarCellKeepsFormulasLive) {
    // One write of six cells and the grid's last one: 1,048,576 × 16,384
    // cells as an area, seven as cells.
    auto buffer = makeBuffer();
    buffer->startUntitled(std::nullopt);
    // The values chain across the grid: C1 is 2 * 3 = 6, A2 is 2 + 3 + 6 = 11, the last cell is 2
    // + 100 = 102, and B2 reads that far cell to give 103.
    buffer->setCells({{1, 1, QStringLiteral("2")},
                      {1, 2, QStringLiteral("3")},
                      {1, 3, QStringLiteral("=A1*B1")},
                      {2, 1, QStringLiteral("=SUM(A1:C1)")},
                      {2, 2, QStringLiteral("=XFD1048576+1")},
                      {2, 3, QStringLiteral("x")},
                      {1048576, 16384, QStringLiteral("=A1+100")}});
    EXPECT_TRUE(buffer->canLiveEvaluate());
    EXPECT_FALSE(buffer->evaluationNote());
    EXPECT_EQ(buffer->displayText(1, 3), QStringLiteral("6"));
    EXPECT_EQ(buffer->displayText(2, 1), QStringLiteral("11"));
    EXPECT_EQ(buffer->displayText(1048576, 16384), QStringLiteral("102"));
    EXPECT_EQ(buffer->displayText(2, 2), QStringLiteral("103"));

    // The same from a file.
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        // 1+1 is stored with the result 7, so showing 2 proves the far cell is computed after
        // loading.
        sheet.setValue(formulaWithCache("1+1", razad::CellValue::integer(7)), 1048576, 16384);
        sheet.setValue(razad::CellValue::text("near"), 1, 1);
    });
    const QString path = pathOf(QStringLiteral("far.xlsx"));
    writeBytes(path, workbookBytes(workbook, SpreadsheetFormat::xlsx));
    auto opened = makeBuffer();
    openAndWait(*opened, path);
    ASSERT_FALSE(opened->loadError());
    EXPECT_TRUE(opened->canLiveEvaluate());
    EXPECT_EQ(opened->displayText(1048576, 16384), QStringLiteral("2"));
    EXPECT_EQ(opened->displayText(1, 1), QStringLiteral("near"));
    // Bounds are first row, first column, last row, last column, both ends included. This 2 by 2
    // corner has one filled cell, and the empty ones come back as empty strings instead of being
    // left out.
    EXPECT_EQ(opened->displayValues(std::nullopt, 1048575, 16383, 1048576, 16384),
              (std::vector<QStringList>{{QString(), QString()}, {QString(), QStringLiteral("2")}}));
}

TEST_F(LiveEvaluationTest, FormulasReadTypedValuesAndShowFifteenDigits) {
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        // 1 March 2024 has the serial number 45352, which the formulas in B1 and B2 work with.
        sheet.setValue(razad::CellValue::date(razad::CivilDate{2024, 3, 1}), 1, 1);
        sheet.setValue(razad::CellValue::text("5"), 2, 1);
        // Two blanks, a, two blanks, b and one blank make the 7 that LEN must return; trimming or
        // collapsing blanks on the way through the file would lower it.
        sheet.setValue(razad::CellValue::text("  a  b "), 3, 1);
        for (std::int64_t row = 2; row <= 5; ++row)
            sheet.setValue(razad::CellValue::number(*razad::Decimal::parse("24989.483275")), row, 3);
        // The stored error must give way to the computed 45353.
        sheet.setValue(formulaWithCache("A1+1", razad::CellValue::error("#VALUE!")), 1, 2);
        sheet.setValue(formulaWithCache("SUM(A1:A2)", std::nullopt), 2, 2);
        sheet.setValue(formulaWithCache("LEN(A3)", std::nullopt), 3, 2);
        sheet.setValue(formulaWithCache("320000/2.7", std::nullopt), 4, 2);
        sheet.setValue(formulaWithCache("SUM(C2:C5)", std::nullopt), 5, 2);
        sheet.setValue(formulaWithCache("A2&\"x\"", std::nullopt), 6, 2);
    });
    auto buffer = makeBuffer();
    buffer->startUntitled(workbookBytes(workbook, SpreadsheetFormat::xlsx));
    const struct {
        std::int64_t row;
        const char* shown;
    } cases[] = {
        {1, "45353"},               // a date is its serial number
        {2, "45352"},               // a text "5" is not summed
        {3, "7"},                   // padded text keeps its blanks
        {4, "118518.518518519"},    // 15 significant digits, not 118520
        {5, "99957.9331"},          // not 99958
        {6, "5x"},
    };
    // Each cell is read by both routes, single text and block of values, so the two cannot drift
    // apart unnoticed.
    for (const auto& c : cases) {
        EXPECT_EQ(buffer->displayText(c.row, 2), QString::fromUtf8(c.shown)) << "B" << c.row;
        EXPECT_EQ(buffer->displayValues(std::nullopt, c.row, 2, c.row, 2).front().front(), QString::fromUtf8(c.shown))
            << "what the agent reads of B" << c.row;
    }
    EXPECT_EQ(buffer->displayText(3, 1), QStringLiteral("  a  b "));
    // The number behind the cell keeps full double precision; only its text is rounded, so this
    // compares with the unrounded quotient.
    EXPECT_EQ(buffer->shownNumber(4, 2), 320000 / 2.7);
    EXPECT_EQ(buffer->shownNumber(2, 3), 24989.483275);
    EXPECT_FALSE(buffer->shownNumber(1, 1)) << "a date shows as a date";
    // "5x" is text, so there is no number to give, even though it comes from a formula.
    EXPECT_FALSE(buffer->shownNumber(6, 2));
}

TEST_F(LiveEvaluationTest, FormulasTheEngineCannotEvaluateShowTheFilesResult) {
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        sheet.setValue(razad::CellValue::integer(5), 1, 1);
        sheet.setValue(razad::CellValue::text("x"), 1, 2);
        sheet.setValue(formulaWithCache("NOW()", razad::CellValue::number(*razad::Decimal::parse("46008.25"))), 2, 1);
        sheet.setValue(formulaWithCache("TODAY()", razad::CellValue::integer(46008)), 3, 1);
        sheet.setValue(formulaWithCache("TEXT(A1,\"0.0\")", razad::CellValue::text("5.0")), 4, 1);
        sheet.setValue(formulaWithCache("VLOOKUP(5,A1:B1,2,FALSE)", razad::CellValue::text("x")), 5, 1);
        // A6 lies inside the column it sums, so the formula refers to itself.
        sheet.setValue(formulaWithCache("SUM(A:A)", razad::CellValue::integer(92021)), 6, 1);
        // A7 has no stored result, so it must be computed, and its input A2 is a cell that falls
        // back on the file: 46008.25 * 2 = 92016.5. Stored results therefore have to feed live
        // formulas, not just the display.
        sheet.setValue(formulaWithCache("A2*2", std::nullopt), 7, 1);
    });
    auto buffer = makeBuffer();
    buffer->startUntitled(workbookBytes(workbook, SpreadsheetFormat::xlsx));
    const struct {
        std::int64_t row;
        const char* shown;
    } cases[] = {{2, "46008.25"}, {3, "46008"}, {4, "5.0"}, {5, "x"}, {6, "92021"}, {7, "92016.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(buffer->displayText(c.row, 1), QString::fromUtf8(c.shown)) << "A" << c.row;
    // Typed in the tab, with no result of a file to fall back on: the engine's word.
    buffer->setCells({{8, 1, QStringLiteral("=NOW()")}, {9, 1, QStringLiteral("=SUM(A:A)")}});
    EXPECT_EQ(buffer->displayText(8, 1), QStringLiteral("#NAME?"));
    EXPECT_EQ(buffer->displayText(9, 1), QStringLiteral("#ERROR!"));
    // Edits elsewhere in the sheet must not discard the stored result of an untouched formula.
    EXPECT_EQ(buffer->displayText(2, 1), QStringLiteral("46008.25"));
}

TEST_F(LiveEvaluationTest, MergedCellsShowTheirTextOnlyInTheTopLeftCell) {
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        sheet.setValue(razad::CellValue::text("merged"), 1, 1);
        // B2 gets text before the merge, so its blank display is not simply that of a cell never
        // filled.
        sheet.setValue(razad::CellValue::text("hidden"), 2, 2);
        sheet.mergeCells(std::string_view("A1:B2"));
    });
    auto buffer = makeBuffer();
    buffer->startUntitled(workbookBytes(workbook, SpreadsheetFormat::xlsx));
    EXPECT_EQ(buffer->displayText(1, 1), QStringLiteral("merged"));
    for (const auto& [row, column] : {std::pair(1, 2), std::pair(2, 1), std::pair(2, 2)}) {
        EXPECT_TRUE(buffer->isCoveredByMerge(row, column));
        EXPECT_EQ(buffer->displayText(row, column), QString());
    }
    // The top-left cell belongs to the merge but does not count as covered, and A3 lies just below
    // it.
    EXPECT_FALSE(buffer->isCoveredByMerge(1, 1));
    EXPECT_FALSE(buffer->isCoveredByMerge(3, 1));
}

TEST_F(LiveEvaluationTest, TheFormulaBarShowsTheFormulaAndTheGridItsValue) {
    auto buffer = makeBuffer();
    buffer->startUntitled(std::nullopt);
    buffer->setCells({{1, 1, QStringLiteral("2")}, {1, 2, QStringLiteral("=A1^10")}, {2, 1, QStringLiteral("=1/0")}});
    EXPECT_EQ(buffer->inputText(1, 2), QStringLiteral("=A1^10"));
    EXPECT_EQ(buffer->displayText(1, 2), QStringLiteral("1024"));
    EXPECT_EQ(buffer->displayText(2, 1), QStringLiteral("#DIV/0!"));
    // A cell never written gives empty input text, not an error.
    EXPECT_EQ(buffer->inputText(9, 9), QString());
    EXPECT_EQ(buffer->displayCache().value(QStringLiteral("0:1:2")), QStringLiteral("1024"));
}

TEST_F(LiveEvaluationTest, AgentReadsFindSheetsIgnoringCaseAndStayBounded) {
    auto buffer = makeBuffer();
    buffer->startUntitled(std::nullopt);
    buffer->addSheet();
    buffer->setCells({{1, 1, QStringLiteral("a")}, {2, 2, QStringLiteral("=1+1")}});
    // The cells above went to the added sheet, which became the active one. Going back to the
    // first sheet makes the next read reach a sheet that is not active.
    buffer->selectSheet(0);

    const std::vector<QStringList> values = buffer->displayValues(QStringLiteral("SHEET2"), 1, 1, 2, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(values[1], (QStringList{QString(), QStringLiteral("2")}));
    EXPECT_EQ(buffer->activeSheetIndex(), 0) << "reading another sheet does not show it";
    // An unknown sheet name gives no rows at all, which differs from the rows of empty strings an
    // empty area gives.
    EXPECT_TRUE(buffer->displayValues(QStringLiteral("nope"), 1, 1, 2, 2).empty());

    // The whole grid asked for: at most the cap, whole rows from the first cell.
    const std::vector<QStringList> everything = buffer->displayValues(std::nullopt, 1, 1, 1048576, 16384);
    std::size_t cells = 0;
    for (const QStringList& row : everything)
        cells += std::size_t(row.size());
    EXPECT_LE(cells, std::size_t(SpreadsheetBuffer::kMaxDisplayCells));
    ASSERT_FALSE(everything.empty());
    const SpreadsheetBuffer::Window window = SpreadsheetBuffer::boundedWindow({1, 1, 1048576, 16384});
    EXPECT_EQ(window.firstRow, 1);
    // Returned rows must be as wide as the window computed for the same request, so both follow
    // one rule for cutting.
    EXPECT_EQ(window.lastColumn - window.firstColumn + 1, everything.front().size());
    EXPECT_EQ(SpreadsheetBuffer::boundedWindow({3, 2, 40, 10}), (SpreadsheetBuffer::Window{3, 2, 40, 10}));
    // Too large a request loses rows from the end and keeps its columns: rows 5 to 2504 are 2,500
    // rows of 4, or 10,000 cells. The 38 by 9 request before it is small enough to pass unchanged.
    EXPECT_EQ(SpreadsheetBuffer::boundedWindow({5, 1, 2000000, 4}), (SpreadsheetBuffer::Window{5, 1, 2504, 4}));
}

}  // namespace
