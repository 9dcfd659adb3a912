#pragma once

// Turns document ranges into layout ranges and rectangles for the styling and
// the editor views. One per editor text view; it keeps its layout for its own
// lifetime (the document owns the layout, so the document must outlive the
// bridge). Main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QPointer>
#include <QRectF>

#include <optional>

namespace scrivlet {

class MarkdownDocumentLayout;

class LayoutBridge {
public:
    explicit LayoutBridge(MarkdownDocumentLayout* layout);

    MarkdownDocumentLayout* textLayoutManager() const { return layout_; }

    // `range` as a range of the laid-out text: the same offsets when its start and
    // its end lie within the text; nothing otherwise, or without a layout.
    std::optional<TextRange> textRange(TextRange range) const;

    // The union of the line segments covering `range` (container coordinates); the
    // zero rectangle when the range is empty or cannot be converted.
    QRectF boundingRect(TextRange range) const;

private:
    QPointer<MarkdownDocumentLayout> layout_;
};

}  // namespace scrivlet
