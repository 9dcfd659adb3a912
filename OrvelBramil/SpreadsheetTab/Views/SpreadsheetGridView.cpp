#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"

#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/GridPainter.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include "RazadUved/Sheet/Sheet.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace orvel {

namespace {

constexpr qreal kNarrowestColumn = 48;
constexpr qreal kEditorMinimumWidth = 80;

// A key press that types text: something printable, without Ctrl, Alt or
// Meta (those belong to shortcuts) and without control characters (Escape).
bool isTyping(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

std::int64_t clampTo(std::int64_t value, std::int64_t limit) {
    return std::clamp<std::int64_t>(value, 1, std::max<std::int64_t>(limit, 1));
}

bool filled(const razad::Sheet& sheet, GridCell cell) {
    const razad::Cell* stored = sheet.cellStorage().get(razad::CellRef{cell.row, cell.column});
    return stored && stored->value().has_value();
}

// Where Ctrl and an arrow go, as in other spreadsheets: from a filled cell
// whose neighbour is filled, to the last filled cell before a gap; otherwise
// to the next filled cell, or to the grid's edge when none follows.
GridCell dataEdge(const razad::Sheet& sheet, const GridGeometry& grid, GridCell from, int rowStep, int columnStep) {
    const auto inside = [&](GridCell c) {
        return c.row >= 1 && c.row <= grid.rowLimit() && c.column >= 1 && c.column <= grid.columnLimit();
    };
    const auto next = [&](GridCell c) { return GridCell{c.row + rowStep, c.column + columnStep}; };
    GridCell at = from;
    if (!inside(next(at)))
        return at;
    if (filled(sheet, at) && filled(sheet, next(at))) {
        while (inside(next(at)) && filled(sheet, next(at)))
            at = next(at);
        return at;
    }
    at = next(at);
    while (!filled(sheet, at) && inside(next(at)))
        at = next(at);
    return at;
}

// The last filled column of a row, or column A when the row is empty.
std::int64_t lastFilledColumn(const razad::Sheet& sheet, std::int64_t row) {
    for (std::int64_t column = sheet.maxColumn(); column > 1; --column)
        if (filled(sheet, {row, column}))
            return column;
    return 1;
}

}  // namespace

// The buffer as the painter reads it: the active sheet by reference.
class SpreadsheetGridView::Content final : public GridContent {
public:
    explicit Content(const SpreadsheetBuffer& buffer) : buffer_(buffer) {}
    const razad::Sheet& sheet() const override { return buffer_.activeSheet(); }
    QString displayText(std::int64_t row, std::int64_t column) const override {
        return buffer_.displayText(row, column);
    }
    std::optional<double> shownNumber(std::int64_t row, std::int64_t column) const override {
        return buffer_.shownNumber(row, column);
    }

private:
    const SpreadsheetBuffer& buffer_;
};

SpreadsheetGridView::SpreadsheetGridView(SpreadsheetBuffer& buffer, GridMetrics metrics, QWidget* parent)
    : QWidget(parent), buffer_(buffer), metrics_(metrics), content_(std::make_unique<Content>(buffer)) {
    setObjectName(QStringLiteral("spreadsheetGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    editor_ = new QLineEdit(this);
    editor_->setObjectName(QStringLiteral("cellEditor"));
    editor_->setFont(monospacedFont(12));
    editor_->setTextMargins(4, 0, 4, 0);
    editor_->hide();
    connect(editor_, &QLineEdit::textEdited, this, &SpreadsheetGridView::editTextEdited);
    // Return commits here and goes no further: passed on, it would reach the
    // grid, which is no longer editing, and open the next edit.
    editor_->installEventFilter(this);

    // A buffer the registry lets go first (its tab closed) leaves the grid
    // inert until the panel goes: no paint, no input reaches it.
    connect(&buffer_, &QObject::destroyed, this, [this] {
        bufferGone_ = true;
        setEnabled(false);
        hide();
    });
    // Anything the grid read may have changed: repaint and follow the anchor.
    connect(&buffer_, &SpreadsheetBuffer::changed, this, [this] {
        // A shorter sheet, or another one, may end above the rows shown.
        setScrollOffset(scrollOffset_);
        placeEditor();
        update();
    });
    applyColours();
}

SpreadsheetGridView::~SpreadsheetGridView() = default;

GridGeometry SpreadsheetGridView::geometry() const {
    return GridGeometry(buffer_.activeSheet(), scrollOffset_, metrics_);
}

void SpreadsheetGridView::setSelection(const SpreadsheetSelection& selection) {
    if (selection == selection_)
        return;
    selection_ = selection;
    placeEditor();
    update();
    emit selectionChanged();
}

void SpreadsheetGridView::setEditing(bool editing) {
    if (editing == editing_)
        return;
    editing_ = editing;
    placeEditor();
    if (editing) {
        editor_->show();
        editor_->setFocus(Qt::OtherFocusReason);
    } else {
        const bool hadFocus = editor_->hasFocus();
        editor_->hide();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
    update();
}

QString SpreadsheetGridView::editText() const {
    return editor_->text();
}

void SpreadsheetGridView::setEditText(const QString& text) {
    if (editor_->text() != text)
        editor_->setText(text);
}

void SpreadsheetGridView::applyScroll(qreal deltaX, qreal deltaY) {
    setScrollOffset({scrollOffset_.width() - deltaX, scrollOffset_.height() - deltaY});
}

void SpreadsheetGridView::showCell(GridCell cell) {
    if (bufferGone_)
        return;
    setScrollOffset(geometry().offsetShowing(cell, size()));
}

void SpreadsheetGridView::setScrollOffset(QSizeF offset) {
    if (bufferGone_)
        return;
    const QSizeF next = geometry().boundedOffset(offset, size());
    if (next == scrollOffset_)
        return;
    scrollOffset_ = next;
    placeEditor();
    update();
}

void SpreadsheetGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setScrollOffset(scrollOffset_);
}

void SpreadsheetGridView::placeEditor() {
    if (!editing_ || bufferGone_)
        return;
    const QRectF cell = geometry().cellRect(selection_.startRow, std::max<std::int64_t>(selection_.startColumn, 1));
    editor_->setGeometry(QRectF(cell.x(), cell.y(), std::max(cell.width(), kEditorMinimumWidth), cell.height())
                             .toAlignedRect());
}

void SpreadsheetGridView::applyColours() {
    const AppTheme theme = AppTheme::of(this);
    editor_->setStyleSheet(QStringLiteral("QLineEdit#cellEditor { background: %1; color: %2; border: 2px solid %3;"
                                          " border-radius: 2px; padding: 0px; }")
                               .arg(cssColour(theme.workspaceBackground), cssColour(theme.headerForeground),
                                    cssColour(theme.accent)));
}

bool SpreadsheetGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit commitEditRequested(editor_->text());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool SpreadsheetGridView::event(QEvent* event) {
    if (isThemeChange(event))
        applyColours();
    // Tab moves the anchor rather than the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void SpreadsheetGridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (bufferGone_) {
        painter.fillRect(rect(), AppTheme::of(this).workspaceBackground);
        return;
    }
    paintGrid(painter, size(), geometry(), *content_, selection_, AppTheme::of(this));
}

void SpreadsheetGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    pressStart_ = at;
    pressEdgeColumn_ = geometry().resizeHandleColumn(at);
    selectionDragChanged(at, at);
    // While an edit is open the keys stay with its editor.
    if (editing_)
        editor_->setFocus(Qt::MouseFocusReason);
}

void SpreadsheetGridView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressStart_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF at = event->position();
    selectionDragChanged(*pressStart_, at);
    // The resize recogniser starts only after the pointer moved a point.
    if (resizeColumn_ || QLineF(*pressStart_, at).length() >= 1)
        resizeDragChanged(*pressStart_, at);
}

void SpreadsheetGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressStart_.reset();
    pressEdgeColumn_.reset();
    resizeDragEnded();
}

void SpreadsheetGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The first click already moved the anchor; a double click on a column
    // edge belongs to resizing.
    pressStart_ = event->position();
    pressEdgeColumn_ = geometry().resizeHandleColumn(event->position());
    if (!pressEdgeColumn_ && !editing_)
        emit beginEditRequested(std::nullopt);
}

void SpreadsheetGridView::selectionDragChanged(QPointF start, QPointF current) {
    if (pressEdgeColumn_)
        return;
    const GridGeometry g = geometry();
    const std::optional<GridCell> a = g.cellAt(start);
    const std::optional<GridCell> b = g.cellAt(current);
    if (!a || !b)
        return;
    setSelection({a->row, a->column, b->row, b->column});
}

void SpreadsheetGridView::resizeDragChanged(QPointF start, QPointF current) {
    if (!resizeColumn_) {
        if (!pressEdgeColumn_)
            return;
        resizeColumn_ = pressEdgeColumn_;
        resizeStartX_ = start.x();
        resizeStartWidth_ = geometry().columnWidth(*resizeColumn_);
        // The whole drag is one step of the history.
        buffer_.beginEditGroup();
    }
    const qreal width = std::max(resizeStartWidth_ + (current.x() - resizeStartX_), kNarrowestColumn);
    const double units = characterWidth(width);
    buffer_.setColumnWidth(*resizeColumn_, units);
}

void SpreadsheetGridView::resizeDragEnded() {
    if (!resizeColumn_)
        return;
    resizeColumn_.reset();
    buffer_.endEditGroup();
}

void SpreadsheetGridView::moveAnchor(std::int64_t rowStep, std::int64_t columnStep) {
    moveAnchorTo({selection_.startRow + rowStep, selection_.startColumn + columnStep});
}

void SpreadsheetGridView::moveAnchorTo(GridCell cell) {
    const GridGeometry g = geometry();
    cell = {clampTo(cell.row, g.rowLimit()), clampTo(cell.column, g.columnLimit())};
    setSelection(SpreadsheetSelection::cell(cell.row, cell.column));
    showCell(cell);
}

bool SpreadsheetGridView::handleMoveKey(const QKeyEvent& event) {
    const bool control = event.modifiers() & Qt::ControlModifier;
    const GridCell anchor{selection_.startRow, selection_.startColumn};
    const razad::Sheet& sheet = buffer_.activeSheet();
    const GridGeometry g = geometry();
    const auto jump = [&](int rowStep, int columnStep) {
        if (control)
            moveAnchorTo(dataEdge(sheet, g, anchor, rowStep, columnStep));
        else
            moveAnchor(rowStep, columnStep);
    };
    switch (event.key()) {
    case Qt::Key_Left: jump(0, -1); return true;
    case Qt::Key_Right: jump(0, 1); return true;
    case Qt::Key_Tab: moveAnchor(0, 1); return true;
    case Qt::Key_Up: jump(-1, 0); return true;
    case Qt::Key_Down: jump(1, 0); return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // With Ctrl the panel turns to another sheet.
        if (control)
            return false;
        // The view turns a page with the anchor, which keeps its place on screen.
        const std::int64_t page = g.rowsPerPage(height()) * (event.key() == Qt::Key_PageUp ? -1 : 1);
        applyScroll(0, qreal(page) * metrics_.rowHeight);
        moveAnchor(page, 0);
        return true;
    }
    case Qt::Key_Home: moveAnchorTo({control ? 1 : anchor.row, 1}); return true;
    case Qt::Key_End:
        if (control)
            moveAnchorTo({std::max<std::int64_t>(sheet.maxRow(), 1), std::max<std::int64_t>(sheet.maxColumn(), 1)});
        else
            moveAnchorTo({anchor.row, lastFilledColumn(sheet, anchor.row)});
        return true;
    default: return false;
    }
}

void SpreadsheetGridView::keyPressEvent(QKeyEvent* event) {
    if (editing_) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: emit beginEditRequested(std::nullopt); return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        buffer_.clearRange(selection_.topRow(), selection_.bottomRow(), selection_.leftColumn(),
                           selection_.rightColumn());
        return;
    default: break;
    }
    if (handleMoveKey(*event))
        return;
    if (isTyping(*event)) {
        emit beginEditRequested(event->text());
        return;
    }
    event->ignore();
}

void SpreadsheetGridView::wheelEvent(QWheelEvent* event) {
    // Qt reports a wheel turned down (towards the person) as a negative
    // delta; the grid's deltas are how far to reveal, so they flip sign.
    QPointF delta = event->pixelDelta().toPointF();
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * kWheelStep;
    applyScroll(-delta.x(), -delta.y());
    event->accept();
}

}  // namespace orvel
