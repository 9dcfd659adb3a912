/*
 * Turns a pointer position into a text index and from there into the marker bar's hover target.
 * linkHover adds the scroll offsets to the viewport point, characterAt finds the glyph under it,
 * linkCharacterAt keeps it if the text storage marks a link there, and the target is then worked
 * out from the view's string. Finding no link clears the hover target; a read-only view or a
 * pointer over the shown bar leaves it as it is.
 */
#include "ScrivletCore/Views/LinkHover.h"

#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Views/MarkerBar.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QScrollBar>
#include <QTextLayout>

namespace scrivlet {

namespace TextViewHitTest {

QPointF documentPoint(const NativeTextView& view, QPointF viewportPoint) {
    return viewportPoint + QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

std::optional<qsizetype> characterAt(NativeTextView& view, QPointF point) {
    MarkdownDocumentLayout& layout = view.markdownLayout();
    if (layout.textStorage().length() == 0 || point.y() < 0)
        return std::nullopt;
    // A fuzzy hit gives the nearest position even for a point beside the text, so the result
    // serves to pick the block, and the line tests below decide whether a glyph is really there.
    const int position = layout.hitTest(point, Qt::FuzzyHit);
    if (position < 0)
        return std::nullopt;
    const QTextBlock block = view.document()->findBlock(position);
    if (!block.isValid() || !block.layout())
        return std::nullopt;
    const MarkdownTextLayoutFragment fragment = layout.fragment(block);
    const QRectF frame = fragment.layoutFragmentFrame();
    const double y = point.y() - frame.top();
    for (int i = 0; i < fragment.lineCount(); ++i) {
        const QRectF box = fragment.lineBox(i);
        // Half-open, so a point on the edge shared by two touching lines belongs to the lower one.
        if (y < box.top() || y >= box.bottom())
            continue;
        const QTextLine line = block.layout()->lineAt(i);
        const double x = point.x() - layout.lineFragmentPadding();
        if (x < line.x() || x > line.x() + line.naturalTextWidth())
            return std::nullopt;
        const int index = line.xToCursor(x, QTextLine::CursorOnCharacter);
        // QTextBlock::length() counts the block separator: for the block "abc" it is 4, so index 3
        // is refused as no drawn character.
        if (index < line.textStart() || index >= line.textStart() + line.textLength() || index >= block.length() - 1)
            return std::nullopt;
        const qsizetype at = block.position() + index;
        if (at >= layout.textStorage().length())
            return std::nullopt;
        return at;
    }
    return std::nullopt;
}

std::optional<qsizetype> linkCharacterAt(NativeTextView& view, QPointF point) {
    const std::optional<qsizetype> at = characterAt(view, point);
    if (!at || !view.markdownLayout().textStorage().attributes(*at).link)
        return std::nullopt;
    return at;
}

}  // namespace TextViewHitTest

void NativeTextView::linkHover(QPointF viewportPoint) {
    if (isReadOnly())
        return;
    MarkerBarPresenter& bar = markerBar();
    // The pointer on its way onto the shown bar keeps it.
    if (MarkerBarView* host = bar.host(); host && bar.isShown()) {
        const QPoint pointer = host->mapFromGlobal(bar.pointerLocation());
        if (QRectF(host->rect()).adjusted(-4, -4, 4, 4).contains(pointer))
            return;
    }
    const std::optional<qsizetype> index =
        TextViewHitTest::linkCharacterAt(*this, TextViewHitTest::documentPoint(*this, viewportPoint));
    if (!index) {
        bar.setHoverTarget(std::nullopt);
        return;
    }
    std::optional<MarkdownAttributeTarget> target =
        MarkdownAttributeEditing::target(*index, string(), {MarkdownAttributeTarget::Kind::link});
    // A link shown as a preview gets no bar from hovering; the reset makes the call below clear
    // the target.
    if (target && target->attributes.wantsPreview())
        target.reset();
    bar.setHoverTarget(target);
}

}  // namespace scrivlet
