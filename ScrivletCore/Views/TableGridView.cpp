/*
 * Draws one table of the document as a picture with find marks, an editing outline and handles
 * over it, and lets a person edit it in place. The table is never changed where it is held: each
 * edit starts from a copy that currentTable makes, with the open field's text merged in, and goes
 * through commit or leaveTable to writeTable, which replaces the table's text in the document. The
 * render info handed in by setInfo then shows the result. At most one cell is open, described by
 * the field, its cell and the text it opened with, and endEditing discards these without saving,
 * so a caller reads currentTable first.
 */
#include "ScrivletCore/Views/TableGridView.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/MenuSymbols.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/FindHighlighter.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolTip>

#include <cmath>

namespace scrivlet {

namespace {

// Mixes each channel, alpha included, linearly: a fraction of 0 gives the first colour and 1 the
// second. A channel going from 1.0 towards 0.5 at 0.08 ends at 0.96. If either colour is invalid
// the first comes back unmixed.
QColor blended(const QColor& from, const QColor& to, double fraction) {
    if (!from.isValid() || !to.isValid())
        return from;
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// Shift+Tab can arrive either as Tab with the Shift modifier or as Backtab, so both lead to the
// previous cell. No value means the key is not a move, and the event filter then leaves it to the
// field, Escape excepted.
std::optional<TableGridMove> moveForKey(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Tab: return key.modifiers() & Qt::ShiftModifier ? TableGridMove::previousCell : TableGridMove::nextCell;
    case Qt::Key_Backtab: return TableGridMove::previousCell;
    case Qt::Key_Return:
    case Qt::Key_Enter: return TableGridMove::newline;
    case Qt::Key_Up: return TableGridMove::up;
    case Qt::Key_Down: return TableGridMove::down;
    default: return std::nullopt;
    }
}

}  // namespace

TableGridView::TableGridView(SharedTableRenderInfo info, NativeTextView* textView, QWidget* parent)
    : QWidget(parent), info_(std::move(info)), textView_(textView) {
    // Without tracking, Qt sends move events only while a button is down, and the handles and the
    // resize cursor need plain hovering.
    setMouseTracking(true);
    // Takes the focus from a closing field, so it does not fall to the text view
    // (whose caret may sit in this table and would open the grid again).
    setFocusPolicy(Qt::ClickFocus);
    // The widget has the layout's size and draws from its origin, so pointer positions go to the
    // layout without conversion.
    resize(info_->layout.size.toSize());
}

// Passing null or the same info again does nothing, so repeated calls cost no repaint. An open
// field survives the change and is placed anew if its cell still exists.
void TableGridView::setInfo(SharedTableRenderInfo info) {
    if (!info || info == info_)
        return;
    info_ = std::move(info);
    // A table changed from elsewhere has no row of the grid's adding at its end.
    if (addedRow_ && *addedRow_ != info_->table.rows.size()) {
        // Grid row 0 is the header, so the last grid row has the index rows.size(). With three
        // body rows an added row 3 is still the last one; once there are four, the remembered
        // index no longer stands at the end and is forgotten together with the table from before
        // it.
        addedRow_.reset();
        beforeAddedRow_.reset();
    }
    resize(info_->layout.size.toSize());
    // The row may equal rows.size() because the header takes index 0, while the column must stay
    // below the count. If the cell is gone the field keeps its place, and currentTable leaves its
    // text out.
    if (field_ && editingCell_ && editingCell_->row <= info_->table.rows.size() &&
        editingCell_->column < info_->table.columnCount())
        layoutField();
    update();
}

bool TableGridView::isEditable() const { return textView_ && !textView_->isReadOnly(); }

// --- Drawing -------------------------------------------------------------------

QList<TableGridMarker> TableGridView::visibleMarkers() const {
    // An empty list also means that a press finds no handle, so a read-only table cannot be
    // changed through one.
    if (resizing_ || !isEditable())
        return {};
    return info_->layout.visibleMarkers(pointer_, editingCell_);
}

// Layers go from back to front: the table's image, the find marks, the outline of the open cell,
// then either the resize line or the handles. The find marks redraw cell text, so they have to
// come before the outline.
void TableGridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TableGridLayout& layout = info_->layout;
    painter.drawImage(QRectF(QPointF(0, 0), layout.size), info_->image);
    paintFindHighlights(painter);
    const QColor systemAccent = palette().color(QPalette::Highlight);
    if (editingCell_ && editingCell_->row < layout.rowCount() && editingCell_->column < layout.columnCount()) {
        QRectF outline = layout.cellRect(editingCell_->row, editingCell_->column);
        if (field_) {
            const QRect frame = field_->geometry();
            // A long text makes the field wider than its cell, so the outline grows sideways to
            // enclose it but keeps the row's height.
            outline = outline.united(QRectF(frame.x(), outline.y(), frame.width(), outline.height()));
        }
        painter.setPen(QPen(systemAccent, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the rectangle's edge, so moving the edge in by 1 keeps
        // the whole stroke inside the outline.
        painter.drawRect(outline.adjusted(1, 1, -1, -1));
    }
    QColor accent = systemAccent;
    QColor secondary = palette().color(QPalette::PlaceholderText);
    if (textView_) {
        const Appearance appearance = MarkdownPlatform::currentAppearance();
        accent = textView_->configuration().theme.link.resolved(appearance);
        secondary = textView_->configuration().theme.mutedText.resolved(appearance);
    }
    if (resizing_) {
        painter.fillRect(QRectF(resizing_->second - 1, layout.tableRect.top(), 2, layout.tableRect.height()), accent);
        return;
    }
    const QList<TableGridMarker> markers = visibleMarkers();
    const std::optional<TableGridMarker> hovered =
        pointer_ ? layout.marker(*pointer_, markers) : std::optional<TableGridMarker>();
    layout.drawMarker(painter, markers, hovered, accent, secondary);
}

// Turns the find matches of the whole document into places in this table's cells. The table's
// present range is needed first, because highlights are positions in the text as it is now;
// without a range nothing is marked.
QList<TableGridView::ShownHighlight> TableGridView::shownHighlights() const {
    NativeTextView* view = textView_;
    auto* coordinator = view ? dynamic_cast<NativeTextViewCoordinator*>(view->nativeDelegate()) : nullptr;
    if (!coordinator || coordinator->busHandler().highlights().isEmpty())
        return {};
    const std::optional<std::pair<TextRange, SharedTableRenderInfo>> table =
        view->renderedTableAt(info_->sourceRange.location);
    // The table rendered at the recorded location counts only if its source range equals this
    // one's. Otherwise the view is asked where the table is now.
    std::optional<TextRange> range =
        table && table->second->sourceRange == info_->sourceRange ? std::optional(table->first) : std::nullopt;
    if (!range)
        range = view->currentTableRange(*info_);
    if (!range)
        return {};
    const QString text = view->string();
    // This is a view into the string above, which must therefore outlive the loop.
    const QStringView source = QStringView(text).mid(range->location, range->length);
    QList<ShownHighlight> shown;
    for (const FindHighlightRequest::Paint& highlight : coordinator->busHandler().highlights()) {
        const TextRange r = highlight.range;
        // A match that starts before the table or runs past its end is skipped whole. The others
        // are passed on relative to the table's start: with the table at 100, a match at 112 of
        // length 4 becomes 12 and 4.
        if (r.location < range->location || r.end() > range->end())
            continue;
        if (const std::optional<TableRenderInfo::ShownMatch> match =
                info_->shownMatch(source, {r.location - range->location, r.length}))
            shown.append({*match, highlight.current});
    }
    return shown;
}

void TableGridView::paintFindHighlights(QPainter& painter) const {
    const QList<ShownHighlight> highlights = shownHighlights();
    if (highlights.isEmpty())
        return;
    // No null check is needed here: shownHighlights returns an empty list when there is no view or
    // coordinator, and that case has already returned.
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(textView_->nativeDelegate());
    const Appearance appearance = MarkdownPlatform::currentAppearance();
    const QColor current = coordinator->busHandler().currentMatchColor().resolved(appearance);
    const QColor other = coordinator->busHandler().otherMatchColor().resolved(appearance);
    // The mark goes under the cell's text, as it does in the text: the text is
    // drawn again over it.
    for (const ShownHighlight& highlight : highlights) {
        const QList<QRectF> rects = info_->matchRects(highlight.match);
        QPainterPath area;
        for (const QRectF& rect : rects) {
            painter.fillRect(rect, highlight.current ? current : other);
            area.addRect(rect);
        }
        painter.save();
        // Clipping to the match's rectangles confines the redrawn text to the marked area, so the
        // rest of the cell is not painted twice, which would thicken its smoothed edges. The
        // restore below lifts the clip before the next match.
        painter.setClipPath(area, Qt::IntersectClip);
        info_->drawCellText(painter, highlight.match.row, highlight.match.column);
        painter.restore();
    }
}

// --- Pointer -------------------------------------------------------------------

bool TableGridView::showsResizeCursorAt(QPointF point) const {
    if (!isEditable())
        return false;
    const TableGridLayout& layout = info_->layout;
    const QRectF& table = layout.tableRect;
    // Counting starts at 1 because the table's left edge bounds no column that could be dragged.
    // The band is 6 wide around a point half a unit left of the border: for a border at 100 it
    // reaches from 96.5 to 102.5.
    for (qsizetype k = 1; k < layout.columnLeft.size(); ++k) {
        const QRectF band(layout.columnLeft[k] - 0.5 - 3, table.top(), 6, table.height());
        if (band.contains(point))
            return true;
    }
    return false;
}

// Looks for a cell that holds a formula and contains the point. Both sizes are tested on each
// axis, since the formula lists and the layout are separate and a formula row may be shorter than
// the grid. An empty string means there is no tip.
QString TableGridView::toolTipAt(QPointF point) const {
    const TableGridLayout& layout = info_->layout;
    for (qsizetype row = 0; row < info_->formulas.size() && row < layout.rowCount(); ++row) {
        for (qsizetype column = 0; column < info_->formulas[row].size() && column < layout.columnCount(); ++column) {
            if (info_->formula(row, column) && layout.cellRect(row, column).contains(point))
                return info_->toolTip(row, column);
        }
    }
    return {};
}

bool TableGridView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The wrapper makes Qt treat the tip as rich text, which can break long lines.
            // Escaping is needed with it, so that a "<" in a formula shows as a character instead
            // of starting a tag.
            QToolTip::showText(help->globalPos(), QStringLiteral("<qt>%1</qt>").arg(tip.toHtmlEscaped()), this);
        }
        return true;
    }
    return QWidget::event(event);
}

void TableGridView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (resizing_) {
        // The dragged edge stays at least 41 to the right of the column's left edge: with that at
        // 120, a pointer at 130 still gives 161. Nothing is written to the document until the
        // button is released.
        const double x = std::max(resizeLeft_ + 41, p.x());
        resizing_->second = x;
        update();
        return;
    }
    pointer_ = p;
    if (showsResizeCursorAt(p))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
    update();
}

void TableGridView::leaveEvent(QEvent* event) {
    // Without a pointer position no handle counts as hovered, so the repaint drops the hover
    // state.
    pointer_.reset();
    update();
    QWidget::leaveEvent(event);
}

void TableGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(event->position(), 1);
}

// Qt sends a press and a release before the double click. On a border that first press starts a
// resize, and its release ends it with the width unchanged, which writes nothing; this event then
// arrives with no drag under way.
void TableGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    press(event->position(), 2);
}

// Tries the targets in a fixed order: a handle, then a column border, then a cell. Handles and
// borders can overlap cells, so testing cells first would make them unreachable.
void TableGridView::press(QPointF p, int clickCount) {
    // A press without a hover before it (a touch, a pen) sees the marks there too.
    pointer_ = p;
    const TableGridLayout& layout = info_->layout;
    if (const std::optional<TableGridMarker> marker = layout.marker(p, visibleMarkers())) {
        markerClicked(*marker);
        return;
    }
    if (isEditable()) {
        if (const std::optional<qsizetype> k = layout.columnBorder(p.x(), p.y(), 4)) {
            // Border k is the right edge of column k - 1, so the column to the left of the border
            // is the one that changes.
            const qsizetype column = *k - 1;
            if (clickCount == 2) {
                MarkdownTable table = currentTable();
                // The list of widths may be shorter than the number of columns; a column without
                // an entry has no stored width to reset.
                if (column < table.columnWidths.size())
                    table.columnWidths[column] = MarkdownTable::ColumnWidth::automatic();
                commit(std::move(table), std::nullopt, QStringLiteral("Fit Column Width"));
            } else {
                // The left edge is fixed for the whole drag and the second value follows the
                // pointer, so their difference is the new width. The drag begins at the present
                // edge, and a click without movement changes nothing.
                resizeLeft_ = layout.columnLeft[column];
                resizing_ = std::pair(column, layout.columnLeft[*k]);
                update();
            }
            return;
        }
    }
    // A press outside the cells, or in the cell already open, leaves the field as it is. Any other
    // cell goes through commit, which saves the text typed so far before opening the new one.
    const std::optional<TableGridCell> cell = layout.cell(p);
    if (!cell || cell == editingCell_)
        return;
    commit(std::nullopt, cell, QStringLiteral("Edit Table"));
}

void TableGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && resizing_)
        finishResizing();
    else
        QWidget::mouseReleaseEvent(event);
}

void TableGridView::finishResizing() {
    // The pair is copied out before the reset, which destroys it.
    const auto [column, edge] = *resizing_;
    resizing_.reset();
    update();
    const TableGridLayout& layout = info_->layout;
    const double newWidth = edge - resizeLeft_;
    // A change of less than 1 counts as a click. With the left edge at 120 and the right at 200, a
    // release at 200.5 is ignored, while one at 260 gives a width of 140.
    if (std::abs(newWidth - (layout.columnLeft[column + 1] - layout.columnLeft[column])) < 1)
        return;
    MarkdownTable table = currentTable();
    setResizedColumnWidth(table, column, newWidth, info_->availableWidth);
    commit(std::move(table), std::nullopt, QStringLiteral("Resize Column"));
}

// Row and column handles open a menu of commands; the other kinds act at once on a table that
// includes the text being typed. A marker that yields no result leaves everything as it was.
void TableGridView::markerClicked(const TableGridMarker& marker) {
    const MarkdownTable& table = info_->table;
    const TableGridLayout& layout = info_->layout;
    std::optional<TableGridCommand::Sections> sections;
    if (marker.kind == TableGridMarker::Kind::columnHandle)
        sections = TableGridCommand::columnCommands(marker.index, table.alignments, table.columnWidths);
    else if (marker.kind == TableGridMarker::Kind::rowHandle)
        sections = TableGridCommand::rowCommands(marker.index, table.rows);
    if (sections) {
        const QRectF handle = layout.markerRect(marker);
        QMenu* menu = makeMenu(*sections);
        // Each click builds a new menu, and popup returns before the person has chosen. The menu
        // therefore has to delete itself on closing, or they would pile up as children of the
        // grid.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPointF(handle.left(), handle.bottom() + 4)).toPoint());
        return;
    }
    if (std::optional<TableGridMarker::Applied> applied = marker.apply(currentTable()))
        commit(std::move(applied->table), applied->focus, applied->actionName);
}

// --- Menus ---------------------------------------------------------------------

std::optional<TableGridCommand::Sections> TableGridView::cellMenuCommands(QPointF point) const {
    const std::optional<TableGridCell> cell = info_->layout.cell(point);
    if (!cell)
        return std::nullopt;
    return TableGridCommand::cellCommands(cell->row, cell->column, info_->table.alignments);
}

QMenu* TableGridView::makeMenu(const TableGridCommand::Sections& sections) {
    auto* menu = new QMenu(this);
    bool first = true;
    for (const QList<TableGridCommand>& section : sections) {
        if (!first)
            menu->addSeparator();
        first = false;
        for (const TableGridCommand& command : section) {
            QString title = tr(command.title.toUtf8().constData());
            // Qt reads a single "&" in a menu title as the mark of an access key, so it is doubled
            // to show as typed. The symbol below is looked up by the untranslated title, so icons
            // do not depend on the language.
            QAction* action = menu->addAction(title.replace(u'&', QStringLiteral("&&")));
            if (const std::optional<QString> symbol = MenuSymbols::forTitle(command.title))
                action->setIcon(MenuSymbols::icon(*symbol, palette().color(QPalette::Text)));
            action->setEnabled(command.isEnabled);
            // An action can be checked only if it is checked now, so the others show no empty box.
            action->setCheckable(command.isChecked);
            action->setChecked(command.isChecked);
            QPointer<TableGridView> self(this);
            // The command is captured by value because the sections belong to the caller and may
            // be gone by the time the person picks an entry.
            connect(action, &QAction::triggered, this, [self, command] {
                if (self)
                    self->runCommand(command);
            });
        }
    }
    return menu;
}

void TableGridView::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<TableGridCommand::Sections> sections = cellMenuCommands(event->pos());
    if (!sections)
        return;
    QMenu* menu = makeMenu(*sections);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// An edit command changes a copy that includes the typed text and names the cell to open
// afterwards. The other kind saves what was typed and then asks the coordinator to reveal the
// table's text.
void TableGridView::runCommand(const TableGridCommand& command) {
    // A command on the table shapes it as the person chose: an added row stays.
    addedRow_.reset();
    beforeAddedRow_.reset();
    if (command.action.kind() == TableGridCommand::Action::Kind::edit) {
        MarkdownTable table = currentTable();
        const std::optional<TableGridCell> focus = command.action.apply(table);
        commit(std::move(table), focus, command.title);
        return;
    }
    commit(std::nullopt, std::nullopt, QStringLiteral("Edit Table"));
    NativeTextView* view = textView_;
    if (!view)
        return;
    // Looked up after the commit, which may have rewritten the table. The location kept in the
    // render info serves when the table is not found.
    const std::optional<TextRange> range = view->currentTableRange(*info_);
    if (auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(view->nativeDelegate()))
        coordinator->revealTable(range ? range->location : info_->sourceRange.location, *view);
}

// --- The cell editor -----------------------------------------------------------

MarkdownTable TableGridView::currentTable() const {
    // The open field's text is merged into a copy. If it still equals the text it opened with, the
    // stored source goes back untouched instead of being built again: a formula link shown as
    // "=A1+B1" stays the same link. Opening and closing a cell thus leaves the table equal to the
    // rendered one, and commit writes nothing.
    MarkdownTable table = info_->table;
    // A cell that left the table with a new render info keeps nothing of its text.
    if (field_ && editingCell_ && editingCell_->row < table.rowCount() && editingCell_->column < table.columnCount())
        table.setCell(editingCell_->row, editingCell_->column,
                      field_->text() == openedText_ ? openedCell_ : MarkdownFormulas::cellSource(field_->text()));
    return table;
}

namespace {

// What a cell shows in its field: a cell that is one formula link shows the
// formula as it is typed, "=" first, so that typing on extends the formula;
// anything else as it is stored.
QString editedText(const QString& cell) {
    const QStringView trimmed = text::trimmed(QStringView(cell));
    const QRegularExpressionMatch link = MarkdownFormulas::anchorRegex().match(trimmed);
    // The link must cover the whole trimmed cell. A cell with a word before the link is shown as
    // stored, since showing the formula alone would lose that word.
    if (!link.hasMatch() || link.capturedStart(0) != 0 || link.capturedEnd(0) != trimmed.size())
        return cell;
    const std::optional<QString> formula = MarkdownFormulas::formula(trimmed);
    return formula ? u'=' + *formula : cell;
}

}  // namespace

// Opens a field over the cell, pulling an index outside the table back to the nearest cell; the
// table needs at least one column for that. A field that is still open is dropped unsaved, so
// typed text has to be committed before the call.
void TableGridView::beginEditing(qsizetype row, qsizetype column) {
    const MarkdownTable& table = info_->table;
    column = std::clamp<qsizetype>(column, 0, table.columnCount() - 1);
    endEditing();
    if (!isEditable())
        return;
    // The upper bound is rows.size() and not one less, since row 0 is the header: two body rows
    // allow rows 0 to 2.
    row = std::clamp<qsizetype>(row, 0, table.rows.size());
    openedCell_ = table.cell(row, column);
    openedText_ = editedText(openedCell_);
    auto* field = new TableCellField(openedText_, this);
    field->setFrame(false);
    field->setTextMargins(0, 0, 0, 0);
    field->setContentsMargins(0, 0, 0, 0);
    QFont font = textView_->baseFont();
    if (row == 0)
        font.setBold(true);
    field->setFont(font);
    const MarkdownEditorTheme& theme = textView_->configuration().theme;
    const Appearance appearance = MarkdownPlatform::currentAppearance();
    QColor background = theme.background ? theme.background->resolved(appearance)
                                         : MarkdownColor::textBackgroundColor().resolved(appearance);
    if (row == 0)
        background = blended(background, theme.mutedText.resolved(appearance), 0.08);
    QPalette colours = field->palette();
    colours.setColor(QPalette::Text, theme.bodyText.resolved(appearance));
    colours.setColor(QPalette::Base, background);
    field->setPalette(colours);
    // The field must be opaque, because the grid's image underneath still shows the cell's old
    // text.
    field->setAutoFillBackground(true);
    switch (table.alignments.value(column)) {
    case MarkdownTable::Alignment::center: field->setAlignment(Qt::AlignCenter); break;
    case MarkdownTable::Alignment::right: field->setAlignment(Qt::AlignRight | Qt::AlignVCenter); break;
    default: field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); break;
    }
    // The filter sees keys before the field does, which is how Tab, Return, the up and down arrows
    // and Escape become moves in the grid.
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this] {
        layoutField();
        update();
    });
    // Both the field and its cell must be set before layoutField, because fieldFrame returns an
    // empty rectangle when either is missing.
    field_ = field;
    editingCell_ = TableGridCell{row, column};
    layoutField();
    field->show();
    update();
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(int(field->text().size()));
    reveal(info_->layout.cellRect(row, column));
}

// Starts from the cell's editor rectangle and widens it when the text needs more room. The indexes
// are limited to the layout because a new one may have fewer rows or columns than the open cell.
QRectF TableGridView::fieldFrame() const {
    if (!field_ || !editingCell_)
        return {};
    const TableGridLayout& layout = info_->layout;
    const qsizetype row = std::min<qsizetype>(editingCell_->row, layout.rowCount() - 1);
    const qsizetype column = std::min<qsizetype>(editingCell_->column, layout.columnCount() - 1);
    const double needed = std::ceil(QFontMetricsF(field_->font()).horizontalAdvance(field_->text()) + 8);
    QRectF rect = layout.cellEditorRect(row, column);
    const double extra = needed - rect.width();
    // The growth follows the alignment, so the text stays anchored. If a rectangle 100 wide needs
    // 140, a centred one moves left by 20, a right-aligned one by 40, and a left-aligned one grows
    // to the right.
    if (extra > 0) {
        const MarkdownTable::Alignment alignment = info_->table.alignments.value(column);
        if (alignment == MarkdownTable::Alignment::center)
            rect.moveLeft(rect.left() - extra / 2);
        else if (alignment == MarkdownTable::Alignment::right)
            rect.moveLeft(rect.left() - extra);
        rect.setWidth(rect.width() + extra);
        const QRectF bounds = layout.tableRect.adjusted(1, 0, -1, 0);
        // A field wider than the table is cut to the table's width and its text scrolls inside it.
        // A narrower one keeps its width and is shifted back within the edges.
        if (bounds.width() < rect.width()) {
            rect.moveLeft(bounds.left());
            rect.setWidth(bounds.width());
        } else {
            rect.moveLeft(std::max(rect.left(), bounds.left()));
            if (rect.right() > bounds.right())
                rect.moveLeft(bounds.right() - rect.width());
        }
    }
    return rect.adjusted(-2, 0, 2, 0);
}

void TableGridView::layoutField() {
    // Rounding outwards to whole pixels makes the field cover the full fractional frame.
    if (field_)
        field_->setGeometry(fieldFrame().toAlignedRect());
}

void TableGridView::reveal(const QRectF& rect) {
    // Every enclosing scroll view, inner first: the table's own, then the document's.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // Areas whose content does not contain the grid are passed over: scrolling them would not
        // move it, and mapTo needs an ancestor.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        const QPoint centre = mapTo(area->widget(), rect.center().toPoint());
        // The margins are half the rectangle's size plus 4 on each side of its centre, so a cell
        // 100 by 20 asks for 54 and 14 and shows whole where the area has the room.
        area->ensureVisible(centre.x(), centre.y(), int(rect.width() / 2) + 4, int(rect.height() / 2) + 4);
    }
}

void TableGridView::endEditing() {
    if (!field_)
        return;
    // Raised before the focus moves, because setFocus delivers the field's FocusOut at once, and
    // the event filter would otherwise queue a commit for a field that is already closing.
    isFinishingEdit_ = true;
    TableCellField* field = field_;
    // The grid takes the focus before the field is hidden; hiding a focused widget lets Qt pass
    // the focus on to another one.
    if (field->hasFocus())
        setFocus(Qt::OtherFocusReason);
    field->removeEventFilter(this);
    field->hide();
    // Deletion is deferred because this can run inside one of the field's own key events.
    field->deleteLater();
    isFinishingEdit_ = false;
    field_ = nullptr;
    editingCell_.reset();
    update();
}

bool TableGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // Qt first offers a key as ShortcutOverride. Accepting it there keeps a window shortcut from
    // taking the key, which then comes as KeyPress; acting only on the latter makes each key take
    // effect once.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Undo and redo take back the field's own typing first, as in any text
        // field; past it, the document's steps, this table's among them.
        const bool undo = key->matches(QKeySequence::Undo);
        const bool redo = key->matches(QKeySequence::Redo);
        if ((undo && !field_->isUndoAvailable()) || (redo && !field_->isRedoAvailable())) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                undoOrRedoDocument(redo);
            return true;
        }
        const std::optional<TableGridMove> move = moveForKey(*key);
        if (!move && key->key() != Qt::Key_Escape)
            break;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            if (move)
                handleMove(*move);
            else
                leaveTable(true, true);
        }
        return true;
    }
    case QEvent::FocusOut: {
        // A menu or another window taking the focus for a while ends nothing.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            break;
        // The queued call tests again whether this same field is still open and without focus. If
        // the focus came back, or another cell was opened meanwhile, it does nothing.
        if (!isFinishingEdit_ && field_) {
            QPointer<TableGridView> self(this);
            // After the focus change has finished: the commit removes the field.
            QMetaObject::invokeMethod(
                this,
                [self, field = QPointer<TableCellField>(field_)] {
                    if (self && field && self->field_ == field && !field->hasFocus())
                        self->commit(std::nullopt, std::nullopt, QStringLiteral("Edit Table"));
                },
                Qt::QueuedConnection);
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// The plan is made on the table with the typed text in it, so a move also saves that text. It ends
// either in another cell or outside the table.
bool TableGridView::handleMove(TableGridMove move) {
    if (!editingCell_)
        return false;
    const TableGridStep step = TableGridStep::plan(move, editingCell_->row, editingCell_->column, currentTable());
    if (const auto* focus = std::get_if<TableGridStep::Focus>(&step.step))
        commit(focus->table, TableGridCell{focus->row, focus->column}, focus->actionName);
    else if (const auto* leave = std::get_if<TableGridStep::Leave>(&step.step))
        leaveTable(leave->after, true);
    return true;
}

void TableGridView::undoOrRedoDocument(bool redo) {
    NativeTextView* view = textView_;
    if (!view || view->isReadOnly() || !editingCell_ || !(redo ? view->canRedo() : view->canUndo()))
        return;
    // The cell and the table's range are read now, since endEditing clears the first and the step
    // may move the second.
    const TableGridCell cell = *editingCell_;
    const std::optional<TextRange> range = view->currentTableRange(*info_);
    // A row added by Return or Tab is a step of its own, taken back like any.
    addedRow_.reset();
    beforeAddedRow_.reset();
    // The focus stays with the grid: the caret the step puts back must not
    // count as arriving in the table.
    endEditing();
    setFocus(Qt::OtherFocusReason);
    const QString before = view->string();
    if (redo)
        view->redo();
    else
        view->undo();
    const QString after = view->string();
    // What the step changed, in the text before it.
    qsizetype from = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (from < shorter && before[from] == after[from])
        ++from;
    // The common tail may not reach into the common start, or repeated characters would count
    // twice: from "aa" to "aaa" the start takes 2 and the tail 0. From "abcd" to "abXd" they are 2
    // and 1, so the change covers position 2 of the old text.
    qsizetype tail = 0;
    while (tail < shorter - from && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(view->nativeDelegate());
    // The step counts as this table's if its change lies within the table's old range and a table
    // is still found at the same location afterwards.
    const bool inTable = range && from >= range->location && before.size() - tail <= range->end() && coordinator &&
                         coordinator->tableToken(range->location, after).has_value();
    if (inTable) {
        // The table as the step left it, with the same cell open again.
        view->setPendingTableFocus(TableCellFocus{range->location, cell.row, cell.column});
        view->scheduleWideTableOverlayUpdate();
        return;
    }
    // A step elsewhere: the text takes the focus where the step put its caret.
    view->setFocus(Qt::OtherFocusReason);
}

// --- Writing back ----------------------------------------------------------------

bool TableGridView::dropEmptyAddedRow(MarkdownTable& table, std::optional<TableGridCell>& focus) {
    // Removes the row added by Return or Tab if it is still blank when the focus goes elsewhere,
    // and returns true only then. While the focus stays on that row the decision waits.
    if (!addedRow_ || (focus && focus->row == *addedRow_))
        return false;
    const qsizetype row = *std::exchange(addedRow_, std::nullopt);
    // A row that is kept is an ordinary row from now on, so the table from before it is forgotten
    // and no later step takes it back.
    const auto kept = [this] {
        beforeAddedRow_.reset();
        return false;
    };
    if (row < 1 || row >= table.rowCount())
        return kept();
    for (qsizetype column = 0; column < table.columnCount(); ++column) {
        if (!text::trimmed(QStringView(table.cell(row, column))).isEmpty())
            return kept();
    }
    table.removeRow(row);
    // Rows below the removed one move up: with row 3 removed, a focus on row 4 becomes row 3.
    if (focus && focus->row > row)
        --focus->row;
    return true;
}

// Takes the empty row away by undoing the edit that added it, so no further step enters the undo
// history. This needs the table to equal the one from before the row, and the latest undo step to
// be the adding; otherwise it returns false and the caller writes the table in the usual way. The
// saved table is used up in either case.
bool TableGridView::takeBackAddedRow(const MarkdownTable& table, std::optional<TableGridCell> focus,
                                     std::optional<bool> leaveAfter) {
    const std::optional<MarkdownTable> before = std::exchange(beforeAddedRow_, std::nullopt);
    NativeTextView* view = textView_;
    auto* coordinator = view ? dynamic_cast<NativeTextViewCoordinator*>(view->nativeDelegate()) : nullptr;
    // The undo name is compared in translated form because writeTable translates the name it gives
    // to the edit.
    if (!before || table != *before || !coordinator || view->isReadOnly() || view->undoActionName() != tr("Add Row"))
        return false;
    const std::optional<TextRange> range = view->currentTableRange(*info_);
    if (!range)
        return false;
    // Where the person put the caret meanwhile (a click into the text) it
    // stays; the undo would bring back the one from before the row.
    const TextRange selection = view->selectedRange();
    const bool elsewhere = view->hasFocus() && (selection.location < range->location || selection.location > range->end());
    // With the focus in the text view, the caret restored by the undo would count as arriving in
    // the table and open the grid again.
    if (view->hasFocus() && !elsewhere)
        setFocus(Qt::OtherFocusReason);
    view->undo();
    const std::optional<MarkdownToken> restored = coordinator->tableToken(range->location, view->string());
    const TextRange now = restored ? TextRange(restored->range) : TextRange{range->location, 0};
    if (elsewhere) {
        const qsizetype moved = now.length - range->length;
        // A position after the table moves by the change in its length; one before it stays. If a
        // table at 100 shrinks from 60 to 45 characters, a caret at 200 goes to 185 and one at 40
        // does not move.
        const auto carried = [&](qsizetype at) { return at > range->location ? at + moved : at; };
        view->setSelectedRange({carried(selection.location), selection.length});
    }
    if (leaveAfter)
        view->moveCaretOutOfTable(now, *leaveAfter);
    if (focus) {
        view->setPendingTableFocus(TableCellFocus{now.location, focus->row, focus->column});
        view->scheduleWideTableOverlayUpdate();
    }
    return true;
}

// The common way out of a cell: collects the table to write, settles the added row, closes the
// field, then writes. Without a table it saves just what was typed; without a focus no cell opens
// afterwards.
void TableGridView::commit(std::optional<MarkdownTable> table, std::optional<TableGridCell> focus,
                           const QString& actionName) {
    MarkdownTable written = table ? std::move(*table) : currentTable();
    const bool dropped = dropEmptyAddedRow(written, focus);
    // Return or Tab past the end adds a row: it is kept once typed into. On
    // the empty added row itself they leave the table as it is.
    const bool adding = actionName == QLatin1String("Add Row") && focus;
    if (adding) {
        addedRow_ = focus->row;
        // If the empty added row was just dropped, the new one takes its place and the earlier
        // saved table still fits. With row 3 blank and a new row 4 asked for, row 3 goes, row 4
        // becomes row 3, and the table ends up unchanged.
        if (!dropped) {
            MarkdownTable rest = written;
            rest.removeRow(focus->row);
            // The old table is kept only if the new row is the sole difference. If text was typed
            // in the same step, undoing that step would lose the text as well.
            beforeAddedRow_ = rest == info_->table ? std::optional(info_->table) : std::nullopt;
        }
    }
    endEditing();
    if (dropped && !adding && takeBackAddedRow(written, focus, std::nullopt))
        return;
    if (written != info_->table && textView_) {
        writeTable(written, actionName, focus, std::nullopt);
        return;
    }
    // Reached when there is nothing to write, so the cell opens at once; after a write it opens
    // through the pending focus.
    if (focus)
        beginEditing(focus->row, focus->column);
}

// Closes the cell and puts the caret after or before the table. When typed text is not kept, the
// table as last rendered is used, so an unchanged table moves the caret without an edit.
void TableGridView::leaveTable(bool after, bool keepTyped) {
    MarkdownTable table = keepTyped ? currentTable() : info_->table;
    std::optional<TableGridCell> out;
    const bool dropped = dropEmptyAddedRow(table, out);
    endEditing();
    if (dropped && takeBackAddedRow(table, std::nullopt, after))
        return;
    NativeTextView* view = textView_;
    if (!view)
        return;
    if (table == info_->table) {
        if (const std::optional<TextRange> range = view->currentTableRange(*info_))
            view->moveCaretOutOfTable(*range, after);
        return;
    }
    writeTable(table, QStringLiteral("Edit Table"), std::nullopt, after);
}

// Replaces the table's text as one named undo step. The callers make sure that the text view
// exists. An empty leaveAfter means the caret is not moved out; true puts it after the table and
// false before it.
void TableGridView::writeTable(const MarkdownTable& table, const QString& actionName,
                               std::optional<TableGridCell> focus, std::optional<bool> leaveAfter) {
    NativeTextView* view = textView_;
    // Where the table's text is now; none when it changed under this view (or the
    // view cannot take edits): nothing is written then.
    const std::optional<TextRange> range = view->currentTableRange(*info_);
    if (!range || view->isReadOnly())
        return;
    // Set before the edit, so that the request is already there when the table is rewritten and
    // restyled.
    if (focus)
        view->setPendingTableFocus(TableCellFocus{range->location, focus->row, focus->column});
    // The edit moves a caret that sits in the table; with the focus in the text
    // view that would count as the caret arriving there and open the grid again.
    // A caret elsewhere (the person clicked into the text) keeps its focus.
    const qsizetype caret = view->selectedRange().location;
    if (view->hasFocus() && caret >= range->location && caret <= range->end())
        setFocus(Qt::OtherFocusReason);
    const QString markdown = MarkdownTable::editedSource(QStringView(view->string()).mid(range->location, range->length), table);
    view->performNamedEdit(*range, markdown, tr(actionName.toUtf8().constData()));
    // The start stays and the length is that of the new text: a table at 100 rewritten to 72
    // characters covers 100 to 172. The old range would no longer fit for restyling or for placing
    // the caret.
    const TextRange written{range->location, markdown.size()};
    view->restyleAfterTableEdit(written);
    if (leaveAfter)
        view->moveCaretOutOfTable(written, *leaveAfter);
}

}  // namespace scrivlet
