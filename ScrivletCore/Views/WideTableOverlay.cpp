/*
 * Places scrolling overlays on the rendered tables near the visible text and keeps them matched to
 * the text as it changes. An update finds the tables by the source ids in the stored attributes,
 * has the layout reach the last of them, then reuses, re-keys or creates an overlay for each and
 * removes those no longer wanted. Overlays write their sideways offset into the text view's map,
 * from which a newly made overlay for the same id takes it back. With the reading width on,
 * overlays lie in the text view's parent and span its width, so moves of the text view have to be
 * passed on to them.
 */
#include "ScrivletCore/Views/WideTableOverlay.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/TextAttributes.h"
#include "ScrivletCore/Platform/MarkdownColor.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/TableGridView.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <set>

namespace scrivlet {

// --- Scroller --------------------------------------------------------------------

SubtleScroller::SubtleScroller(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setFixedHeight(WideTableOverlay::scrollerHeight);
    // The bar paints little more than the pill; marked opaque, it would not get its background
    // painted before that.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QRectF SubtleScroller::pillRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.width() <= 1 || knob.height() <= 1)
        return {};
    const double dy = std::max((knob.height() - 5) / 2, 0.0);
    return knob.adjusted(2, dy, -2, -dy);
}

void SubtleScroller::paintEvent(QPaintEvent*) {
    // No slot, no arrows: only the knob, as a faint pill.
    const QRectF pill = pillRect();
    if (pill.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Resolved at each paint, so a changed appearance shows with the next one.
    QColor colour = MarkdownColor::secondaryLabelColor().resolved(MarkdownPlatform::currentAppearance());
    colour.setAlphaF(0.3f);
    painter.setBrush(colour);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}

// --- Overlay -----------------------------------------------------------------------

WideTableOverlay::WideTableOverlay(qint64 sourceID, SharedTableRenderInfo info, NativeTextView* textView, QWidget* parent)
    : QScrollArea(parent), sourceID_(sourceID), owner_(textView) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBar(new SubtleScroller(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // fitContent() alone sets the content's size; a resizable content would be stretched to the
    // viewport.
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    grid_ = new TableGridView(std::move(info), textView, content_);
    setWidget(content_);
    // The scroll area paints its content's background; the text shows through here.
    content_->setAutoFillBackground(false);
    fitContent();
    // The overlay never scrolls up or down: the document does.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Setting 0 emits the signal once more, and this test ends it there.
        if (value != 0)
            verticalScrollBar()->setValue(0);
    });
    // sourceID_ is read when the signal comes, so after a re-key the offset goes under the new id.
    // owner_ is empty once the text view is gone.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (owner_)
            owner_->tableHorizontalScrollOffsets().insert(sourceID_, value);
    });
}

// The inset is part of the scrolled content, so the table can slide into the margin at its left.
// An inset of 40.4 with a grid 900 wide puts the grid at 40 and makes the content 940 wide.
void WideTableOverlay::fitContent() {
    const QSize size = grid_->size();
    grid_->move(int(std::lround(leftContentInset_)), 0);
    content_->resize(int(std::lround(leftContentInset_)) + size.width(), size.height());
}

void WideTableOverlay::setLeftContentInset(double inset) {
    if (std::abs(inset - leftContentInset_) <= 0.5) {
        leftContentInset_ = inset;
        return;
    }
    leftContentInset_ = inset;
    fitContent();
}

void WideTableOverlay::setInfo(SharedTableRenderInfo info) {
    grid_->setInfo(std::move(info));
    fitContent();
}

int WideTableOverlay::horizontalOffset() const { return horizontalScrollBar()->value(); }

// The scroll bar clamps the value to its present range, so the overlay needs its final size before
// an offset can take hold.
void WideTableOverlay::setHorizontalOffset(int offset) { horizontalScrollBar()->setValue(offset); }

void WideTableOverlay::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        QScrollArea::wheelEvent(event);
        // The scroll bar may leave the event ignored at the end of its range; accepting it keeps a
        // sideways turn from going on to the document.
        event->accept();
        return;
    }
    // Up and down, or no clear direction: the document scrolls.
    event->ignore();
}

// --- The text view's overlays -------------------------------------------------------

WideTableOverlay* NativeTextView::wideTableOverlayAt(qsizetype tableLocation) const {
    for (const auto& [id, overlay] : wideTableOverlays_) {
        if (overlay && overlay->gridView()->info()->sourceRange.location == tableLocation)
            return overlay;
    }
    return nullptr;
}

// Without overlays the update runs at once, so a first table gets its overlay without a delay.
// Otherwise the requests made before control returns to the event loop share one update.
void NativeTextView::scheduleWideTableOverlayUpdate() {
    if (wideTableOverlays_.empty()) {
        updateWideTableOverlays();
        return;
    }
    if (pendingWideTableOverlayUpdate_)
        return;
    pendingWideTableOverlayUpdate_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update runs, so a request made during it is scheduled and not lost.
        pendingWideTableOverlayUpdate_ = false;
        updateWideTableOverlays();
    });
}

// Nothing is updated inside the caller, even when there are no overlays yet and scheduling alone
// would update at once.
void NativeTextView::postWideTableOverlayUpdate() {
    QTimer::singleShot(0, this, [this] { scheduleWideTableOverlayUpdate(); });
}

void NativeTextView::removeAllWideTableOverlays() {
    for (auto& [id, overlay] : wideTableOverlays_) {
        if (!overlay)
            continue;
        overlay->hide();
        overlay->setParent(nullptr);
        // Deleted only once control is back in the event loop, so an overlay whose own handler led
        // here outlives that handler.
        overlay->deleteLater();
    }
    wideTableOverlays_.clear();
}

// Without a layout the overlays go; with a layout whose width is not usable yet they stay as they
// are until a later update.
void NativeTextView::updateWideTableOverlays() {
    if (!bridge_ || !layout_) {
        removeAllWideTableOverlays();
        return;
    }
    const double containerWidth = layout_->containerWidth();
    if (!std::isfinite(containerWidth) || containerWidth <= 0)
        return;
    QWidget* host = configuration_.readingWidth && parentWidget() ? parentWidget() : this;
    const double hostWidth = host->width();
    const MarkdownTextStorage& storage = layout_->textStorage();

    // Only table tokens carry the ids: look there when the parse is at hand, and
    // only near what shows. A long document may hold thousands of tables; placing
    // an overlay for each after every keystroke would cost more than the keystroke.
    // The tables within one visible height above and below the visible part get
    // their overlays (scrolling asks for an update); the others get theirs, with
    // their remembered offsets, when they come near.
    QList<TextRange> scan{{0, text_.text().size()}};
    auto* coordinator = dynamic_cast<NativeTextViewCoordinator*>(native_);
    if (coordinator) {
        scan.clear();
        // Stays the whole text when nothing of the viewport is visible.
        TextRange near{0, text_.text().size()};
        const QRect visible = viewport()->visibleRegion().boundingRect();
        if (!visible.isEmpty()) {
            // Finds the text position at a height. A visible part from 1000 to 1599, 600 high,
            // asks at 400 and 2199; heights above the start count as 0.
            const auto at = [this](double y) {
                return qsizetype(layout_->hitTest(QPointF(0, std::max(0.0, y)), Qt::FuzzyHit));
            };
            const qsizetype from = std::max<qsizetype>(0, at(visible.top() - visible.height()));
            const qsizetype to = std::max(from, at(visible.bottom() + visible.height()));
            near = {from, to - from};
        }
        // The tokens handed back are checked against the range again, and a table that merely
        // touches it still counts.
        for (const MarkdownToken& token : coordinator->parsedDocument(text_.text()).tokensNear({near}).tokens) {
            if (token.kind == MarkdownTokenKind::table && token.range.end() >= near.location &&
                token.range.location <= near.end())
                scan.append(token.range);
        }
    }
    QList<std::pair<qint64, TextRange>> runs;
    for (const TextRange& range : std::as_const(scan)) {
        for (const MarkdownTextStorage::Run& run : storage.runs(range)) {
            const QVariant id = run.attributes->custom.value(MarkdownAttributeKey::scrollableBlockSourceID);
            if (id.typeId() == QMetaType::LongLong || id.typeId() == QMetaType::Int) {
                // Without a coordinator the scan is one range over the whole text, so there each
                // run with an id is taken.
                runs.append({id.toLongLong(), run.range});
                // One id per table, on its first visible character.
                if (coordinator)
                    break;
            }
        }
    }
    if (runs.isEmpty()) {
        removeAllWideTableOverlays();
        return;
    }
    // Down to the last table: what lies below it moves no overlay.
    layout_->ensureLayoutForPosition(runs.back().second.end());
    // Takes layout coordinates to the text view's own: the viewport's place in it, less what is
    // scrolled away.
    const QPointF origin = QPointF(viewport()->pos()) - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    std::set<qint64> seen;
    for (const auto& [id, range] : std::as_const(runs)) {
        const SharedTableRenderInfo info =
            tableRenderInfo(storage.attributes(range.location).custom.value(MarkdownAttributeKey::tableRenderInfo));
        if (!info)
            continue;
        // Noted before the rectangle is checked: a table without a rectangle for now keeps the
        // overlay it has, while one without render info loses it in the sweep below.
        seen.insert(id);
        const QRectF rect = bridge_->boundingRect(range);
        if (rect.isEmpty())
            continue;
        const QVariant total = storage.attributes(range.location).custom.value(MarkdownAttributeKey::scrollableBlockTotalHeight);
        const double height = total.typeId() == QMetaType::Double ? total.toDouble() : info->layout.size.height();
        QRectF frame;
        double inset = 0;
        // The frame is in the parent's coordinates here, hence x() and y(). It starts at the
        // parent's left edge and the table's own start becomes the inset: a view at 120 with the
        // text 16 further in gives 136.
        if (configuration_.readingWidth) {
            frame = QRectF(0, y() + origin.y() + rect.top(), hostWidth, height);
            inset = std::max(x() + origin.x() + rect.left(), 0.0);
        } else {
            frame = QRectF(origin.x() + rect.left(), origin.y() + rect.top(), containerWidth, height);
        }
        const QRect geometry = frame.toRect();

        // A table whose text changed has a new id: the overlay at its place is its own.
        if (!wideTableOverlays_.count(id)) {
            for (auto it = wideTableOverlays_.begin(); it != wideTableOverlays_.end(); ++it) {
                // Overlays whose id was already met in this pass belong to another table and are
                // left alone.
                if (seen.count(it->first) || !it->second || it->second->lastLocation != info->sourceRange.location)
                    continue;
                // Copied first, since erasing ends the life of the map's entry and of the
                // iterator; the break below is needed for the same reason.
                QPointer<WideTableOverlay> overlay = it->second;
                wideTableOverlays_.erase(it);
                overlay->setSourceID(id);
                wideTableOverlays_[id] = overlay;
                break;
            }
        }
        // Null also when the entry is there but its widget has been destroyed; a new overlay then
        // takes the entry over.
        WideTableOverlay* overlay = wideTableOverlays_.count(id) ? wideTableOverlays_[id].data() : nullptr;
        if (overlay) {
            if (overlay->geometry() != geometry)
                overlay->setGeometry(geometry);
            overlay->setLeftContentInset(inset);
            if (overlay->gridView()->info() != info)
                overlay->setInfo(info);
        } else {
            overlay = new WideTableOverlay(id, info, this, host);
            overlay->setLeftContentInset(inset);
            overlay->setGeometry(geometry);
            overlay->show();
            overlay->raise();
            wideTableOverlays_[id] = overlay;
            // Only now: a hidden widget gets its resize event when shown, and until then the
            // scroll bar has no range that would let the offset through.
            const double offset = tableHorizontalScrollOffsets_.value(id, 0);
            if (offset > 0)
                overlay->setHorizontalOffset(int(std::lround(offset)));
        }
        // The next update finds the overlay by this place if an edit gives the table a new id.
        overlay->lastLocation = info->sourceRange.location;
    }
    // Removes overlays of tables that are gone or no longer near. Their recorded offsets stay in
    // the text view's map.
    for (auto it = wideTableOverlays_.begin(); it != wideTableOverlays_.end();) {
        if (seen.count(it->first) && it->second) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->hide();
            it->second->setParent(nullptr);
            it->second->deleteLater();
        }
        it = wideTableOverlays_.erase(it);
    }
    if (pendingTableFocus_) {
        if (WideTableOverlay* overlay = wideTableOverlayAt(pendingTableFocus_->tableLocation)) {
            // Taken out before editing begins, so an update set off by it does not begin again.
            // While the table has no overlay, the request waits for a later update.
            const TableCellFocus focus = *std::exchange(pendingTableFocus_, std::nullopt);
            overlay->gridView()->beginEditing(focus.row, focus.column);
        }
    }
}

void NativeTextView::shiftWideTableOverlays(double dy) {
    if (!configuration_.readingWidth)
        return;
    for (auto& [id, overlay] : wideTableOverlays_) {
        if (overlay)
            overlay->move(overlay->x(), overlay->y() + int(std::lround(dy)));
    }
}

// Follows a sideways move or a new width without asking the layout: top and height stay, and the
// inset takes up dx, so 136 with a dx of -20 becomes 116, never less than 0.
void NativeTextView::realignWideTableOverlays(double dx) {
    if (!configuration_.readingWidth || wideTableOverlays_.empty())
        return;
    const int hostWidth = parentWidget() ? parentWidget()->width() : width();
    for (auto& [id, overlay] : wideTableOverlays_) {
        if (!overlay)
            continue;
        overlay->setGeometry(0, overlay->y(), hostWidth, overlay->height());
        overlay->setLeftContentInset(std::max(overlay->leftContentInset() + dx, 0.0));
    }
}

}  // namespace scrivlet
