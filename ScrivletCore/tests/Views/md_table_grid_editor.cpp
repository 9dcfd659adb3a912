// The table grid editor and its overlay in a live editor: cells edited in place
// and written back over the table's current text, the keys that leave a table,
// column edges, the marks and menus, wheel routing and the remembered offsets.

#include "EditorTestSupport.h"

#include "ScrivletCore/Views/MenuSymbols.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TableGridView.h"
#include "ScrivletCore/Views/WideTableOverlay.h"

#include <QMenu>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

const QString kTable = QStringLiteral("| Item | Cost |\n|---|---|\n| Rent | 12 |\n| Food | 30 |");
const QString kWide =
    QStringLiteral("| Region | January | February | March | April | May | June | July | August | September | October |\n"
                   "|---|---|---|---|---|---|---|---|---|---|---|\n"
                   "| North | 10 | 12 | 14 | 16 | 18 | 20 | 22 | 24 | 26 | 28 |");

// Lets the deferred restyle hop and the coalesced overlay update run.
void settle(BoundEditor& editor) {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    editor.settle();
}

// The overlay of the table starting at `location`; the first one without it.
WideTableOverlay* overlayAt(BoundEditor& editor, std::optional<qsizetype> location = std::nullopt) {
    WideTableOverlay* first = nullptr;
    for (const auto& [id, overlay] : editor.view().wideTableOverlays()) {
        const qsizetype start = overlay->gridView()->info()->sourceRange.location;
        if (location && start == *location)
            return overlay;
        if (!first || start < first->gridView()->info()->sourceRange.location)
            first = overlay;
    }
    return location ? nullptr : first;
}

TableGridView& grid(BoundEditor& editor, std::optional<qsizetype> location = std::nullopt) {
    WideTableOverlay* overlay = overlayAt(editor, location);
    EXPECT_NE(overlay, nullptr);
    return *overlay->gridView();
}

QPointF cellCentre(const TableGridView& view, qsizetype row, qsizetype column) {
    return view.info()->layout.cellRect(row, column).center();
}

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void click(TableGridView& view, QPointF at) {
    send(&view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(&view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Opens cell (row, column) by a click, after the restyle when the click committed.
TableCellField* openCell(BoundEditor& editor, qsizetype row, qsizetype column) {
    click(grid(editor), cellCentre(grid(editor), row, column));
    settle(editor);
    return grid(editor).field();
}

void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, Qt::Key(code), modifiers);
}

}  // namespace

TEST(TableGrid, OneOverlayPerTableAndNoneWithoutTables) {
    BoundEditor plain(QStringLiteral("no tables here\n"));
    settle(plain);
    EXPECT_TRUE(plain.view().wideTableOverlays().empty());

    BoundEditor editor(QStringLiteral("intro\n\n") + kTable + QStringLiteral("\n\nmiddle\n\n") + kWide + u'\n');
    settle(editor);
    ASSERT_EQ(editor.view().wideTableOverlays().size(), 2u);
    const qsizetype first = editor.bound.indexOf(u'|');
    WideTableOverlay* overlay = overlayAt(editor, first);
    ASSERT_NE(overlay, nullptr);
    // Laid over the table's reserved space, as wide as the text container.
    EXPECT_EQ(overlay->parentWidget(), &editor.view());
    EXPECT_EQ(overlay->width(), int(editor.view().markdownLayout().containerWidth()));
    EXPECT_GT(overlay->height(), 0);

    // Deleting a table removes its overlay at the next update; the last one, all.
    editor.view().replaceText({first, kTable.size()}, QString(), QStringLiteral("Delete"));
    settle(editor);
    EXPECT_EQ(editor.view().wideTableOverlays().size(), 1u);
    const qsizetype wide = editor.view().string().indexOf(u'|');
    editor.view().replaceText({wide, kWide.size()}, QString(), QStringLiteral("Delete"));
    settle(editor);
    EXPECT_TRUE(editor.view().wideTableOverlays().empty());
}

TEST(TableGrid, AFormulaTypedInACellIsStoredAsALinkAndShownAsItsTip) {
    BoundEditor editor(kTable + u'\n');
    settle(editor);
    TableCellField* field = openCell(editor, 1, 1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("=1+2"));
    key(field, Qt::Key_Tab);
    settle(editor);
    EXPECT_TRUE(editor.bound.contains(QStringLiteral("| Rent | [?](#1+2) |"))) << qPrintable(editor.bound);
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Edit Table"));
    // Tab moved on to the next cell, opened after the restyle.
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{2, 0}));
    // The formula cell's tip; plain cells have none.
    EXPECT_EQ(grid(editor).toolTipAt(cellCentre(grid(editor), 1, 1)), QStringLiteral("=1+2"));
    EXPECT_EQ(grid(editor).toolTipAt(cellCentre(grid(editor), 1, 0)), QString());
    // Reopened, the cell shows the formula as it was typed, and what is typed
    // after it goes on the formula.
    field = openCell(editor, 1, 1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("=1+2"));
    QTest::keyClicks(field, QStringLiteral("*3"));
    key(field, Qt::Key_Tab);
    settle(editor);
    EXPECT_TRUE(editor.bound.contains(QStringLiteral("| Rent | [?](#1+2*3) |"))) << qPrintable(editor.bound);
}

// A cell whose formula link has other text than the editor writes, or text
// beside the link, shows as it is stored, and opening and leaving it changes
// nothing.
TEST(TableGrid, AFormulaCellOfAnotherFormShowsAsStoredAndLeavingItWritesNothing) {
    const struct {
        const char* cell;
        const char* shown;
    } cases[] = {
        {"[42](#1+2)", "=1+2"},
        {"about [?](#1+2) more", "about [?](#1+2) more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const QString text = QStringLiteral("| Cost | Item |\n|---|---|\n| %1 | Rent |\n").arg(QString::fromUtf8(c.cell));
        BoundEditor editor(text);
        settle(editor);
        TableCellField* field = openCell(editor, 1, 0);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text().toStdString(), c.shown);
        key(field, Qt::Key_Tab);
        settle(editor);
        EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{1, 1}));
        EXPECT_EQ(editor.bound, text);
        EXPECT_FALSE(editor.view().canUndo());
    }
}

TEST(TableGrid, ACommitWritesOverTheTablesCurrentTextAfterEditsAboveIt) {
    BoundEditor editor(QStringLiteral("top\n\n") + kTable + QStringLiteral("\n\nafter\n"));
    settle(editor);
    TableCellField* field = openCell(editor, 1, 0);
    ASSERT_NE(field, nullptr);
    const SharedTableRenderInfo drawn = grid(editor).info();
    // Someone edits above the table while the cell is open (no overlay update yet).
    editor.view().performNamedEdit({0, 0}, QStringLiteral("A longer first paragraph.\n\n"), QStringLiteral("Typing"));
    ASSERT_EQ(grid(editor).info(), drawn);
    field->setText(QStringLiteral("Lease"));
    key(field, Qt::Key_Return);
    settle(editor);
    // Only the cell's text changed in the source.
    EXPECT_EQ(editor.bound, QStringLiteral("A longer first paragraph.\n\ntop\n\n"
                                           "| Item | Cost |\n|---|---|\n| Lease | 12 |\n| Food | 30 |\n\nafter\n"));
    // Return opened the cell below, at the table's new place.
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{2, 0}));
    // One undo takes the whole table back.
    grid(editor).endEditing();
    editor.view().undo();
    settle(editor);
    EXPECT_EQ(editor.bound, QStringLiteral("A longer first paragraph.\n\ntop\n\n") + kTable + QStringLiteral("\n\nafter\n"));
}

TEST(TableGrid, ATableChangedUnderTheEditorWritesNothing) {
    BoundEditor editor(kTable + QStringLiteral("\n\nafter\n"));
    settle(editor);
    TableCellField* field = openCell(editor, 1, 0);
    ASSERT_NE(field, nullptr);
    // The table's own text changes behind the open editor (a host write, say).
    const qsizetype food = editor.view().string().indexOf(QStringLiteral("Food"));
    editor.view().performNamedEdit({food, 4}, QStringLiteral("Fuel"), QStringLiteral("Typing"));
    const QString before = editor.view().string();
    field->setText(QStringLiteral("Lease"));
    grid(editor).commit(std::nullopt, std::nullopt, QStringLiteral("Edit Table"));
    EXPECT_EQ(editor.view().string(), before);
    EXPECT_EQ(grid(editor).field(), nullptr);
    EXPECT_EQ(grid(editor).editingCell(), std::nullopt);
}

TEST(TableGrid, KeysThatLeaveTheTablePutTheCaretBesideIt) {
    struct Case {
        const char* name;
        QString before, after;  // around the table
        qsizetype row;
        int key;
        QString typed;
        QString expectedBefore, expectedAfter;  // around the table afterwards
        bool caretAfter;
    };
    const QString table = kTable;
    const QString typed = QStringLiteral("| Item | Cost |\n|---|---|\n| Rent | 12 |\n| Fuel | 30 |");
    const QList<Case> cases{
        {"escape after nothing typed", "a\n\n", "\n\nz", 1, Qt::Key_Escape, "", "a\n\n", "\n\nz", true},
        {"up on the header", "a\n\n", "\n\nz", 0, Qt::Key_Up, "", "a\n\n", "\n\nz", false},
        {"down on the last row", "a\n\n", "\n\nz", 2, Qt::Key_Down, "", "a\n\n", "\n\nz", true},
        {"up at the start of the text", "", "\n\nz", 0, Qt::Key_Up, "", "\n", "\n\nz", false},
        {"down at the end of the text", "a\n\n", "", 2, Qt::Key_Down, "", "a\n\n", "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundEditor editor(c.before + table + c.after);
        settle(editor);
        TableCellField* field = openCell(editor, c.row, 0);
        ASSERT_NE(field, nullptr);
        if (!c.typed.isEmpty())
            field->setText(c.typed);
        key(field, c.key);
        settle(editor);
        EXPECT_EQ(grid(editor).field(), nullptr);
        EXPECT_EQ(editor.view().string(), c.expectedBefore + table + c.expectedAfter);
        const qsizetype start = c.expectedBefore.size();
        const qsizetype caret = c.caretAfter ? start + table.size() + 1 : std::max<qsizetype>(start - 1, 0);
        EXPECT_EQ(editor.view().selectedRange(), (TextRange{caret, 0}));
        EXPECT_TRUE(editor.view().hasFocus());
    }
    // Text typed before Down on the last row, or before Escape, is kept (as
    // leaving any text keeps what was typed), and the caret still leaves.
    for (const int leave : {int(Qt::Key_Down), int(Qt::Key_Escape)}) {
        BoundEditor editor(QStringLiteral("a\n\n") + table + QStringLiteral("\n\nz"));
        settle(editor);
        TableCellField* field = openCell(editor, 2, 0);
        ASSERT_NE(field, nullptr);
        field->setText(QStringLiteral("Fuel"));
        key(field, leave);
        settle(editor);
        EXPECT_EQ(editor.view().string(), QStringLiteral("a\n\n") + typed + QStringLiteral("\n\nz"));
        EXPECT_EQ(editor.view().selectedRange(), (TextRange{3 + typed.size() + 1, 0}));
    }
    BoundEditor editor(QStringLiteral("a\n\n") + table + QStringLiteral("\n\nz"));
    settle(editor);
    TableCellField* field = nullptr;
    // Shift-Tab in the first header cell does nothing.
    field = openCell(editor, 0, 0);
    ASSERT_NE(field, nullptr);
    const QString before = editor.view().string();
    key(field, Qt::Key_Backtab, Qt::ShiftModifier);
    settle(editor);
    EXPECT_EQ(editor.view().string(), before);
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{0, 0}));
}

// Return on the last row, or Tab on its last cell, opens a new row under it;
// the row is kept once something is typed into it, and left empty (for
// another row, out of the grid, by Escape or by a click elsewhere) it goes
// again: no empty row is saved.
TEST(TableGrid, ARowAddedByReturnOrTabStaysOnlyWhenTypedInto) {
    const QString table = kTable;
    // The new row is written aligned, and what is typed into it then goes in
    // as typed.
    const QString written = kTable + QStringLiteral("\n|      | 7 |");
    struct Case {
        const char* name;
        qsizetype column;            // opened on the last row
        int add;                     // the key that adds the row
        std::function<void(TableCellField*, BoundEditor&)> then;
        QString expected;            // the table afterwards
    };
    const auto up = [](TableCellField* field, BoundEditor&) { key(field, Qt::Key_Up); };
    const QList<Case> cases{
        {"return, then up", 1, Qt::Key_Return, up, table},
        {"tab on the last cell, then up", 1, Qt::Key_Tab, up, table},
        {"return, then escape", 1, Qt::Key_Return, [](TableCellField* field, BoundEditor&) { key(field, Qt::Key_Escape); },
         table},
        {"return, then a click on another cell", 1, Qt::Key_Return,
         [](TableCellField*, BoundEditor& editor) { click(grid(editor), cellCentre(grid(editor), 1, 0)); }, table},
        {"return again and again", 1, Qt::Key_Return,
         [](TableCellField* field, BoundEditor& editor) {
             key(field, Qt::Key_Return);
             settle(editor);
             key(grid(editor).field(), Qt::Key_Return);
             settle(editor);
             key(grid(editor).field(), Qt::Key_Up);
         },
         table},
        {"return, then typed into", 1, Qt::Key_Return,
         [](TableCellField* field, BoundEditor&) {
             field->setText(QStringLiteral("7"));
             key(field, Qt::Key_Up);
         },
         written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundEditor editor(QStringLiteral("a\n\n") + table + QStringLiteral("\n\nz"));
        settle(editor);
        TableCellField* field = openCell(editor, 2, c.column);
        ASSERT_NE(field, nullptr);
        key(field, c.add);
        settle(editor);
        ASSERT_NE(grid(editor).editingCell(), std::nullopt);
        EXPECT_EQ(grid(editor).editingCell()->row, 3) << "the new row is open";
        c.then(grid(editor).field(), editor);
        settle(editor);
        grid(editor).endEditing();
        editor.settle();
        EXPECT_EQ(editor.bound.toStdString(), (QStringLiteral("a\n\n") + c.expected + QStringLiteral("\n\nz")).toStdString());
        // A row that went again leaves no step behind: the text is as it was.
        EXPECT_EQ(editor.view().canUndo(), c.expected != table);
    }
}

TEST(TableGrid, ColumnEdgesFitOnDoubleClickAndResizeOnDrag) {
    MarkdownTable fixed = *MarkdownTable::fromSource(kTable);
    fixed.columnWidths[0] = MarkdownTable::ColumnWidth::points(120);
    BoundEditor editor(fixed.markdown() + QStringLiteral("\n\nafter\n"));
    settle(editor);
    TableGridView* view = &grid(editor);
    const auto edgePoint = [&](qsizetype k) {
        const TableGridLayout& layout = grid(editor).info()->layout;
        return QPointF(layout.columnLeft[k] - 0.5, layout.rowTop[1] + 4);
    };
    const auto widths = [&] { return MarkdownTable::fromSource(editor.view().string().section(QStringLiteral("\n\n"), 0, 0))->columnWidths; };

    // The pointer over a column line shows the resize cursor.
    EXPECT_TRUE(view->showsResizeCursorAt(edgePoint(1)));
    EXPECT_FALSE(view->showsResizeCursorAt(cellCentre(*view, 1, 0)));

    // Double-click: back to auto, one undo step "Fit Column Width".
    const QPointF edge = edgePoint(1);
    send(view, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, edge, Qt::LeftButton, Qt::NoButton);
    send(view, QEvent::MouseButtonDblClick, edge, Qt::LeftButton, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, edge, Qt::LeftButton, Qt::NoButton);
    settle(editor);
    EXPECT_EQ(widths()[0], MarkdownTable::ColumnWidth::automatic());
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Fit Column Width"));
    // Already auto: nothing is written.
    const QString fitted = editor.view().string();
    view = &grid(editor);
    send(view, QEvent::MouseButtonDblClick, edgePoint(1), Qt::LeftButton, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, edgePoint(1), Qt::LeftButton, Qt::NoButton);
    settle(editor);
    EXPECT_EQ(editor.view().string(), fitted);

    const auto drag = [&](qsizetype k, double dx) {
        TableGridView* v = &grid(editor);
        const QPointF from = edgePoint(k);
        send(v, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(v->resizing().has_value());
        EXPECT_TRUE(v->visibleMarkers().isEmpty());
        send(v, QEvent::MouseMove, from + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
        send(v, QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(v->resizing().has_value());
        settle(editor);
    };
    // Under a point: nothing.
    drag(1, 0.4);
    EXPECT_EQ(editor.view().string(), fitted);
    // Far left: the narrowest column, 41 points.
    drag(1, -500);
    EXPECT_EQ(widths()[0], MarkdownTable::ColumnWidth::points(41));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Resize Column"));
    // Wider by 30 points.
    drag(1, 30);
    EXPECT_EQ(widths()[0], MarkdownTable::ColumnWidth::points(71));
}

TEST(TableGrid, MarksAndMenusEditTheTableAndOpenTheirCell) {
    BoundEditor editor(kTable + QStringLiteral("\n\nafter\n"));
    settle(editor);
    TableGridView* view = &grid(editor);
    const TableGridLayout& layout = view->info()->layout;
    // The add-row bar under the table.
    const QRectF bar = layout.markerRect(TableGridMarker::addRow());
    click(*view, bar.center());
    settle(editor);
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Add Row"));
    EXPECT_EQ(MarkdownTable::fromSource(editor.view().string().section(QStringLiteral("\n\n"), 0, 0))->rows.size(), 3);
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{3, 0}));

    // The cell menu: sections separated, enabled and checked as the commands say.
    view = &grid(editor);
    const std::optional<TableGridCommand::Sections> sections = view->cellMenuCommands(cellCentre(*view, 0, 1));
    ASSERT_TRUE(sections);
    QStringList shown;
    {
        const std::unique_ptr<QMenu> menu(view->makeMenu(*sections));
        for (QAction* action : menu->actions()) {
            // Items carry the symbol their title names, as the editor's own menu does.
            if (!action->isSeparator()) {
                EXPECT_EQ(!action->icon().isNull(), MenuSymbols::forTitle(action->text()).has_value())
                    << action->text().toStdString();
            }
            shown.append(action->isSeparator() ? QStringLiteral("-")
                                               : action->text() + (action->isEnabled() ? "" : " (off)") +
                                                     (action->isChecked() ? " ✓" : ""));
        }
    }
    EXPECT_EQ(shown.join(u'|'),
              QStringLiteral("Insert Row Above (off)|Insert Row Below|Delete Row (off)|-|Insert Column Left|"
                             "Insert Column Right|Delete Column|-|Move Column Left|Move Column Right (off)|-|"
                             "Align Left ✓|Align Center|Align Right|-|Edit as Markdown"));
    EXPECT_EQ(view->cellMenuCommands(QPointF(-5, -5)), std::nullopt);

    // "Insert Row Below" on the header opens the new first body row.
    grid(editor).endEditing();
    for (const TableGridCommand& command : (*sections)[0]) {
        if (command.title == QStringLiteral("Insert Row Below"))
            grid(editor).runCommand(command);
    }
    settle(editor);
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Insert Row Below"));
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{1, 1}));

    // "Edit as Markdown" shows the source: the overlay goes, the caret is in it.
    grid(editor).runCommand((*sections)[4][0]);
    settle(editor);
    EXPECT_TRUE(editor.view().wideTableOverlays().empty());
    EXPECT_EQ(editor.coordinator().revealedTableLocation, std::optional<qsizetype>(0));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 0}));
}

TEST(TableGrid, AReadOnlyViewOffersNoMarksNoResizingAndNoEditor) {
    MarkdownEditorParams params;
    params.isEditable = false;
    BoundEditor editor(kTable + u'\n', params);
    settle(editor);
    TableGridView& view = grid(editor);
    send(&view, QEvent::MouseMove, cellCentre(view, 1, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(view.visibleMarkers().isEmpty());
    EXPECT_FALSE(view.showsResizeCursorAt(QPointF(view.info()->layout.columnLeft[1] - 0.5, 20)));
    click(view, cellCentre(view, 1, 0));
    settle(editor);
    EXPECT_EQ(grid(editor).field(), nullptr);
    EXPECT_EQ(editor.view().string(), kTable + u'\n');
}

TEST(TableGrid, ACaretArrivingInATableOpensItsGrid) {
    // A line right under the last row would be a row too: a blank line ends the table.
    const QString text = QStringLiteral("above\n") + kTable + QStringLiteral("\n\nbelow\n");
    BoundEditor editor(text);
    settle(editor);
    editor.caret(2);
    settle(editor);
    editor.caret(7);  // inside the table, from above: the header
    settle(editor);
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{0, 0}));
    grid(editor).endEditing();

    editor.view().setFocus();
    editor.caret(text.size() - 2);
    settle(editor);
    editor.caret(6 + kTable.size());  // the table's end, from below: the last row
    settle(editor);
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{2, 0}));
}

TEST(TableGrid, WheelsAndOffsets) {
    QString text = kWide + u'\n';
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("\nline %1\n").arg(i);
    BoundEditor editor(text);
    settle(editor);
    WideTableOverlay* overlay = overlayAt(editor);
    ASSERT_NE(overlay, nullptr);
    ASSERT_GT(overlay->horizontalScrollBar()->maximum(), 0) << "the table is not wider than its space";
    ClampedScrollView& scroll = *editor.widget->scrollView();
    TableGridView& view = *overlay->gridView();
    const auto wheel = [&](QPoint delta) {
        const QPointF at = cellCentre(view, 1, 1);
        QWheelEvent event(at, view.mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        // As from the window system: only those go on to the parents when ignored.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // Straight to notify: sendEvent would clear the mark.
        qApp->notify(&view, &event);
    };
    struct Case {
        const char* name;
        QPoint delta;
        bool table;
    };
    for (const Case& c : {Case{"sideways", QPoint(-60, 0), true}, Case{"down", QPoint(0, -60), false},
                          Case{"diagonal, equal", QPoint(-60, -60), false}}) {
        SCOPED_TRACE(c.name);
        const int offset = overlay->horizontalOffset();
        const double clip = scroll.clipY();
        wheel(c.delta);
        EXPECT_EQ(overlay->horizontalOffset() != offset, c.table);
        EXPECT_EQ(scroll.clipY() != clip, !c.table);
    }

    // The offset survives a restyle, and the overlay being made again. Half the way across, since how far the
    // table scrolls depends on the fonts the system has.
    scroll.scrollClipTo(0);
    const int across = overlay->horizontalScrollBar()->maximum() / 2;
    ASSERT_GT(across, 0);
    overlay->setHorizontalOffset(across);
    const qint64 id = overlay->sourceID();
    EXPECT_EQ(editor.view().tableHorizontalScrollOffsets().value(id), across);
    editor.coordinator().restyle({{0, editor.view().string().size()}}, editor.view());
    settle(editor);
    ASSERT_EQ(overlayAt(editor), overlay);
    EXPECT_EQ(overlay->horizontalOffset(), across);
    editor.view().removeAllWideTableOverlays();
    editor.view().updateWideTableOverlays();
    ASSERT_NE(overlayAt(editor), nullptr);
    EXPECT_EQ(overlayAt(editor)->horizontalOffset(), across);

    // Editing the table gives it a new id; the overlay is kept, with its offset.
    QPointer<WideTableOverlay> kept = overlayAt(editor);
    MarkdownTable changed = kept->gridView()->info()->table;
    changed.setCell(1, 1, QStringLiteral("99"));
    kept->gridView()->commit(changed, std::nullopt, QStringLiteral("Edit Table"));
    settle(editor);
    ASSERT_EQ(editor.view().wideTableOverlays().size(), 1u);
    EXPECT_EQ(overlayAt(editor), kept.data());
    EXPECT_NE(kept->sourceID(), id);
    EXPECT_EQ(kept->horizontalOffset(), across);
}

TEST(TableGrid, WithAReadingWidthOverlaysSpanTheHostAndFollowTheTextView) {
    MarkdownEditorParams params;
    params.configuration.readingWidth = 400;
    BoundEditor editor(QStringLiteral("intro\n\n") + kWide + u'\n', params);
    settle(editor);
    WideTableOverlay* overlay = overlayAt(editor);
    ASSERT_NE(overlay, nullptr);
    NativeTextView& view = editor.view();
    QWidget* host = view.parentWidget();
    EXPECT_EQ(overlay->parentWidget(), host);
    EXPECT_EQ(overlay->x(), 0);
    EXPECT_EQ(overlay->width(), host->width());
    const double inset = overlay->leftContentInset();
    EXPECT_NEAR(inset, view.x() + view.viewport()->x(), 1.0);
    // The text view moving sideways moves the table's start; never below 0.
    view.realignWideTableOverlays(-30);
    EXPECT_DOUBLE_EQ(overlay->leftContentInset(), std::max(inset - 30, 0.0));
    view.realignWideTableOverlays(-10000);
    EXPECT_DOUBLE_EQ(overlay->leftContentInset(), 0);
    const int y = overlay->y();
    view.shiftWideTableOverlays(12);
    EXPECT_EQ(overlay->y(), y + 12);
}

TEST(TableGrid, TheCellFieldGrowsWithItsTextAsItsColumnIsAligned) {
    const QString text = QStringLiteral(
        "| left | middle | right |\n|---|:-:|--:|\n| aaaaaaaaaaaaaaaa | bbbbbbbbbbbbbbbb | cccccccccccccccc |\n");
    BoundEditor editor(text);
    settle(editor);
    struct Case {
        qsizetype column;
        const char* alignment;
    };
    for (const Case& c : {Case{0, "left"}, Case{1, "center"}, Case{2, "right"}}) {
        SCOPED_TRACE(c.alignment);
        TableCellField* field = openCell(editor, 1, c.column);
        ASSERT_NE(field, nullptr);
        TableGridView& view = grid(editor);
        const QRectF cell = view.info()->layout.cellEditorRect(1, c.column);
        field->setText(field->text() + QStringLiteral("WWWW"));
        const QRectF frame = view.fieldFrame();
        EXPECT_EQ(QRectF(field->geometry()), frame.toAlignedRect());
        EXPECT_GT(frame.width(), cell.width() + 4);
        if (c.column == 0)
            EXPECT_DOUBLE_EQ(frame.left(), cell.left() - 2);
        else if (c.column == 1)
            EXPECT_NEAR(frame.center().x(), cell.center().x(), 0.5);
        else
            EXPECT_DOUBLE_EQ(frame.right(), cell.right() + 2);
        // Far too long: the whole table's width, no more.
        field->setText(QString(400, u'W'));
        const QRectF table = view.info()->layout.tableRect.adjusted(1, 0, -1, 0);
        EXPECT_DOUBLE_EQ(view.fieldFrame().left(), table.left() - 2);
        EXPECT_DOUBLE_EQ(view.fieldFrame().width(), table.width() + 4);
        view.endEditing();
        settle(editor);
        EXPECT_EQ(editor.view().string(), text);
    }
    // The header cell edits in bold on a background tinted toward the muted colour.
    TableCellField* header = openCell(editor, 0, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->font().bold());
    const QColor headerBackground = header->palette().color(QPalette::Base);
    key(header, Qt::Key_Escape);
    TableCellField* body = openCell(editor, 1, 0);
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->font().bold());
    EXPECT_NE(body->palette().color(QPalette::Base), headerBackground);
}

TEST(TableGrid, APendingCellWaitsForItsTableAndACellThatLeftTheTableWritesNothing) {
    BoundEditor editor(QStringLiteral("top\n\n") + kTable + QStringLiteral("\n\nafter\n"));
    settle(editor);
    const qsizetype start = editor.view().string().indexOf(u'|');
    // A focus for a table not (yet) at that place stays pending.
    editor.view().setPendingTableFocus(TableCellFocus{start + 1, 1, 1});
    editor.view().updateWideTableOverlays();
    EXPECT_TRUE(editor.view().pendingTableFocus().has_value());
    EXPECT_EQ(grid(editor).field(), nullptr);
    editor.view().setPendingTableFocus(TableCellFocus{start, 1, 1});
    editor.view().updateWideTableOverlays();
    EXPECT_FALSE(editor.view().pendingTableFocus().has_value());
    EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{1, 1}));

    // The last row goes away behind an editor open on it: the typed text has no
    // cell to go to, and nothing is written.
    TableCellField* field = openCell(editor, 2, 0);
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("typed"));
    const qsizetype food = editor.view().string().indexOf(QStringLiteral("\n| Food"));
    editor.view().replaceText({food, editor.view().string().indexOf(u'\n', food + 1) - food}, QString(),
                              QStringLiteral("Delete Row"));
    settle(editor);
    ASSERT_EQ(grid(editor).info()->table.rows.size(), 1);
    ASSERT_EQ(grid(editor).field(), field);
    const QString before = editor.view().string();
    grid(editor).commit(std::nullopt, std::nullopt, QStringLiteral("Edit Table"));
    EXPECT_EQ(editor.view().string(), before);
}

TEST(TableGrid, TheScrollerDrawsOnlyAThinPill) {
    BoundEditor editor(kWide + u'\n');
    settle(editor);
    WideTableOverlay* overlay = overlayAt(editor);
    ASSERT_NE(overlay, nullptr);
    auto* scroller = qobject_cast<SubtleScroller*>(overlay->horizontalScrollBar());
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->height(), WideTableOverlay::scrollerHeight);
    const QRectF pill = scroller->pillRect();
    ASSERT_FALSE(pill.isEmpty());
    EXPECT_LE(pill.height(), 5.0);
    EXPECT_GE(pill.left(), 2.0);
    // The overlay holds the table's reserved height: the grid above its scroller.
    EXPECT_EQ(overlay->viewport()->height(), overlay->gridView()->height());
}

TEST(TableGrid, OnlyTablesNearTheViewHaveOverlaysAndScrollingBringsTheOthers) {
    QString text = kWide + u'\n';
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("\nline %1\n").arg(i);
    const qsizetype far = text.size() + 1;
    text += u'\n' + kTable + u'\n';
    BoundEditor editor(text);
    settle(editor);
    ASSERT_EQ(editor.view().wideTableOverlays().size(), 1u);
    ASSERT_NE(overlayAt(editor, 0), nullptr);
    overlayAt(editor, 0)->setHorizontalOffset(50);

    ClampedScrollView& scroll = *editor.widget->scrollView();
    scroll.scrollClipTo(scroll.contentHeight());
    settle(editor);
    EXPECT_EQ(editor.view().wideTableOverlays().size(), 1u);
    EXPECT_NE(overlayAt(editor, far), nullptr);
    // Back at the top, the first table's overlay returns with its offset.
    scroll.scrollClipTo(-scroll.topInset());
    settle(editor);
    ASSERT_NE(overlayAt(editor, 0), nullptr);
    EXPECT_EQ(overlayAt(editor, 0)->horizontalOffset(), 50);
}

TEST(TableGrid, ClickingIntoTheTextWritesTheTypedCellAndKeepsTheFocusThere) {
    BoundEditor editor(kTable + QStringLiteral("\n\nafter\n"));
    settle(editor);
    TableCellField* field = openCell(editor, 1, 0);
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("Lease"));
    // The focus moves to the text (a click there), with the caret after the table.
    const qsizetype after = editor.view().string().indexOf(QStringLiteral("after"));
    editor.view().setFocus(Qt::MouseFocusReason);
    editor.caret(after);
    settle(editor);
    EXPECT_TRUE(editor.bound.contains(QStringLiteral("| Lease |"))) << qPrintable(editor.bound);
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Edit Table"));
    EXPECT_TRUE(editor.view().hasFocus());
    EXPECT_EQ(grid(editor).field(), nullptr);
    const qsizetype moved = editor.view().string().indexOf(QStringLiteral("after"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{moved, 0}));
}

namespace {

// One key as a person gives it: to whatever has the focus.
void typeKey(BoundEditor& editor, QChar c) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    if (c == u'\n')
        QTest::keyClick(target, Qt::Key_Return);
    else
        QTest::keyClicks(target, QString(c));
    settle(editor);
}

}  // namespace

// A table typed line by line stays as typed, key by key: the grid takes no key
// while the caret is in the table's text being typed, so each key goes where the
// caret is, and the table shows as a grid once the caret leaves it.
TEST(TableGrid, ATableTypedByHandStaysAsTypedKeyByKey) {
    // With the rows' edge pipes and without them, first in the text or not.
    const QString piped = QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |");
    const QString loose = QStringLiteral("a | b\n--- | ---\n1 | 2\n3 | 4");
    const QString intro = QStringLiteral("intro\n\n");
    const std::pair<QString, QString> runs[] = {{QString(), piped}, {intro, piped}, {QString(), loose}, {intro, loose}};
    for (const auto& run : runs) {
        const QString& before = run.first;
        const QString& typed = run.second;
        SCOPED_TRACE((before + typed).toStdString());
        BoundEditor editor(before + QStringLiteral("\n\nafter\n"));
        settle(editor);
        editor.caret(before.size());
        settle(editor);
        QString expected = before;
        for (const QChar c : typed) {
            typeKey(editor, c);
            expected += c;
            ASSERT_EQ(editor.view().string().toStdString(), (expected + QStringLiteral("\n\nafter\n")).toStdString())
                << "after typing " << QString(c).toStdString();
            ASSERT_TRUE(editor.view().hasFocus()) << "after typing " << QString(c).toStdString();
            ASSERT_EQ(editor.view().selectedRange(), (TextRange{expected.size(), 0}));
        }
        editor.settle();
        EXPECT_EQ(editor.bound, expected + QStringLiteral("\n\nafter\n"));
        // Undo from the text goes back through what was typed, to the start, and
        // redo comes back to the end, the keys staying in the text throughout.
        const auto typedSoFar = [&] {
            const QString now = editor.view().string();
            return now.startsWith(before) && now.endsWith(QStringLiteral("\n\nafter\n")) &&
                   typed.startsWith(now.mid(before.size(), now.size() - before.size() - 8));
        };
        int steps = 0;
        for (; editor.view().canUndo() && steps < 200; ++steps) {
            QTest::keySequence(QApplication::focusWidget(), QKeySequence(QKeySequence::Undo));
            settle(editor);
            ASSERT_TRUE(typedSoFar()) << editor.view().string().toStdString();
            ASSERT_TRUE(editor.view().hasFocus());
        }
        EXPECT_EQ(editor.view().string(), before + QStringLiteral("\n\nafter\n"));
        for (int i = 0; i < steps; ++i) {
            QTest::keySequence(QApplication::focusWidget(), QKeySequence(QKeySequence::Redo));
            settle(editor);
            ASSERT_TRUE(typedSoFar()) << editor.view().string().toStdString();
            ASSERT_TRUE(editor.view().hasFocus());
        }
        EXPECT_EQ(editor.view().string(), expected + QStringLiteral("\n\nafter\n"));
        // The caret leaving shows the grid; coming back from below opens it.
        QTest::keyClick(&editor.view(), Qt::Key_Down);
        QTest::keyClick(&editor.view(), Qt::Key_Down);
        settle(editor);
        ASSERT_EQ(editor.view().wideTableOverlays().size(), 1u);
        EXPECT_EQ(grid(editor).info()->table, *MarkdownTable::fromSource(typed));
        EXPECT_EQ(editor.view().string(), expected + QStringLiteral("\n\nafter\n"));
        ASSERT_EQ(grid(editor).field(), nullptr);
        QTest::keyClick(&editor.view(), Qt::Key_Up);
        QTest::keyClick(&editor.view(), Qt::Key_Up);
        settle(editor);
        EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{2, 0}));
        EXPECT_EQ(QApplication::focusWidget(), grid(editor).field());
    }
}

// Undo and redo in a cell: first the field's own typing, then the document's
// steps, each giving back exactly the text before (after) it, the table typed
// by hand included, with the same cell open again on the table it gives back.
TEST(TableGrid, UndoAndRedoInACellGiveBackTheTextExactly) {
    const QString typed = QStringLiteral("| a | b |\n|-|:-:|\n|1|  2  |\n| 3 |4|");
    const QString text = QStringLiteral("top\n\n") + typed + QStringLiteral("\n\nafter\n");
    BoundEditor editor(text);
    settle(editor);
    TableCellField* field = openCell(editor, 1, 0);
    ASSERT_NE(field, nullptr);
    const auto press = [&](QKeySequence::StandardKey which) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        const QKeySequence sequence(which);
        QTest::keySequence(target, sequence);
        settle(editor);
    };
    QTest::keyClicks(field, QStringLiteral("0"));
    key(field, Qt::Key_Tab);
    settle(editor);
    // A cell edit changes that cell's text in the source and nothing else.
    const QString first = editor.view().string();
    ASSERT_EQ(first, QStringLiteral("top\n\n| a | b |\n|-|:-:|\n|10|  2  |\n| 3 |4|\n\nafter\n"));
    field = grid(editor).field();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("9"));
    key(field, Qt::Key_Tab);
    settle(editor);
    const QString second = editor.view().string();
    ASSERT_EQ(second, QStringLiteral("top\n\n| a | b |\n|-|:-:|\n|10|  29  |\n| 3 |4|\n\nafter\n"));
    ASSERT_EQ(grid(editor).editingCell(), (TableGridCell{2, 0}));

    // Typing in the open cell goes back first, and the text is as it was.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    press(QKeySequence::Undo);
    ASSERT_NE(grid(editor).field(), nullptr);
    EXPECT_EQ(grid(editor).field()->text(), QStringLiteral("3"));
    EXPECT_EQ(editor.view().string(), second);
    // Then the document's steps, with the same cell open again after each.
    for (const QString& expected : {first, text}) {
        press(QKeySequence::Undo);
        EXPECT_EQ(editor.view().string().toStdString(), expected.toStdString());
        ASSERT_NE(grid(editor).field(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), grid(editor).field());
        EXPECT_EQ(grid(editor).editingCell(), (TableGridCell{2, 0}));
    }
    EXPECT_FALSE(editor.view().canUndo());
    for (const QString& expected : {first, second}) {
        press(QKeySequence::Redo);
        EXPECT_EQ(editor.view().string().toStdString(), expected.toStdString());
        ASSERT_NE(grid(editor).field(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), grid(editor).field());
    }
    editor.settle();
    EXPECT_EQ(editor.bound, second);

    // A step outside the table gives the text the focus where the step was.
    BoundEditor other(text);
    settle(other);
    other.caret(3);
    QTest::keyClicks(&other.view(), QStringLiteral("!"));
    settle(other);
    click(grid(other), cellCentre(grid(other), 1, 1));
    settle(other);
    ASSERT_NE(grid(other).field(), nullptr);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(QKeySequence::Undo));
    settle(other);
    EXPECT_EQ(other.view().string(), text);
    EXPECT_TRUE(other.view().hasFocus());
    EXPECT_EQ(other.view().selectedRange(), (TextRange{3, 0}));
    EXPECT_EQ(grid(other).field(), nullptr);
}
