/*
 * Drives a shown grid widget with synthetic mouse, key and wheel events and checks the selection,
 * scroll offset, column widths and undo depth that result. The fixture makes a fresh buffer and
 * grid for each test; edits reach the buffer, and the tests read them back there or through the
 * grid's geometry. Positions assume a number band 48 wide, a letter band 28 high, columns of 92
 * and rows of 24, so an unscrolled cell with default widths starts at x = 48 + (column − 1) × 92,
 * y = 28 + (row − 1) × 24.
 */
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"

#include "RazadUved/Sheet/Sheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

class GridInputTest : public ::testing::Test {
protected:
    // The untitled sheet is started before the grid is built on the buffer. At 900 × 700 the bands
    // leave 852 × 672 for cells, exactly 28 rows, and later expectations count on this. Qt gives a
    // widget real focus only in the active window, so the window is activated as well; the Tab
    // test checks hasFocus.
    GridInputTest() : buffer(QUuid::createUuid()) {
        buffer.startUntitled(std::nullopt);
        grid = std::make_unique<SpreadsheetGridView>(buffer);
        grid->resize(900, 700);
        grid->show();
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
    }

    // A missing record and a record without a width both read as nullopt, so a check after undo
    // need not know which of the two is left.
    std::optional<double> widthOfColumn(std::int64_t column) const {
        const auto* record = buffer.activeSheet().columnDimensions().find(column);
        return record ? record->width : std::nullopt;
    }

    // The moves fall at quarters of the way, multiplied before dividing so that the last lands
    // exactly on `to`: from 140 to 160 they are 145, 150, 155 and 160.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(grid.get(), Qt::LeftButton, {}, from);
        // Several movements, as a real drag reports them.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(grid.get(), from + (to - from) * step / 4);
        QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, to);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(grid.get(), k, modifiers); }

    // Declared before the grid so that it is destroyed after it: members go in reverse order, and
    // the grid works on this buffer.
    SpreadsheetBuffer buffer;
    std::unique_ptr<SpreadsheetGridView> grid;
};

TEST_F(GridInputTest, ClicksSelectTheCellUnderThePointerAndDragsExtendFromIt) {
    // (50, 30) is two points inside both bands, so A1; x = 140 is the first point of column B.
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(grid->selection(), (SpreadsheetSelection{1, 1, 1, 1}));
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(140, 30));
    EXPECT_EQ(grid->selection(), (SpreadsheetSelection{1, 2, 1, 2}));
    // Bottom-right to top-left: the anchor stays on the pressed cell.
    drag(QPoint(48 + 3 * 92 + 10, 28 + 4 * 24 + 5), QPoint(48 + 92 + 10, 28 + 24 + 5));
    // The press at (334, 129) falls in row 5, as (129 − 28) / 24 is just over 4, and in column 4;
    // the release at (150, 57) falls in B2.
    EXPECT_EQ(grid->selection(), (SpreadsheetSelection{5, 4, 2, 2}));
    // The bands select nothing.
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(20, 200));
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_EQ(grid->selection(), (SpreadsheetSelection{5, 4, 2, 2}));
}

TEST_F(GridInputTest, DraggingAColumnEdgeResizesItInOneUndoStep) {
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(300, 100));
    const SpreadsheetSelection before = grid->selection();
    // Column A's right edge is at 48 + 92 = 140, and these are the ends of its grip. Twenty points
    // to the right make the column 112 wide, stored as (112 − 12) / 8 = 12.5 characters wherever
    // on the grip the press fell.
    for (const int x : {136, 144}) {
        drag(QPoint(x, 10), QPoint(x + 20, 10));
        EXPECT_EQ(widthOfColumn(1), 12.5) << x;
        buffer.undo();
        EXPECT_FALSE(widthOfColumn(1)) << "one undo takes back the whole drag from " << x;
    }
    // Sixty points to the left would leave 32, so the width stops at the minimum of 48, stored as
    // (48 − 12) / 8 = 4.5.
    drag(QPoint(140, 10), QPoint(80, 10));
    EXPECT_EQ(widthOfColumn(1), 4.5);
    // The loop's drags were undone, so this one counts alone, and its four moves left a single
    // step.
    EXPECT_EQ(buffer.undoDepth(), 1u);
    EXPECT_EQ(grid->selection(), before);
    // No resize is in progress once the button is up.
    EXPECT_FALSE(grid->resizeColumn());

    // Off the edge: neither a resize nor a selection.
    buffer.undo();
    // 145 is one point outside the grip but still in the letter band.
    drag(QPoint(145, 10), QPoint(185, 10));
    EXPECT_FALSE(widthOfColumn(1));
    EXPECT_EQ(grid->selection(), before);
    // A press on the edge that does not move writes nothing.
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, QPoint(140, 10));
    EXPECT_FALSE(widthOfColumn(1));
    EXPECT_EQ(buffer.undoDepth(), 0u);
}

TEST_F(GridInputTest, ArrowsAndTabMoveTheAnchorWithinTheGridLimits) {
    struct Case {
        SpreadsheetSelection from;
        Qt::Key key;
        SpreadsheetSelection to;
    };
    // An empty sheet offers 40 rows and 26 columns, so at those limits, and at row 1 and column 1,
    // an arrow leaves the cell as it is. The last case starts from a block: the move counts from
    // the anchor in row 5, not from the opposite corner, and collapses the block to one cell.
    const Case cases[] = {
        {SpreadsheetSelection::cell(40, 3), Qt::Key_Down, SpreadsheetSelection::cell(40, 3)},
        {SpreadsheetSelection::cell(3, 26), Qt::Key_Right, SpreadsheetSelection::cell(3, 26)},
        {SpreadsheetSelection::cell(3, 1), Qt::Key_Left, SpreadsheetSelection::cell(3, 1)},
        {SpreadsheetSelection::cell(1, 3), Qt::Key_Up, SpreadsheetSelection::cell(1, 3)},
        {SpreadsheetSelection::cell(2, 3), Qt::Key_Tab, SpreadsheetSelection::cell(2, 4)},
        {SpreadsheetSelection{5, 4, 2, 2}, Qt::Key_Down, SpreadsheetSelection::cell(6, 4)},
    };
    for (const Case& c : cases) {
        grid->setSelection(c.from);
        key(c.key);
        EXPECT_EQ(grid->selection(), c.to) << c.from.startRow << "," << c.from.startColumn << " key " << c.key;
    }
    EXPECT_TRUE(grid->hasFocus()) << "Tab must not move the focus away";
}

TEST_F(GridInputTest, DeleteClearsTheBlockInOneStepKeepingStyles) {
    buffer.setCells({{2, 2, u"a"_s}, {3, 3, u"b"_s}, {4, 4, u"outside"_s}});
    buffer.setBold(true, 2, 2, 2, 2);
    // Taken after the setup edits, so that the check below counts the deletion alone.
    const std::size_t depth = buffer.undoDepth();
    // The anchor is C3 and the far corner B2: the block must be cleared whichever way round it is
    // held. D4 lies just outside.
    grid->setSelection({3, 3, 2, 2});
    key(Qt::Key_Delete);
    EXPECT_EQ(buffer.displayText(2, 2), QString());
    EXPECT_EQ(buffer.displayText(3, 3), QString());
    EXPECT_EQ(buffer.displayText(4, 4), u"outside"_s);
    EXPECT_TRUE(buffer.activeSheet().style(2, 2).font.bold);
    EXPECT_EQ(buffer.undoDepth(), depth + 1);
    buffer.undo();
    EXPECT_EQ(buffer.displayText(3, 3), u"b"_s);
}

TEST_F(GridInputTest, TypingBeginsAnEditWithTheCharacterAndShortcutsPassOn) {
    QSignalSpy begins(grid.get(), &SpreadsheetGridView::beginEditRequested);
    key(Qt::Key_X);
    ASSERT_EQ(begins.size(), 1);
    // takeFirst also empties the spy, so the next size check starts again from zero.
    EXPECT_EQ(begins.takeFirst().at(0).value<std::optional<QString>>(), std::optional<QString>(u"x"_s));
    key(Qt::Key_Return);
    ASSERT_EQ(begins.size(), 1);
    EXPECT_EQ(begins.takeFirst().at(0).value<std::optional<QString>>(), std::nullopt);
    // Ctrl, Alt and Meta combinations and control characters are not typing.
    for (const auto& [k, modifiers] : {std::pair{Qt::Key_C, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                       {Qt::Key_V, Qt::ControlModifier},
                                       {Qt::Key_Z, Qt::ControlModifier},
                                       {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                                       {Qt::Key_F, Qt::AltModifier},
                                       {Qt::Key_Escape, Qt::NoModifier}})
        key(k, modifiers);
    EXPECT_EQ(begins.size(), 0);
    // While an edit is open the grid handles no key.
    grid->setEditing(true);
    const SpreadsheetSelection selection = grid->selection();
    // The keys go straight to the grid and not to its editor, so the grid itself has to ignore
    // them.
    for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Down, Qt::Key_A})
        QTest::keyClick(grid.get(), k);
    EXPECT_EQ(begins.size(), 0);
    EXPECT_EQ(grid->selection(), selection);
}

TEST_F(GridInputTest, DoubleClickAsksForAnEdit) {
    QSignalSpy begins(grid.get(), &SpreadsheetGridView::beginEditRequested);
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, QPoint(200, 60));
    // One request for the whole gesture, though it is made of several mouse events.
    EXPECT_EQ(begins.size(), 1);
}

TEST_F(GridInputTest, ScrollingSubtractsDeltasCappedAtZeroAndTheWheelDownRevealsLaterRows) {
    // Offsets are zero or negative: 0 − 10 = −10 across and 0 − 30 = −30 down. The next call would
    // give −10 + 25 = 15 across, which is capped at 0.
    grid->applyScroll(10, 30);
    EXPECT_EQ(grid->scrollOffset(), QSizeF(-10, -30));
    grid->applyScroll(-25, 0);
    EXPECT_EQ(grid->scrollOffset(), QSizeF(0, -30));

    // One notch down (Qt's negative delta) moves the cells up by three rows.
    const QPointF at(200, 200);
    QWheelEvent down(at, grid->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.get(), &down);
    EXPECT_EQ(grid->scrollOffset(), QSizeF(0, -30 - SpreadsheetGridView::kWheelStep));
    // The offset is now −30 − 72 = −102, so y = 30 lies 30 − 28 + 102 = 104 down the cells; rows 1
    // to 4 end at 96, which makes it row 5.
    EXPECT_EQ(grid->geometry().cellAt({50, 30})->row, 5);
    // Five notches up ask for 360, more than the 102 scrolled so far, so the offset stops at 0.
    QWheelEvent up(at, grid->mapToGlobal(at), QPoint(), QPoint(0, 600), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.get(), &up);
    EXPECT_EQ(grid->scrollOffset(), QSizeF(0, 0));
}

TEST_F(GridInputTest, KeyboardMovesGoWhereSpreadsheetsGoAndKeepTheAnchorOnScreen) {
    // Column A filled in rows 1–5 and 200–205, row 3 through column H.
    std::vector<SpreadsheetBuffer::CellUpdate> cells;
    // The used range ends at row 205 and column 8. That gives 205 + 10 = 215 rows, while 8 + 5 =
    // 13 columns is below the minimum of 26, so the grid ends at column 26.
    for (const std::int64_t row : {1, 2, 3, 4, 5, 200, 201, 202, 203, 204, 205})
        cells.push_back({row, 1, u"1"_s});
    for (std::int64_t column = 2; column <= 8; ++column)
        cells.push_back({3, column, u"x"_s});
    buffer.setCells(cells);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Case {
        GridCell from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        GridCell to;
    };
    // 28 rows fit below the letter band of a grid 700 high.
    const Case cases[] = {
        {{28, 1}, Qt::Key_Down, {}, {29, 1}},
        {{29, 1}, Qt::Key_Up, {}, {28, 1}},
        {{3, 11}, Qt::Key_Right, {}, {3, 12}},
        {{1, 1}, Qt::Key_Down, ctrl, {5, 1}},         // to the end of the filled block
        {{5, 1}, Qt::Key_Down, ctrl, {200, 1}},       // to the next filled cell
        {{205, 1}, Qt::Key_Down, ctrl, {215, 1}},     // nothing follows: the grid's last row
        {{200, 1}, Qt::Key_Up, ctrl, {5, 1}},
        {{3, 1}, Qt::Key_Right, ctrl, {3, 8}},
        {{3, 8}, Qt::Key_Right, ctrl, {3, 26}},
        {{3, 26}, Qt::Key_Left, ctrl, {3, 8}},
        {{50, 3}, Qt::Key_Home, {}, {50, 1}},
        {{3, 2}, Qt::Key_End, {}, {3, 8}},
        {{100, 20}, Qt::Key_Home, ctrl, {1, 1}},
        {{1, 1}, Qt::Key_End, ctrl, {205, 8}},
        {{1, 1}, Qt::Key_PageDown, {}, {29, 1}},
        {{40, 1}, Qt::Key_PageUp, {}, {12, 1}},
        {{210, 1}, Qt::Key_PageDown, {}, {215, 1}},
    };
    // The scroll offset is not reset between cases, so the target has to come on screen from
    // wherever the previous case left the view.
    for (const Case& c : cases) {
        grid->setSelection(SpreadsheetSelection::cell(c.from.row, c.from.column));
        key(c.key, c.modifiers);
        const std::string context = std::to_string(c.from.row) + "," + std::to_string(c.from.column) + " key " +
                                    std::to_string(c.key) + (c.modifiers ? " with Ctrl" : "");
        EXPECT_EQ(grid->selection(), SpreadsheetSelection::cell(c.to.row, c.to.column)) << context;
        const QRectF shown = grid->geometry().cellRect(c.to.row, c.to.column);
        EXPECT_TRUE(QRectF(48, 28, 900 - 48, 700 - 28).contains(shown))
            << context << ": the anchor lies at " << shown.x() << "," << shown.y();
    }
}

TEST_F(GridInputTest, TheWheelStopsAtTheLastRowAndColumnWithTheirNumbersAndLettersShown) {
    buffer.setCellText(100, 30, u"far"_s);  // rows 1–110, columns A–AI
    const QPointF at(200, 200);
    // Far more notches than needed: the 110 × 24 − 672 = 1968 points down take 28 notches of 72,
    // and the rest must leave the offset at its bound.
    for (int notch = 0; notch < 300; ++notch) {
        QWheelEvent down(at, grid->mapToGlobal(at), QPoint(), QPoint(-120, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.get(), &down);
    }
    EXPECT_EQ(grid->scrollOffset(), QSizeF(-(35 * 92 - (900 - 48)), -(110 * 24 - (700 - 28))));
    const GridGeometry g = grid->geometry();
    const GridGeometry::Rows rows = g.visibleRows(700);
    EXPECT_LE(rows.first, rows.last) << "rows, with their numbers, fill the grid";
    EXPECT_EQ(rows.last, 110);
    // (699 − 28 + 1968) / 24 is just under 110, so the grid's last line of pixels still belongs to
    // row 110; x = 899 is likewise the last pixel of column 35.
    EXPECT_EQ(g.cellAt({60, 699})->row, 110);
    EXPECT_EQ(g.cellAt({899, 40})->column, 35);
    // A shorter sheet afterwards brings the view back within it.
    buffer.undo();
    // Without the far cell the limits are 26 columns and 40 rows again, so the offset may reach
    // only −1540 across and −288 down.
    EXPECT_EQ(grid->scrollOffset(), QSizeF(-(26 * 92 - (900 - 48)), -(40 * 24 - (700 - 28))));
}

TEST_F(GridInputTest, TheInCellEditorSitsOnTheAnchorAtLeast80Wide) {
    // 4.5 characters make column B 48 wide, less than the editor's minimum, so the editor reaches
    // over column C. C then starts at 140 + 48 = 188, and there the editor takes the column's own
    // 92.
    buffer.setColumnWidth(2, 4.5);
    grid->setSelection(SpreadsheetSelection::cell(3, 2));
    grid->setEditing(true);
    EXPECT_TRUE(grid->cellEditor()->isVisible());
    EXPECT_EQ(grid->cellEditor()->geometry(), QRect(140, 76, 80, 24));
    grid->setSelection(SpreadsheetSelection::cell(3, 3));
    EXPECT_EQ(grid->cellEditor()->geometry(), QRect(188, 76, 92, 24));
    // Scrolling has to carry the open editor along with its cell: 76 − 24 = 52.
    grid->applyScroll(0, 24);
    EXPECT_EQ(grid->cellEditor()->geometry().y(), 52);
    QSignalSpy commits(grid.get(), &SpreadsheetGridView::commitEditRequested);
    grid->cellEditor()->setText(u"=1+2"_s);
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits.first().at(0).toString(), u"=1+2"_s);
}

}  // namespace
}  // namespace orvel
