/*
 * Checks a document range against the laid-out text, then joins the line segments the layout gives
 * for it into one rectangle.
 */
#include "ScrivletCore/Layout/LayoutBridge.h"

#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"

namespace scrivlet {

LayoutBridge::LayoutBridge(MarkdownDocumentLayout* layout) : layout_(layout) {}

std::optional<TextRange> LayoutBridge::textRange(TextRange range) const {
    if (!layout_ || range.location < 0 || range.length < 0)
        return std::nullopt;
    const qsizetype length = layout_->textStorage().length();
    // Subtracting avoids an overflowing sum: in 10 characters {8, 3} fails, as 3 > 2, while {10,
    // 0} passes.
    if (range.location > length || range.length > length - range.location)
        return std::nullopt;
    return range;
}

QRectF LayoutBridge::boundingRect(TextRange range) const {
    const std::optional<TextRange> converted = textRange(range);
    if (!converted)
        return {};
    QRectF bounds;
    // An empty line's zero-width segment still counts: null needs zero height too.
    for (const QRectF& segment : layout_->segmentRects(*converted))
        bounds = bounds.isNull() ? segment : bounds.united(segment);
    return bounds.isNull() ? QRectF() : bounds;
}

}  // namespace scrivlet
