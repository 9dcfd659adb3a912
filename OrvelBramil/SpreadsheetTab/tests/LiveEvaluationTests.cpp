#include "OrvelBramil/SpreadsheetTab/CellText.h"
#include "SheetTestSupport.h"

#include "RazadUved/Formulas/FormulaParser.h"

using namespace orvel;
using namespace orvel::test;

namespace {

razad::CellValue formulaWithCache(const char* text, std::optional<razad::CellValue> cached) {
    return razad::CellValue::formula(razad::parseFormula(text, razad::SheetFormat::xlsx), std::move(cached));
}

TEST(LiveEvaluation, DisplayTextsOfValues) {
    const auto decimal = [](const char* text) { return razad::CellValue::number(*razad::Decimal::parse(text)); };
    const std::pair<razad::CellValue, const char*> cases[] = {
        {razad::CellValue::integer(3), "3"},
        {razad::CellValue::integer(-12), "-12"},
        {decimal("2.5"), "2.5"},
        {decimal("3.0"), "3"},
        {decimal("1e15"), "1000000000000000"},
        {decimal("123456789012345678"), "123456789012345678"},
        {razad::CellValue::boolean(true), "TRUE"},
        {razad::CellValue::boolean(false), "FALSE"},
        {formulaWithCache("A1+1", razad::CellValue::integer(7)), "7"},
        {razad::CellValue::error("#DIV/0!"), "#DIV/0!"},
        {razad::CellValue::text("plain"), "plain"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(cellDisplayText(value), QString::fromUtf8(expected)) << expected;
    EXPECT_EQ(displayCacheKey(0, 3, 2), QStringLiteral("0:3:2"));
}

class LiveEvaluationTest : public SheetBufferTest {};

TEST_F(LiveEvaluationTest, FiftyThousandCellsEvaluateLiveAndOneMoreRowPauses) {
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        sheet.setValue(razad::CellValue::integer(20), 1, 1);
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

    buffer->setCellText(251, 1, QStringLiteral("one row more"));
    EXPECT_FALSE(buffer->canLiveEvaluate());
    EXPECT_EQ(buffer->evaluationNote(),
              QStringLiteral("Live formulas pause above 50000 cells; showing cached values."));
    EXPECT_EQ(buffer->displayText(1, 2), QStringLiteral("99")) << "the stored result";
    EXPECT_EQ(buffer->displayText(1, 3), QStringLiteral("=A1*3")) << "no stored result: the formula's own text";
    EXPECT_EQ(buffer->displayText(251, 1), QStringLiteral("one row more"));

    buffer->undo();
    EXPECT_TRUE(buffer->canLiveEvaluate()) << "shrinking below the limit resumes live formulas";
}

TEST_F(LiveEvaluationTest, AFileWithOneFarCellOpensWithoutBuildingItsGrid) {
    // 1,048,576 × 16,384 grid cells if the pass built the used range.
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        sheet.setValue(formulaWithCache("1+1", razad::CellValue::integer(2)), 1048576, 16384);
        sheet.setValue(razad::CellValue::text("near"), 1, 1);
    });
    const QString path = pathOf(QStringLiteral("far.xlsx"));
    writeBytes(path, workbookBytes(workbook, SpreadsheetFormat::xlsx));
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    EXPECT_FALSE(buffer->canLiveEvaluate());
    EXPECT_TRUE(buffer->displayCache().isEmpty());
    EXPECT_EQ(buffer->displayText(1048576, 16384), QStringLiteral("2"));
    EXPECT_EQ(buffer->displayText(1, 1), QStringLiteral("near"));
    EXPECT_EQ(buffer->displayValues(std::nullopt, 1048575, 16383, 1048576, 16384),
              (std::vector<QStringList>{{QString(), QString()}, {QString(), QStringLiteral("2")}}));
}

TEST_F(LiveEvaluationTest, MergedCellsShowTheirTextOnlyInTheTopLeftCell) {
    razad::Workbook workbook;
    workbook.sheets.modify(0, [](razad::Sheet& sheet) {
        sheet.setValue(razad::CellValue::text("merged"), 1, 1);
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
    EXPECT_EQ(buffer->inputText(9, 9), QString());
    EXPECT_EQ(buffer->displayCache().value(QStringLiteral("0:1:2")), QStringLiteral("1024"));
}

TEST_F(LiveEvaluationTest, AgentReadsFindSheetsIgnoringCaseAndStayBounded) {
    auto buffer = makeBuffer();
    buffer->startUntitled(std::nullopt);
    buffer->addSheet();
    buffer->setCells({{1, 1, QStringLiteral("a")}, {2, 2, QStringLiteral("=1+1")}});
    buffer->selectSheet(0);

    const std::vector<QStringList> values = buffer->displayValues(QStringLiteral("SHEET2"), 1, 1, 2, 2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(values[1], (QStringList{QString(), QStringLiteral("2")}));
    EXPECT_EQ(buffer->activeSheetIndex(), 0) << "reading another sheet does not show it";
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
    EXPECT_EQ(window.lastColumn - window.firstColumn + 1, everything.front().size());
    EXPECT_EQ(SpreadsheetBuffer::boundedWindow({3, 2, 40, 10}), (SpreadsheetBuffer::Window{3, 2, 40, 10}));
    EXPECT_EQ(SpreadsheetBuffer::boundedWindow({5, 1, 2000000, 4}), (SpreadsheetBuffer::Window{5, 1, 2504, 4}));
}

}  // namespace
