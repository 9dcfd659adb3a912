#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetWorkspace.h"

#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// Gives out whatever `buffer` points to, whichever id is asked for, so a test decides what a panel
// finds by assigning the pointer. It does not own the buffer.
class OneSheetWorkspace final : public SpreadsheetWorkspace {
public:
    // Null means that the workspace has no buffer for the tab, which leaves a panel without a
    // grid.
    SpreadsheetBuffer* buffer = nullptr;
    SpreadsheetBuffer* spreadsheetBuffer(const QUuid&) override { return buffer; }
};

class PanelTest : public ::testing::Test {
protected:
    // The pointer is set before the panel is built, so a lookup made during the panel's
    // construction already finds the buffer.
    PanelTest() : buffer(QUuid::createUuid()) {
        workspace.buffer = &buffer;
        panel = std::make_unique<SpreadsheetPanel>(buffer.tabID(), workspace);
        panel->resize(1000, 700);
    }

    // Starts an untitled workbook and then shows the panel. The window is made active because Qt
    // reports hasFocus() as true only inside the active window, and several tests rely on the
    // grid's focus.
    SpreadsheetPanel& shown() {
        buffer.startUntitled(std::nullopt);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        return *panel;
    }

    // Shows the buffer's sheets in a pane too narrow for a dozen tabs.
    SpreadsheetPanel& shownNarrow() {
        // Unlike shown(), this does not start the buffer: the caller must have filled it and added
        // its sheets before. Events are run afterwards so that pending layout is done before
        // tabInView() measures the tabs.
        panel->resize(420, 600);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        QCoreApplication::processEvents();
        return *panel;
    }
    // The tab of the sheet at `index` is whole in the strip's view.
    bool tabInView(int index) const {
        // The tab's corner is mapped into the viewport's coordinates, so the scroll position
        // counts. A tab cut off at either edge is not in view. The index must name an existing
        // tab.
        QScrollArea* strip = panel->sheetTabScroller();
        QToolButton* tab = panel->sheetTabs().at(index);
        return strip->viewport()->rect().contains(QRect(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size()));
    }

    // Reads the active sheet only, with rows and columns counted from 1. A formula gives its
    // result here: =1+2 reads as 3.
    QString cell(std::int64_t row, std::int64_t column) const { return buffer.displayText(row, column); }
    // QTest hands the key to the grid itself, whatever widget has the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(panel->grid(), k, modifiers); }

    // Members are destroyed in reverse order, so the panel goes first, while the buffer and the
    // workspace it was built on still exist. The panel must stay last.
    OneSheetWorkspace workspace;
    SpreadsheetBuffer buffer;
    std::unique_ptr<SpreadsheetPanel> panel;
};

TEST_F(PanelTest, CommittingMovesDownWithTheLimitsAfterTheEdit) {
    SpreadsheetPanel& p = shown();
    // Row 40 is the last row the selection can reach in an empty sheet, so this starts right at
    // the limit.
    p.setSelection(SpreadsheetSelection::cell(40, 2));
    p.commitCellEdit(u""_s);
    EXPECT_EQ(p.selection(), SpreadsheetSelection::cell(40, 2)) << "an empty sheet stops at row 40";
    // The value in row 40 raises the limit to 50, and only then does the selection move, so it
    // lands on row 41. With the limit taken before the edit it would stay on row 40, as it did for
    // the empty text above.
    p.commitCellEdit(u"42"_s);
    EXPECT_EQ(cell(40, 2), u"42"_s);
    EXPECT_EQ(p.selection(), SpreadsheetSelection::cell(41, 2)) << "the sheet now reaches row 40: limit 50";
    EXPECT_FALSE(p.isEditing());
    const QRectF next = p.grid()->geometry().cellRect(41, 2);
    EXPECT_GE(next.top(), 28);
    EXPECT_LE(next.bottom(), p.grid()->height()) << "the cell to type in next is in view";
}

TEST_F(PanelTest, TypingInTheGridEditsWithTheTypedCharacterAndReturnCommits) {
    SpreadsheetPanel& p = shown();
    buffer.setCellText(1, 1, u"old"_s);
    p.grid()->setFocus();
    // Without Shift, QTest types Key_N as a lower-case n.
    key(Qt::Key_N);
    ASSERT_TRUE(p.isEditing());
    EXPECT_EQ(p.editText(), u"n"_s) << "the typed character is kept, not the cell's old text";
    EXPECT_EQ(p.formulaBarText(), u"n"_s);
    // The rest goes to the editor that the first key opened. The n must be neither selected nor
    // behind the caret: "ew" would then replace it, or give "ewn".
    QTest::keyClicks(p.grid()->cellEditor(), u"ew"_s);
    QTest::keyClick(p.grid()->cellEditor(), Qt::Key_Return);
    EXPECT_EQ(cell(1, 1), u"new"_s);
    EXPECT_EQ(p.selection(), SpreadsheetSelection::cell(2, 1));
    EXPECT_FALSE(p.grid()->cellEditor()->isVisible());

    // Return in the formula bar commits without an open edit.
    p.formulaField()->setText(u"=1+2"_s);
    // The text lands in the anchor cell, B2, where the commit before left the selection.
    QTest::keyClick(p.formulaField(), Qt::Key_Return);
    EXPECT_EQ(cell(2, 1), u"3"_s);
    // The buffer keeps what was typed apart from what it shows: the input stays =1+2 while the
    // cell displays 3.
    EXPECT_EQ(buffer.inputText(2, 1), u"=1+2"_s);
    EXPECT_EQ(p.selection(), SpreadsheetSelection::cell(3, 1));
}

TEST_F(PanelTest, PasteSplitsLinesAndTabsFromTheAnchorInOneStep) {
    SpreadsheetPanel& p = shown();
    // Filled so that the blank line in the pasted text has something to clear. It comes before the
    // undo depth is read, so it does not count as part of the paste.
    buffer.setCellText(6, 2, u"cleared"_s);
    const std::size_t depth = buffer.undoDepth();
    // Bottom-right anchor: the paste starts there, not at the block's corner.
    p.setSelection({5, 2, 1, 1});
    // Three lines from B5: "a" and "b" go to B5 and C5, the empty second line clears B6, and "c"
    // goes to B7.
    QGuiApplication::clipboard()->setText(u"a\tb\n\nc"_s);
    p.pasteClipboard();
    EXPECT_EQ(cell(5, 2), u"a"_s);
    EXPECT_EQ(cell(5, 3), u"b"_s);
    EXPECT_EQ(cell(6, 2), QString());
    EXPECT_EQ(cell(7, 2), u"c"_s);
    // Four cells change over three rows, yet one undo must take them all back.
    EXPECT_EQ(buffer.undoDepth(), depth + 1);
    EXPECT_EQ(p.selection(), (SpreadsheetSelection{5, 2, 1, 1}));
}

TEST_F(PanelTest, PastedLineEndsOfEveryKindBreakLinesAndAFinalOneAddsNoRow) {
    SpreadsheetPanel& p = shown();
    struct Case {
        QString text;
        QStringList column;  // rows 1..4 of column A after the paste
    };
    // A carriage return with its line feed is one break: "x\r\ny\r\n" fills two rows, where
    // counting the two characters apart would put a blank row between x and y. A blank line in the
    // middle does clear its row, and empty text still clears the anchor cell.
    const Case cases[] = {
        {u"x\r\ny\r\n"_s, {u"x"_s, u"y"_s, u"keep"_s, u"keep"_s}},
        {u"x\ry\r"_s, {u"x"_s, u"y"_s, u"keep"_s, u"keep"_s}},
        {u"x\ny\n"_s, {u"x"_s, u"y"_s, u"keep"_s, u"keep"_s}},
        {u"x\r\n\r\ny"_s, {u"x"_s, QString(), u"y"_s, u"keep"_s}},
        {u""_s, {QString(), u"keep"_s, u"keep"_s, u"keep"_s}},
    };
    for (const Case& c : cases) {
        // Every case starts from four filled cells, so a row the paste did not touch still reads
        // "keep", and nothing is left over from the case before.
        buffer.setCells({{1, 1, u"keep"_s}, {2, 1, u"keep"_s}, {3, 1, u"keep"_s}, {4, 1, u"keep"_s}});
        p.setSelection(SpreadsheetSelection::cell(1, 1));
        QGuiApplication::clipboard()->setText(c.text);
        p.pasteClipboard();
        for (int row = 1; row <= 4; ++row)
            EXPECT_EQ(cell(row, 1), c.column[row - 1]) << c.text.toStdString() << " row " << row;
        EXPECT_EQ(cell(1, 1).contains(u'\r'), false);
    }
}

TEST_F(PanelTest, CopyPutsTheDisplayedBlockTopLeftFirstWithoutATrailingLineFeed) {
    SpreadsheetPanel& p = shown();
    buffer.setCells({{1, 1, u"a"_s}, {1, 2, u"=2*3"_s}, {2, 2, u"d"_s}});
    // The anchor is B2 and the opposite corner A1, yet the copy must start from A1.
    p.setSelection({2, 2, 1, 1});
    p.copySelection();
    // The formula goes over as its result, 6. A2 is empty but keeps its place, which is why the
    // second line starts with a tab.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"a\t6\n\td"_s);
    // A number goes over at the 15 digits a person reads, however narrow its
    // column, without the arithmetic's binary noise; the cell keeps the exact number.
    buffer.setCells({{3, 3, u"=320000/2.7"_s}, {3, 4, u"=12*0.35"_s}, {3, 5, u"=0.1+0.2"_s}, {3, 6, u"=-0"_s}});
    buffer.setColumnWidth(3, 4.5);
    p.setSelection({3, 3, 3, 6});
    p.copySelection();
    // 320000/2.7 is 118518.518518518…: six digits before the point leave nine after it, the last
    // rounded up to 9. In binary 0.1+0.2 comes to 0.30000000000000004, which 15 digits bring back
    // to 0.3, and the negative zero loses its sign.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"118518.518518519\t4.2\t0.3\t0"_s);
    EXPECT_EQ(buffer.shownNumber(3, 4), 12 * 0.35);
}

TEST_F(PanelTest, CopyPasteAndUndoWorkFromTheKeyboardWhileTheGridHasFocus) {
    SpreadsheetPanel& p = shown();
    buffer.setCells({{1, 1, u"1"_s}, {2, 1, u"2"_s}});
    p.grid()->setFocus();
    ASSERT_TRUE(p.grid()->hasFocus());
    p.setSelection({1, 1, 2, 1});
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"1\n2"_s);
    EXPECT_FALSE(p.isEditing()) << "Ctrl+C is not typing";

    p.setSelection(SpreadsheetSelection::cell(1, 3));
    // The final line end must not add a third row, which the check on C3 below confirms.
    QGuiApplication::clipboard()->setText(u"p\tq\r\nr\ts\r\n"_s);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(cell(1, 3), u"p"_s);
    EXPECT_EQ(cell(1, 4), u"q"_s);
    EXPECT_EQ(cell(2, 3), u"r"_s);
    EXPECT_EQ(cell(2, 4), u"s"_s);
    EXPECT_EQ(cell(3, 3), QString());
    EXPECT_FALSE(p.isEditing());

    // One undo takes back the whole paste, the first cell and the last alike.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(cell(1, 3), QString());
    EXPECT_EQ(cell(2, 4), QString());
    // Shift turns the undo key into redo.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cell(2, 4), u"s"_s);
    EXPECT_FALSE(p.isEditing());
    EXPECT_TRUE(p.grid()->hasFocus());
}

TEST_F(PanelTest, UndoAndRedoButtonsFollowTheStacks) {
    SpreadsheetPanel& p = shown();
    QToolButton* undo = p.toolButton(u"Undo"_s);
    QToolButton* redo = p.toolButton(u"Redo"_s);
    ASSERT_TRUE(undo && redo);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    // The change is made on the buffer and not through the panel, so the buttons have to follow
    // the buffer's own undo state.
    buffer.setCellText(1, 1, u"x"_s);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->click();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    redo->click();
    EXPECT_EQ(cell(1, 1), u"x"_s);
    for (const QString& help : {u"Bold"_s, u"Fill"_s, u"Clear fill"_s, u"Copy"_s, u"Paste"_s, u"Insert row"_s,
                                u"Insert column"_s})
        EXPECT_TRUE(p.toolButton(help)) << help.toStdString();
}

TEST_F(PanelTest, ToolbarStylesTheWholeReversedBlockAndInsertsAtTheAnchor) {
    SpreadsheetPanel& p = shown();
    // The anchor is B3 and the opposite corner A2, so the block is A2:B3. The address label names
    // the anchor alone, while the styles must reach all four cells.
    p.setSelection({3, 2, 2, 1});
    EXPECT_EQ(p.addressLabel()->fullText(), u"B3"_s);
    p.toolButton(u"Bold"_s)->click();
    p.toolButton(u"Fill"_s)->click();
    for (std::int64_t row : {2, 3})
        for (std::int64_t column : {1, 2}) {
            EXPECT_TRUE(buffer.activeSheet().style(row, column).font.bold);
            const auto colour = buffer.activeSheet().style(row, column).fill.representativeColor();
            ASSERT_TRUE(colour);
            EXPECT_EQ(colour->rgbText(), "FFDCEBFF");
        }
    // Checked at A2, the corner farthest from the anchor, so clearing only the anchor cell would
    // not pass.
    p.toolButton(u"Clear fill"_s)->click();
    EXPECT_TRUE(buffer.activeSheet().style(2, 1).fill.isEmpty());
    buffer.setCellText(3, 2, u"v"_s);
    // The new row goes in above the anchor's row 3 and pushes "v" from B3 to B4. The new column
    // then goes in before column B and pushes it on to C4.
    p.toolButton(u"Insert row"_s)->click();
    EXPECT_EQ(cell(4, 2), u"v"_s);
    p.toolButton(u"Insert column"_s)->click();
    EXPECT_EQ(cell(4, 3), u"v"_s);
}

TEST_F(PanelTest, SheetTabsSelectAddAndTheirMenuActsOnTheClickedTab) {
    SpreadsheetPanel& p = shown();
    EXPECT_EQ(p.sheetTabs().size(), 1);
    {
        // The first entry renames and the second deletes; later steps trigger them by these
        // positions. A workbook must keep one sheet, so Delete is disabled here.
        const auto menu = p.makeTabMenu(0);
        EXPECT_FALSE(menu->actions().at(1)->isEnabled()) << "Delete with one sheet";
        EXPECT_EQ(menu->actions().at(0)->text(), u"Rename…"_s);
        EXPECT_EQ(menu->actions().at(1)->text(), u"Delete"_s);
    }
    // A new sheet becomes the active one, so after two clicks the active index is 2.
    p.addSheetButton()->click();
    p.addSheetButton()->click();
    ASSERT_EQ(p.sheetTabs().size(), 3);
    EXPECT_EQ(p.sheetTabs().at(2)->text(), u"Sheet3"_s);
    EXPECT_EQ(buffer.activeSheetIndex(), 2);
    p.setSelection(SpreadsheetSelection::cell(4, 4));
    // Going to another sheet puts the selection back on A1 instead of carrying D4 over.
    p.sheetTabs().at(0)->click();
    EXPECT_EQ(buffer.activeSheetIndex(), 0);
    EXPECT_EQ(p.selection(), SpreadsheetSelection::cell(1, 1));

    // Delete on Sheet2's tab while Sheet1 is active deletes Sheet2.
    const auto menu = p.makeTabMenu(1);
    ASSERT_TRUE(menu->actions().at(1)->isEnabled());
    menu->actions().at(1)->trigger();
    ASSERT_EQ(buffer.workbook().sheets.size(), 2u);
    EXPECT_EQ(buffer.workbook().sheets[0].name, "Sheet1");
    EXPECT_EQ(buffer.workbook().sheets[1].name, "Sheet3");
    EXPECT_EQ(p.sheetTabs().size(), 2);

    // Rename… on Sheet3's tab fills the alert with its name and renames it.
    p.makeTabMenu(1)->actions().at(0)->trigger();
    // trigger() has returned while the dialog is still open, so the dialog must not block;
    // otherwise the typing below could not happen.
    ASSERT_TRUE(p.renameDialog());
    EXPECT_TRUE(p.renameDialog()->isVisible());
    EXPECT_EQ(p.renameDialog()->windowTitle(), u"Rename Sheet"_s);
    EXPECT_EQ(p.renameField()->text(), u"Sheet3"_s);
    EXPECT_EQ(p.renameField()->placeholderText(), u"Sheet name"_s);
    // Without this the typing would add to the name already in the field instead of replacing it.
    p.renameField()->selectAll();
    QTest::keyClicks(p.renameField(), u"Totals"_s);
    p.renameDialog()->accept();
    EXPECT_EQ(buffer.workbook().sheets[1].name, "Totals");
    EXPECT_EQ(buffer.workbook().sheets[0].name, "Sheet1");
    // Accepting hides the dialog, but the panel must still hand out the object here.
    EXPECT_FALSE(p.renameDialog()->isVisible());
}

TEST_F(PanelTest, AnOpenEditIsEnteredInItsOwnCellBeforeTheSheetChanges) {
    SpreadsheetPanel& p = shown();
    buffer.addSheet();
    buffer.selectSheet(0);
    // Reads one cell of any sheet by the sheet's name, because cell() sees only the active one.
    // The block asked for is a single row and column, so its first value is the cell.
    const auto value = [&](std::int64_t sheet, std::int64_t row, std::int64_t column) {
        return buffer.displayValues(QString::fromStdString(buffer.workbook().sheets[sheet].name), row, column, row,
                                    column)
            .front()
            .front();
    };
    // Each way the person leaves the sheet while typing in Sheet1!B3.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"another sheet's tab", [&] { p.sheetTabs().at(1)->click(); }},
        {"a new sheet", [&] { p.addSheetButton()->click(); }},
        {"deleting another sheet", [&] { p.makeTabMenu(1)->actions().at(1)->trigger(); }},
    };
    for (const auto& [way, leave] : ways) {
        // The ways share one buffer and add or delete sheets, so a second sheet is put back if
        // needed: two of the ways act on the tab at index 1.
        if (buffer.workbook().sheets.size() < 2)
            buffer.addSheet();
        // The way before may have left another sheet active.
        p.selectSheetTab(0);
        p.setSelection(SpreadsheetSelection::cell(3, 2));
        p.grid()->setFocus();
        key(Qt::Key_X);
        ASSERT_TRUE(p.isEditing()) << way;
        // The open edit records its own sheet along with row and column: sheet 0, B3.
        EXPECT_EQ(buffer.openEdit(), (SpreadsheetBuffer::OpenEdit{0, 3, 2})) << way;
        // The edit must be entered while Sheet1 is still its target. Entered after the change, "x"
        // would go to whatever sheet and cell are then selected.
        leave();
        EXPECT_FALSE(p.isEditing()) << way;
        EXPECT_FALSE(buffer.openEdit()) << way;
        EXPECT_EQ(value(0, 3, 2), u"x"_s) << way;
        // A1 is where the selection goes when the sheet changes, so an edit entered too late would
        // turn up there.
        for (std::int64_t sheet = 1; sheet < std::int64_t(buffer.workbook().sheets.size()); ++sheet)
            EXPECT_EQ(value(sheet, 1, 1), QString()) << way << ": nothing lands on sheet " << sheet;
        // Clears B3 on Sheet1, whichever sheet is active, so that the next way cannot pass on the
        // "x" left by this one.
        buffer.setCells(0, {{3, 2, QString()}});
    }
}

TEST_F(PanelTest, TheFormulaBarFollowsTheAnchorAndShowsFormulas) {
    SpreadsheetPanel& p = shown();
    EXPECT_EQ(p.formulaField()->placeholderText(), u"Value or =formula"_s);
    buffer.setCells({{1, 1, u"=1+1"_s}, {2, 1, u"text"_s}});
    // The selection starts on A1, and the bar shows the formula itself, not its result 2.
    EXPECT_EQ(p.formulaBarText(), u"=1+1"_s);
    p.setSelection(SpreadsheetSelection::cell(2, 1));
    EXPECT_EQ(p.formulaBarText(), u"text"_s);
    // Typing in the formula bar during an edit shows in the in-cell editor.
    p.beginCellEdit();
    // The bar holds the cell's text with the caret at its end, so the new character is added:
    // "text!".
    QTest::keyClicks(p.formulaField(), u"!"_s);
    EXPECT_EQ(p.editText(), u"text!"_s);
}

TEST_F(PanelTest, ItShowsWaitingOpeningAndTheLoadErrorAlone) {
    workspace.buffer = nullptr;
    // A second panel is needed because the fixture's own was built while the workspace had a
    // buffer.
    SpreadsheetPanel orphan(QUuid::createUuid(), workspace);
    orphan.show();
    EXPECT_FALSE(orphan.buffer());
    EXPECT_FALSE(orphan.grid());

    QTemporaryDir dir;
    workspace.buffer = &buffer;
    // A folder is refused at once, so the message is checked without waiting for a load.
    buffer.open(QUrl::fromLocalFile(dir.path()), std::nullopt);
    panel->show();
    ASSERT_TRUE(panel->messageLabel()->isVisible());
    EXPECT_EQ(panel->messageLabel()->text(), u"Folders can’t be opened as Sheets."_s);
    EXPECT_FALSE(panel->grid());
    EXPECT_FALSE(panel->toolButton(u"Undo"_s));
}

TEST_F(PanelTest, SavingOverAFileChangedOnDiskAsksThePerson) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"table.csv"_s);
    {
        // The scope closes the file, so its bytes are written out before the buffer opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a,b\r\n");
    }
    buffer.open(QUrl::fromLocalFile(path), std::nullopt);
    panel->show();
    // Loading may finish later, so events are run until it has, for at most ten seconds. An edit
    // before that would have no sheet to go to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buffer.isLoaded(); }, 10000));
    buffer.setCellText(2, 1, u"mine"_s);
    {
        // Plays another program that adds a row after the buffer has read the file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("theirs,row\r\n");
    }
    // save() gives text back when it did not save, and nothing when it did.
    EXPECT_TRUE(buffer.save().has_value());
    EXPECT_TRUE(panel->conflictBar()->isVisible());
    // Saving anyway replaces the whole file with the buffer's content. The two versions are not
    // merged, so the other program's row is lost.
    panel->conflictBar()->saveAnywayButton()->click();
    EXPECT_FALSE(panel->conflictBar()->isVisible());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("mine")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("theirs")) << saved.toStdString();
}

TEST_F(PanelTest, ABufferThatGoesFirstLeavesThePanelInert) {
    // Made apart from the fixture's buffer so that it can be destroyed while a panel still shows
    // it.
    auto owned = std::make_unique<SpreadsheetBuffer>(QUuid::createUuid());
    owned->startUntitled(std::nullopt);
    owned->setCellText(1, 1, u"x"_s);
    workspace.buffer = owned.get();
    SpreadsheetPanel p(owned->tabID(), workspace);
    p.resize(600, 400);
    p.show();
    ASSERT_TRUE(p.grid());
    owned->discardDraft();
    owned.reset();
    // No call tells the panel that the buffer has gone; it has to notice by itself. Its grid stays
    // as an object but is hidden.
    EXPECT_FALSE(p.buffer());
    EXPECT_FALSE(p.grid()->isVisible());
    // Nothing the panel offers touches the gone buffer.
    p.copySelection();
    p.pasteClipboard();
    p.commitCellEdit(u"y"_s);
    // Rendering to a pixmap runs the painting code too, which must manage without a buffer.
    p.grab();
}

// A workbook of twelve months in a pane beside the chat: every sheet can be
// reached by the wheel, by Ctrl+PgUp and Ctrl+PgDn and from the menu of all
// sheets, and the shown sheet's tab is always in view.
// A workbook that opens on a sheet far along its tabs shows that sheet's
// tab from the start, in a pane too narrow for them all.
TEST_F(PanelTest, TheShownSheetsTabIsInViewFromTheStart) {
    buffer.startUntitled(std::nullopt);
    for (int i = 1; i < 30; ++i)
        buffer.addSheet();
    // Chosen before the panel is first shown, so the strip must scroll on its first layout and not
    // in answer to a change of sheet.
    buffer.selectSheet(26);
    SpreadsheetPanel& p = shownNarrow();
    ASSERT_NE(p.sheetTabScroller(), nullptr);
    ASSERT_EQ(p.sheetTabs().size(), 30);
    EXPECT_TRUE(tabInView(26));
    // Shows that the strip really is too narrow; otherwise the check before it would prove
    // nothing.
    EXPECT_FALSE(tabInView(0));
}

TEST_F(PanelTest, EverySheetCanBeReachedAndTheShownOnesTabIsInView) {
    const QStringList months = {u"January"_s, u"February"_s, u"March"_s,     u"April"_s,   u"May"_s,      u"June"_s,
                                u"July"_s,    u"August"_s,   u"September"_s, u"October"_s, u"November"_s, u"December"_s};
    buffer.startUntitled(std::nullopt);
    buffer.renameActiveSheet(months[0]);
    for (qsizetype i = 1; i < months.size(); ++i) {
        buffer.addSheet();
        // addSheet() makes the new sheet active, so the rename reaches the sheet just added.
        buffer.renameActiveSheet(months[i]);
    }
    buffer.selectSheet(0);
    SpreadsheetPanel& p = shownNarrow();
    QScrollArea* strip = p.sheetTabScroller();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(p.sheetTabs().size(), 12);
    const auto inView = [&](int index) { return tabInView(index); };
    ASSERT_TRUE(inView(0));
    ASSERT_FALSE(inView(11)) << "the pane is too narrow for twelve tabs";

    // The wheel turned towards the person, as on a mouse without a sideways wheel.
    const auto wheel = [&](int notches) {
        // Qt counts 120 for one notch of a wheel, negative when turned towards the person. Only
        // the vertical part is set, so the strip must turn it into sideways scrolling.
        const QPointF at = strip->viewport()->rect().center();
        QWheelEvent event(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
    };
    // The limit of 100 turns makes a wheel that does nothing fail the test instead of running it
    // forever.
    for (int turns = 0; turns < 100 && !inView(11); ++turns)
        wheel(1);
    EXPECT_TRUE(inView(11)) << "the wheel reaches December";
    EXPECT_FALSE(inView(0));
    // A single large turn, far past the start, where the strip must simply stop.
    wheel(-100);
    EXPECT_TRUE(inView(0)) << "and turns back to January";
    EXPECT_EQ(buffer.activeSheetIndex(), 0) << "the wheel only scrolls";

    // Ctrl+PgDn and Ctrl+PgUp from the grid turn the sheet, never a page of it.
    p.grid()->setFocus();
    for (int i = 1; i < 12; ++i) {
        key(Qt::Key_PageDown, Qt::ControlModifier);
        ASSERT_EQ(buffer.activeSheetIndex(), i);
        EXPECT_TRUE(inView(i)) << months[i].toStdString();
    }
    // The last sheet does not wrap round to the first.
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(buffer.activeSheetIndex(), 11) << "December is the last";
    EXPECT_EQ(p.selection(), SpreadsheetSelection::cell(1, 1)) << "the grid turned no page";
    key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(buffer.activeSheetIndex(), 10);
    EXPECT_TRUE(inView(10));

    // The menu of all sheets, the shown one checked.
    ASSERT_NE(p.allSheetsButton(), nullptr);
    EXPECT_TRUE(p.allSheetsButton()->isVisible());
    const auto menu = p.makeSheetsMenu();
    ASSERT_EQ(menu->actions().size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(menu->actions().at(i)->text(), months[i]);
        EXPECT_EQ(menu->actions().at(i)->isChecked(), i == 10) << months[i].toStdString();
    }
    menu->actions().at(0)->trigger();
    EXPECT_EQ(buffer.activeSheetIndex(), 0);
    EXPECT_TRUE(inView(0));

    // An edit leaves the strip where the person scrolled it.
    wheel(100);
    // January is the active sheet but now scrolled out of view, so any later scroll back to the
    // active tab would show.
    ASSERT_FALSE(inView(0));
    buffer.setCellText(1, 1, u"x"_s);
    // Gives work that the edit may have put off a chance to run, so a late scroll back would be
    // caught as well.
    QCoreApplication::processEvents();
    EXPECT_FALSE(inView(0));
}

}  // namespace
}  // namespace orvel
