/*
 * Checks how typed text turns into cell values and how a SpreadsheetBuffer applies edits to a
 * workbook. The first test calls parseCellInput alone; the others work on an untitled buffer built
 * by the fixture. They edit through the buffer's methods, then read back texts, styles, sheet
 * names, undo depth and revision. Rows, columns and cell positions count from 1, while sheet
 * indexes count from 0.
 */
#include "OrvelBramil/SpreadsheetTab/CellText.h"
#include "SheetTestSupport.h"

#include <QSignalSpy>

using namespace orvel;
using namespace orvel::test;

namespace {

// Input is trimmed before it is read, and blank input gives no value at all rather than an empty
// text.
TEST(SpreadsheetEdits, TypedTextBecomesTheValueItReads) {
    // The parse result is dereferenced unchecked, so only literals that parse as decimals may be
    // passed here.
    const auto decimal = [](const char* text) { return razad::CellValue::number(*razad::Decimal::parse(text)); };
    // 12345678901234567890 is above the 64-bit signed maximum of 9223372036854775807, so it is
    // expected as a decimal and not an integer. A lone "=" has no formula body and stays text.
    const std::pair<const char*, std::optional<razad::CellValue>> cases[] = {
        {" 42 ", razad::CellValue::integer(42)},
        {"-007", razad::CellValue::integer(-7)},
        {"+5", razad::CellValue::integer(5)},
        {"42.5", decimal("42.5")},
        {"12345678901234567890", decimal("12345678901234567890")},
        {"true", razad::CellValue::boolean(true)},
        {"FaLsE", razad::CellValue::boolean(false)},
        {"=", razad::CellValue::text("=")},
        {"   ", std::nullopt},
        {"\n\t", std::nullopt},
        {"12 kg", razad::CellValue::text("12 kg")},
        {" hello ", razad::CellValue::text("hello")},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(parseCellInput(QString::fromUtf8(typed)), expected) << typed;

    // Parsing does not evaluate: the new formula has no cached value until something calculates
    // it.
    const std::optional<razad::CellValue> formula = parseCellInput(QStringLiteral("=A1+1"));
    ASSERT_TRUE(formula);
    ASSERT_EQ(formula->kind(), razad::CellValue::Kind::formula);
    EXPECT_EQ(formula->cachedValue(), nullptr);
    // A formula that does not parse is kept as written.
    const std::optional<razad::CellValue> broken = parseCellInput(QStringLiteral("=SUM(("));
    // The assertion comes first because the next line dereferences the optional.
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->kind(), razad::CellValue::Kind::formula);
}

// googletest builds a new fixture for each test, so no undo steps or sheets carry over from one
// test to the next.
class SpreadsheetEditsTest : public SheetBufferTest {
protected:
    std::unique_ptr<SpreadsheetBuffer> buffer = makeBuffer();
    void SetUp() override {
        // The base fixture is set up before the buffer is started.
        SheetBufferTest::SetUp();
        buffer->startUntitled(std::nullopt);
    }
};

// An undo step restores the state before its edit. After 51 edits the oldest snapshot, the blank
// cell, is gone, so 50 undos stop at "1" and not at an empty cell.
TEST_F(SpreadsheetEditsTest, TheUndoStackKeepsFiftySteps) {
    for (int i = 1; i <= 51; ++i)
        buffer->setCellText(1, 1, QString::number(i));
    EXPECT_EQ(buffer->undoDepth(), 50u);
    for (int i = 0; i < 50; ++i)
        buffer->undo();
    EXPECT_EQ(buffer->displayText(1, 1), QStringLiteral("1")) << "the first edit's snapshot was dropped";
    // With the stack empty, undo must not even raise the revision.
    const qint64 revision = buffer->revision();
    buffer->undo();
    EXPECT_EQ(buffer->revision(), revision) << "the 51st undo does nothing";
    EXPECT_EQ(buffer->redoDepth(), 50u);
    // The first redo reapplies the second edit, hence "2".
    buffer->redo();
    EXPECT_EQ(buffer->displayText(1, 1), QStringLiteral("2"));
    buffer->setCellText(2, 2, QStringLiteral("new"));
    EXPECT_FALSE(buffer->canRedo()) << "a new edit empties the redo stack";
}

// The expected names fit a search that starts at the sheet count plus one. With Data and Sheet3
// present it tries 3, finds it taken and settles on Sheet4, although Sheet1 and Sheet2 are free.
TEST_F(SpreadsheetEditsTest, AddedSheetsTakeTheFirstFreeNumber) {
    buffer->renameActiveSheet(QStringLiteral("Sheet1"));
    buffer->addSheet();
    EXPECT_EQ(buffer->activeSheetIndex(), 1);
    buffer->renameActiveSheet(QStringLiteral("sheet2"));
    buffer->addSheet();
    EXPECT_EQ(buffer->workbook().sheetNames(), (std::vector<std::string>{"Sheet1", "sheet2", "Sheet3"}));

    auto other = makeBuffer();
    other->startUntitled(std::nullopt);
    other->renameActiveSheet(QStringLiteral("Data"));
    other->addSheet();  // Sheet2
    other->renameActiveSheet(QStringLiteral("Sheet3"));
    other->addSheet();
    EXPECT_EQ(other->workbook().sheetNames(), (std::vector<std::string>{"Data", "Sheet3", "Sheet4"}));
    // An added sheet becomes the active one, here the third.
    EXPECT_EQ(other->workbook().activeSheetIndex(), 2);
}

TEST_F(SpreadsheetEditsTest, RenamesAndDeletesThatChangeNothingLeaveNoStep) {
    // Reads the depth at each call, so it can be used again after further edits.
    const auto steps = [&] { return buffer->undoDepth(); };
    // Three edits without effect: the name the sheet already has, a blank name, and deleting the
    // only sheet, which would leave the workbook empty.
    buffer->renameActiveSheet(QStringLiteral("Sheet1"));
    buffer->renameActiveSheet(QStringLiteral("   "));
    buffer->deleteActiveSheet();
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(buffer->workbook().sheets.size(), 1);

    // A rename to a taken name is made unique, and formulas follow the sheet.
    buffer->addSheet();
    // addSheet has made the new sheet active, so the first one must be selected again before its
    // formula is typed.
    buffer->selectSheet(0);
    buffer->setCellText(1, 1, QStringLiteral("=Sheet2!A1+1"));
    buffer->selectSheet(1);
    buffer->setCellText(1, 1, QStringLiteral("41"));
    // The name is trimmed to "Sheet1", which is taken, so a 1 is appended and gives "Sheet11". The
    // formula typed as =Sheet2!A1+1 must now name Sheet11 and still come to 41 + 1 = 42.
    buffer->renameActiveSheet(QStringLiteral(" Sheet1 "));
    EXPECT_EQ(buffer->workbook().sheetNames(), (std::vector<std::string>{"Sheet1", "Sheet11"}));
    buffer->selectSheet(0);
    EXPECT_EQ(buffer->inputText(1, 1), QStringLiteral("=Sheet11!A1+1"));
    EXPECT_EQ(buffer->displayText(1, 1), QStringLiteral("42"));

    // Deleting the first of three keeps index 0, now the former second sheet.
    buffer->addSheet();
    buffer->selectSheet(0);
    buffer->deleteActiveSheet();
    EXPECT_EQ(buffer->activeSheetIndex(), 0);
    EXPECT_EQ(buffer->workbook().sheets[0].name, "Sheet11");
}

// Selecting a sheet changes what is shown, so the revision rises, but it is no edit: it adds no
// undo step and leaves the dirty flag alone.
TEST_F(SpreadsheetEditsTest, SelectingASheetRaisesTheRevisionOnly) {
    buffer->addSheet();
    const qint64 revision = buffer->revision();
    const std::size_t steps = buffer->undoDepth();
    // Cleared because addSheet was an edit; otherwise the final isDirty check could not tell what
    // selecting does.
    buffer->setIsDirty(false);
    buffer->selectSheet(1);
    EXPECT_EQ(buffer->revision(), revision + 1) << "also when it already showed";
    buffer->selectSheet(0);
    EXPECT_EQ(buffer->revision(), revision + 2);
    EXPECT_EQ(buffer->workbook().activeSheetIndex(), 0);
    // With two sheets only 0 and 1 are valid; other indexes are ignored without raising the
    // revision.
    buffer->selectSheet(5);
    buffer->selectSheet(-1);
    EXPECT_EQ(buffer->revision(), revision + 2);
    EXPECT_EQ(buffer->undoDepth(), steps);
    EXPECT_FALSE(buffer->isDirty());
    // addSheet is the one edit in this test, so if the scheduler still holds anything, the
    // generation must be 1.
    EXPECT_TRUE(scheduler.live().empty() || buffer->editGeneration() == 1);
}

// Selections leave no undo step, so the single undo takes back the second addSheet. Index 2 then
// no longer exists, and both the buffer and the workbook must fall back to 1.
TEST_F(SpreadsheetEditsTest, UndoKeepsTheShownSheetAndTheSavedActiveSheetTogether) {
    buffer->addSheet();  // index 1
    buffer->addSheet();  // index 2
    buffer->selectSheet(0);
    buffer->selectSheet(2);
    buffer->undo();  // the third sheet goes
    EXPECT_EQ(buffer->activeSheetIndex(), 1);
    EXPECT_EQ(buffer->workbook().activeSheetIndex(), 1) << "a csv save writes the sheet on screen";
}

// The grid ends at row 1048576 and column 16384. Row 0, one past either end and the largest 64-bit
// row are all ignored, as is an empty list of cells.
TEST_F(SpreadsheetEditsTest, OutOfGridPositionsChangeNothingAndFarCellsCostOneCell) {
    buffer->setCellText(0, 1, QStringLiteral("x"));
    buffer->setCellText(1048577, 1, QStringLiteral("x"));
    buffer->setCellText(1, 16385, QStringLiteral("x"));
    buffer->setCells({{std::numeric_limits<std::int64_t>::max(), 1, QStringLiteral("x")}});
    buffer->setCells({});
    EXPECT_EQ(buffer->undoDepth(), 0u);
    // Still the revision that startUntitled left.
    EXPECT_EQ(buffer->revision(), 1);

    buffer->setCellText(1048576, 16384, QStringLiteral("=1+1"));
    EXPECT_EQ(buffer->workbook().sheets[0].primaryTable().cells().size(), 1u);
    EXPECT_TRUE(buffer->canLiveEvaluate()) << "one stored cell, however far the grid it spans";
    EXPECT_EQ(buffer->displayText(1048576, 16384), QStringLiteral("2"));
    // The arguments are first row, last row, first column, last column. This range covers 2^34
    // positions, though just one of them holds a cell.
    buffer->clearRange(1, 1048576, 1, 16384);
    EXPECT_TRUE(buffer->workbook().sheets[0].primaryTable().cells().empty());
    EXPECT_TRUE(buffer->canLiveEvaluate());
}

TEST_F(SpreadsheetEditsTest, StyleEditsAreOneStepAndKeepTheLastPassesTexts) {
    buffer->setCellText(1, 1, QStringLiteral("=2*3"));
    // The spy is attached after the formula edit, so it counts only the signals that the style
    // edits raise.
    QSignalSpy evaluations(buffer.get(), &SpreadsheetBuffer::evaluationChanged);
    const std::size_t steps = buffer->undoDepth();
    buffer->setBold(true, 1, 3, 1, 2);
    buffer->setFill(QStringLiteral("DCEBFF"), 1, 3, 1, 2);
    EXPECT_EQ(buffer->undoDepth(), steps + 2);
    EXPECT_EQ(evaluations.count(), 0);
    // Row 3, column 2 is the far corner of the range, which shows that the edit reached its last
    // row and column.
    const razad::CellStyle& style = buffer->workbook().sheets[0].style(3, 2);
    EXPECT_TRUE(style.font.bold);
    ASSERT_TRUE(style.fill.patternFill());
    // The six-digit colour gets an opaque FF alpha in front and is stored as both foreground and
    // background.
    EXPECT_EQ(style.fill.patternFill()->foregroundColor, razad::Color::rgb("FFDCEBFF"));
    EXPECT_EQ(style.fill.patternFill()->backgroundColor, razad::Color::rgb("FFDCEBFF"));
    buffer->setFill(std::nullopt, 1, 3, 1, 2);
    // The style is fetched again here, as `style` was taken before the fill was cleared.
    EXPECT_EQ(buffer->workbook().sheets[0].style(3, 2).fill, razad::Fill::none());
    EXPECT_EQ(buffer->displayText(1, 1), QStringLiteral("6"));
}

// The three widths between beginEditGroup and endEditGroup share one undo step, so a single undo
// goes back to no width at all, not to 12.
TEST_F(SpreadsheetEditsTest, AColumnDragInAGroupIsOneStep) {
    buffer->beginEditGroup();
    for (double width : {10.0, 12.0, 14.5})
        buffer->setColumnWidth(1, width);
    buffer->endEditGroup();
    EXPECT_EQ(buffer->undoDepth(), 1u);
    EXPECT_EQ(buffer->workbook().sheets[0].columnDimension(1).width, 14.5);
    buffer->undo();
    EXPECT_FALSE(buffer->workbook().sheets[0].columnDimension(1).width);
}

// Two rows inserted before row 1 move the formula from row 2 to row 4 and its reference from A1 to
// A3. The column inserted next turns A3 into B3. The two cells set together count as one step.
TEST_F(SpreadsheetEditsTest, InsertedRowsMoveCellsAndFormulas) {
    buffer->setCells({{1, 1, QStringLiteral("5")}, {2, 1, QStringLiteral("=A1*2")}});
    EXPECT_EQ(buffer->undoDepth(), 1u);
    buffer->insertRows(1, 2);
    EXPECT_EQ(buffer->inputText(4, 1), QStringLiteral("=A3*2"));
    EXPECT_EQ(buffer->displayText(4, 1), QStringLiteral("10"));
    buffer->insertColumns(1, 1);
    EXPECT_EQ(buffer->inputText(4, 2), QStringLiteral("=B3*2"));
    // Pushing a value off the grid is refused whole.
    buffer->setCellText(1048576, 3, QStringLiteral("edge"));
    // "edge" sits in the last row, so one more row would push it to 1048577. The depth is taken
    // after that edit, so an equal count shows that the insertion recorded nothing.
    const std::size_t steps = buffer->undoDepth();
    buffer->insertRows(1, 1);
    EXPECT_EQ(buffer->undoDepth(), steps);
}

}  // namespace
