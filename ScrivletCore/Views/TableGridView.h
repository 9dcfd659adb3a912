#pragma once

// The editor of one rendered pipe table, laid over the table's reserved space by
// its WideTableOverlay. It draws the table's picture, shows row and column handles
// and insertion marks near the pointer, lets the person drag column edges, edits
// one cell at a time in a line field over the cell and offers the table menus.
// Every change is written back over the table's range in the text view, keeping
// the text of what did not change (MarkdownTable::editedSource), as one named
// undo step, which restyles the table and hands this view a new render info; a
// cell to open next waits in the text view (`pendingTableFocus`) until the
// overlay update after that restyle.
//
// The range written is where the table's text is now (found through its render
// info in the text storage), so edits above the table since it was drawn do not
// misplace the write; a table whose text changed under the view writes nothing.
// A read-only text view offers no marks, no resizing and no cell editor.
// Main thread only.

#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/TableCommands/TableGridCommand.h"
#include "ScrivletCore/TableCommands/TableGridStep.h"
#include "ScrivletCore/Tables/TableGridMarker.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"
#include "ScrivletCore/Views/TableCellFocus.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;

namespace scrivlet {

class NativeTextView;

// The line field laid over the cell being edited; the grid view handles its keys.
class TableCellField final : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

class TableGridView final : public QWidget {
    Q_OBJECT
public:
    // `info` must not be null; `textView` is held weakly.
    TableGridView(SharedTableRenderInfo info, NativeTextView* textView, QWidget* parent = nullptr);

    const SharedTableRenderInfo& info() const { return info_; }
    // A new render info after a restyle: new size, and the open field laid out
    // again when its cell is still in the table.
    void setInfo(SharedTableRenderInfo info);
    NativeTextView* textView() const { return textView_; }

    // Opens the cell editor on (row, column), clamped into the table; row 0 is the
    // header. Does nothing without an editable text view.
    void beginEditing(qsizetype row, qsizetype column);
    // Closes the cell editor without writing.
    void endEditing();
    TableCellField* field() const { return field_; }
    std::optional<TableGridCell> editingCell() const { return editingCell_; }

    // The render info's table with the open field's text stored into its cell.
    MarkdownTable currentTable() const;
    // Writes `table` (the current table when none) as one undo step named
    // `actionName`, then opens `focus`: after the restyle when the text changed, at
    // once when it did not. Closes the editor first. A row that Return or Tab
    // added under the last one ("Add Row") stays only once something is typed
    // into it: left empty, for another row or out of the grid, it goes again.
    void commit(std::optional<MarkdownTable> table, std::optional<TableGridCell> focus, const QString& actionName);
    // A key of the cell editor; false when not editing.
    bool handleMove(TableGridMove move);
    // Undo (redo) in the document, once the field has no step of its own left
    // (so it holds its cell as it opened): a step of this table opens the same
    // cell again on the table the step gives back; a step elsewhere gives the
    // text the focus, with the caret where the step put it.
    void undoOrRedoDocument(bool redo);
    // Puts the caret after (or before) the table, writing the typed text first when
    // `keepTyped`, else dropping it. Escape keeps it, as leaving any text does.
    void leaveTable(bool after, bool keepTyped);
    // Runs a menu command on the current table.
    void runCommand(const TableGridCommand& command);
    // A menu of the given sections, separated, parented to this view.
    QMenu* makeMenu(const TableGridCommand::Sections& sections);
    // The context menu's commands for the cell under `point`; none outside the table.
    std::optional<TableGridCommand::Sections> cellMenuCommands(QPointF point) const;

    // The marks to show (none while resizing or without an editable text view).
    QList<TableGridMarker> visibleMarkers() const;
    std::optional<QPointF> pointer() const { return pointer_; }
    // The column edge being dragged: column and the x of its right edge.
    std::optional<std::pair<qsizetype, double>> resizing() const { return resizing_; }
    // Whether the pointer at `point` shows the resize cursor.
    bool showsResizeCursorAt(QPointF point) const;
    // "=" and the formula of the formula cell under `point`; empty elsewhere.
    QString toolTipAt(QPointF point) const;
    // The frame the open field takes for its current text.
    QRectF fieldFrame() const;
    // Scrolls every scroll view around the grid, the table's own and the
    // document's, so that `rect` (of the picture) shows.
    void reveal(const QRectF& rect);
    // The find highlights of the text view that fall on this table's cells:
    // where the picture shows each, and whether it is the current match.
    struct ShownHighlight {
        TableRenderInfo::ShownMatch match;
        bool current = false;
    };
    QList<ShownHighlight> shownHighlights() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool isEditable() const;
    void press(QPointF point, int clickCount);
    void markerClicked(const TableGridMarker& marker);
    void finishResizing();
    void layoutField();
    void paintFindHighlights(QPainter& painter) const;
    void writeTable(const MarkdownTable& table, const QString& actionName, std::optional<TableGridCell> focus,
                    std::optional<bool> leaveAfter);
    // Takes the added row out of `table` when the field leaves it (for
    // `focus`, or the grid when none) with nothing typed into it; `focus`
    // follows. True when it did.
    bool dropEmptyAddedRow(MarkdownTable& table, std::optional<TableGridCell>& focus);
    // Where nothing but the row was written since it was added, undoes its
    // step, so that the text is again as it was, and then opens `focus` or
    // leaves the table as asked; false when the table must be written instead.
    bool takeBackAddedRow(const MarkdownTable& table, std::optional<TableGridCell> focus,
                          std::optional<bool> leaveAfter);

    SharedTableRenderInfo info_;
    QPointer<NativeTextView> textView_;
    QPointer<TableCellField> field_;
    std::optional<TableGridCell> editingCell_;
    // The field's text as it opened and the cell's stored text then: a field left
    // as it opened stores the cell unchanged.
    QString openedText_;
    QString openedCell_;
    bool isFinishingEdit_ = false;
    // The body row Return or Tab added under the last one, while it is the last,
    // and the table before it when the step added nothing else.
    std::optional<qsizetype> addedRow_;
    std::optional<MarkdownTable> beforeAddedRow_;
    std::optional<QPointF> pointer_;
    std::optional<std::pair<qsizetype, double>> resizing_;
    double resizeLeft_ = 0;
};

}  // namespace scrivlet
