/*
 * Takes mouse events for a text view and decides which it handles itself. A left press is tried as
 * a checkbox toggle, then as a click in the gap below a paragraph; if neither applies, it arms a
 * timer that scrolls while the selection is dragged. The press position lives in dragStart_ until
 * mouseUp, which has to follow to stop the timer. Points arrive in viewport coordinates and are
 * converted to document coordinates before the layout is asked about them.
 */
#include "ScrivletCore/Views/TextViewMouse.h"

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/LinkHover.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace scrivlet {

TextViewMouse::TextViewMouse(NativeTextView* view) : QObject(view), view_(view), viewport_(view->viewport()) {
    pointerLocation = [] { return QCursor::pos(); };
    // Moves without a button pressed reach the view only with tracking on.
    view->viewport()->setMouseTracking(true);
    // The pointer coming in over a link shows the hand at once.
    view->viewport()->installEventFilter(this);
    connect(&autoscroll_, &QTimer::timeout, this, &TextViewMouse::autoscrollTick);
}

// True means the press is used up; false leaves it to the caller, even when the timer was started.
bool TextViewMouse::mouseDown(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton)
        return false;
    const QPointF point = event.position();
    // The order matters: once a checkbox was toggled, the gap test is skipped and the caret is not
    // moved. Neither case starts the timer.
    if (toggleTaskCheckboxIfHit(point) || placeCaretInParagraphGap(point, event.modifiers()))
        return true;
    dragStart_ = pointerLocation();
    // The floor of one tick per second keeps the divisor positive. 30 ticks give 33 ms; rates
    // above 2000 would round to 0 ms and are raised to 1.
    const double perSecond = std::max(1.0, view_->configuration().dragSelection.ticksPerSecond);
    autoscroll_.setInterval(std::max(1, int(std::lround(1000.0 / perSecond))));
    autoscroll_.start();
    return false;
}

bool TextViewMouse::eventFilter(QObject* watched, QEvent* event) {
    // The viewport kept from the start: events still come while the view is
    // being destroyed, when it is no longer a scroll area to ask.
    if (watched == viewport_ && event->type() == QEvent::Enter)
        updateCursor(static_cast<QEnterEvent*>(event)->position());
    return QObject::eventFilter(watched, event);
}

void TextViewMouse::mouseUp() {
    autoscroll_.stop();
    dragStart_.reset();
}

void TextViewMouse::mouseMoved(const QMouseEvent& event) {
    updateCursor(event.position());
    // While the left button is held, a selection may be in progress, so link hovering waits.
    if (!(event.buttons() & Qt::LeftButton))
        view_->linkHover(event.position());
}

void TextViewMouse::updateCursor(QPointF viewportPoint) {
    // Only a read-only view points at links; an editable one keeps the text cursor.
    if (!view_->isReadOnly() || !(view_->textInteractionFlags() & Qt::TextSelectableByMouse))
        return;
    view_->viewport()->setCursor(linkExists(viewportPoint) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TextViewMouse::linkExists(QPointF viewportPoint) const {
    return TextViewHitTest::linkCharacterAt(*view_, TextViewHitTest::documentPoint(*view_, viewportPoint)).has_value();
}

// Looks for the first run carrying a Bool under the checkbox key whose rectangle contains the
// point, then rewrites the brackets in the text. False means nothing was changed and the press is
// still free for other handling.
bool TextViewMouse::toggleTaskCheckboxIfHit(QPointF viewportPoint) {
    LayoutBridge* bridge = view_->layoutBridge();
    if (!bridge)
        return false;
    const QPointF point = TextViewHitTest::documentPoint(*view_, viewportPoint);
    const QString text = view_->string();
    const MarkdownTextStorage& storage = view_->markdownLayout().textStorage();
    std::optional<MarkdownTextStorage::Run> hit;
    for (const MarkdownTextStorage::Run& run : storage.runs({0, storage.length()})) {
        const QVariant value = run.attributes->custom.value(MarkdownAttributeKey::taskCheckbox);
        if (value.typeId() != QMetaType::Bool)
            continue;
        if (bridge->boundingRect(run.range).contains(point)) {
            hit = run;
            break;
        }
    }
    if (!hit || view_->isReadOnly())
        return false;
    static const QRegularExpression box(QStringLiteral("\\[[ xX]\\]"));
    const QRegularExpressionMatch match = box.match(QStringView(text).mid(hit->range.location, hit->range.length));
    if (!match.hasMatch())
        return false;
    const bool checked = hit->attributes->custom.value(MarkdownAttributeKey::taskCheckbox).toBool();
    // The match counts from the start of the run, so the run's location is added: a run at 40 with
    // its box at offset 2 gives location 42, length 3.
    const TextRange range{hit->range.location + match.capturedStart(), match.capturedLength()};
    // Only checking can move an item. Unchecking, or getting no edit back, falls through to the
    // swap in place.
    if (!checked && view_->configuration().checkbox.movesCheckedToBottom) {
        if (const std::optional<MarkdownFormattingEdit> edit =
                MarkdownFormatting::toggleCheckbox(hit->range.location, text, true)) {
            view_->replaceText(edit->range, edit->replacement, tr("Check"));
            view_->setSelectedRange(edit->selection);
            return true;
        }
    }
    // An ordinary text change: the delegate restyles the paragraph of the box.
    view_->performProgrammaticEdit(range, checked ? QStringLiteral("[ ]") : QStringLiteral("[x]"));
    // The new box is as long as the old one, so range still covers it in the edited text.
    if (view_->nativeDelegate())
        view_->nativeDelegate()->restyleRanges(*view_, {text::paragraphRange(view_->string(), range)});
    return true;
}

bool TextViewMouse::placeCaretInParagraphGap(QPointF viewportPoint, Qt::KeyboardModifiers modifiers) {
    // A press with Shift is left to the ordinary handling, which extends the selection.
    if (modifiers & Qt::ShiftModifier)
        return false;
    MarkdownDocumentLayout& layout = view_->markdownLayout();
    const QPointF point = TextViewHitTest::documentPoint(*view_, viewportPoint);
    // A fuzzy hit gives the nearest position, so a point between lines still leads to a paragraph.
    const int position = layout.hitTest(point, Qt::FuzzyHit);
    if (position < 0)
        return false;
    const QTextBlock block = view_->document()->findBlock(position);
    if (!block.isValid() || !block.layout())
        return false;
    const MarkdownTextLayoutFragment fragment = layout.fragment(block);
    const int lines = fragment.lineCount();
    if (lines == 0)
        return false;
    const QRectF frame = fragment.layoutFragmentFrame();
    // Line boxes are relative to their fragment, hence the frame's top is added before comparing
    // with the point.
    const QRectF lastLine = fragment.lineBox(lines - 1);
    const double lastBottom = frame.top() + lastLine.bottom();
    if (point.y() <= lastBottom || point.y() > frame.bottom())
        return false;
    // The nearer of this paragraph's last line and the next one's first line.
    QTextBlock target = block;
    int line = lines - 1;
    const QTextBlock next = block.next();
    if (next.isValid()) {
        const MarkdownTextLayoutFragment following = layout.fragment(next);
        if (following.lineCount() > 0) {
            // With the last line ending at 100 and the next starting at 120, a point at 112 is 8
            // from the next and 12 from this one, so the next wins. At 110 the tie stays here.
            const double down = following.layoutFragmentFrame().top() + following.lineBox(0).top() - point.y();
            if (down < point.y() - lastBottom) {
                target = next;
                line = 0;
            }
        }
    }
    const QTextLine textLine = target.layout()->lineAt(line);
    if (!textLine.isValid())
        return false;
    // The text line measures x without the padding that the document point includes.
    int index = textLine.xToCursor(point.x() - layout.lineFragmentPadding());
    const int lineEnd = textLine.textStart() + textLine.textLength();
    // The caret stays before the line break of a paragraph's last line.
    const int last = std::max(textLine.textStart(), std::min(lineEnd, target.length() - 1));
    index = std::clamp(index, textLine.textStart(), last);
    view_->setFocus(Qt::MouseFocusReason);
    view_->setSelectedRange({std::clamp<qsizetype>(target.position() + index, 0, view_->string().size()), 0});
    return true;
}

// Runs on every tick between press and release. Each early return skips just this tick, so
// scrolling can begin or resume later in the same drag.
void TextViewMouse::autoscrollTick() {
    ClampedScrollView* scroll = view_->enclosingScrollView();
    QWidget* window = view_->window();
    if (!dragStart_ || !scroll || !window)
        return;
    const DragSelectionPolicy& policy = view_->configuration().dragSelection;
    const QPoint pointer = pointerLocation();
    const QPoint moved = pointer - *dragStart_;
    // The larger of the two axes counts: with a threshold of 4, a move of (3, 4) does nothing and
    // (5, 0) passes. This keeps a plain click near an edge from scrolling.
    if (std::max(std::abs(moved.x()), std::abs(moved.y())) <= policy.movementThreshold)
        return;
    // Near the bottom edge the text moves on towards its end, near the top back.
    const double y = window->mapFromGlobal(pointer).y();
    // A pointer beyond the window still counts: in a window 800 high with a distance of 20, both
    // 785 and 900 scroll down, and both 10 and -5 scroll up.
    int direction = 0;
    if (y >= window->height() - policy.edgeTriggerDistance)
        direction = 1;
    else if (y <= policy.edgeTriggerDistance)
        direction = -1;
    if (direction == 0)
        return;
    scroll->scrollClipTo(scroll->clipY() + direction * policy.scrollStepPerTick);
    scroll->clampVerticalScroll();
}

}  // namespace scrivlet
