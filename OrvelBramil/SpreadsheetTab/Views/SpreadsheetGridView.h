#pragma once

#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSelection.h"

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QLineEdit;

namespace orvel {

class SpreadsheetBuffer;

// The cell grid of a spreadsheet tab: the active sheet of the buffer painted
// afresh on every update (cells, selection, the anchor's outline, the letter
// and number bands), with its input: clicks and drags select from the pressed
// cell, a drag on a column's right edge resizes it (one undo step per drag),
// double click, Return and typing ask for an edit, the arrows, Tab, Page Up
// and Down (with Ctrl they pass on: the panel turns the sheet), Home and End
// (with Ctrl: to the edges of the filled cells and of the sheet) move the
// anchor and scroll it into view, Delete clears the
// block, the wheel scrolls no further than the last row and column.
//
// The panel owns the selection and the edit: it sets them here and hears
// back through the signals. While an edit is open the in-cell editor sits on
// the anchor and every key passes on; the grid never ends an edit itself.
//
// Keys with Ctrl, Alt or Meta, and control characters, are never typing:
// they pass on to the panel (copy, paste, undo). Typing a character opens
// the edit with that character as its text.
//
// Main thread only. The buffer must outlive the grid.
class SpreadsheetGridView final : public QWidget {
    Q_OBJECT

public:
    explicit SpreadsheetGridView(SpreadsheetBuffer& buffer, GridMetrics metrics = {}, QWidget* parent = nullptr);
    ~SpreadsheetGridView() override;

    SpreadsheetBuffer& buffer() const { return buffer_; }
    // The geometry of the active sheet at the current scroll offset.
    GridGeometry geometry() const;

    const SpreadsheetSelection& selection() const { return selection_; }
    // Emits selectionChanged on a real change.
    void setSelection(const SpreadsheetSelection& selection);

    bool isEditing() const { return editing_; }
    // Shows or hides the in-cell editor (focused when shown).
    void setEditing(bool editing);
    QString editText() const;
    // Sets the editor's text without emitting editTextChanged.
    void setEditText(const QString& text);
    QLineEdit* cellEditor() const { return editor_; }

    // Both parts 0 or negative: how far the cells moved left and up.
    QSizeF scrollOffset() const { return scrollOffset_; }
    // Subtracts the deltas, held between 0 and the offset that shows the
    // last row and column at the edges; positive deltas reveal later rows
    // and columns.
    void applyScroll(qreal deltaX, qreal deltaY);
    // Scrolls the least that shows the whole cell.
    void showCell(GridCell cell);
    // Points scrolled for one notch of a wheel: three rows.
    static constexpr qreal kWheelStep = 72;

    // The column whose edge is being dragged, while a drag lasts.
    std::optional<std::int64_t> resizeColumn() const { return resizeColumn_; }

signals:
    void selectionChanged();
    // Asks the panel to open an edit of the anchor: with the typed text, or
    // from the cell's own input text when none.
    void beginEditRequested(const std::optional<QString>& typed);
    // Return in the in-cell editor, with its text.
    void commitEditRequested(const QString& text);
    // The person typed in the in-cell editor.
    void editTextEdited(const QString& text);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Content;
    void selectionDragChanged(QPointF start, QPointF current);
    void resizeDragChanged(QPointF start, QPointF current);
    void resizeDragEnded();
    void moveAnchor(std::int64_t rowStep, std::int64_t columnStep);
    // Makes `cell` (clamped to the grid) the single selected cell and shows it.
    void moveAnchorTo(GridCell cell);
    bool handleMoveKey(const QKeyEvent& event);
    void setScrollOffset(QSizeF offset);
    void placeEditor();
    void applyColours();

    SpreadsheetBuffer& buffer_;
    GridMetrics metrics_;
    std::unique_ptr<Content> content_;
    SpreadsheetSelection selection_;
    bool editing_ = false;
    QLineEdit* editor_;
    QSizeF scrollOffset_{0, 0};
    bool bufferGone_ = false;

    // The press being tracked: where it began and whether it resizes.
    std::optional<QPointF> pressStart_;
    std::optional<std::int64_t> pressEdgeColumn_;
    std::optional<std::int64_t> resizeColumn_;
    qreal resizeStartX_ = 0;
    qreal resizeStartWidth_ = 0;
};

}  // namespace orvel
