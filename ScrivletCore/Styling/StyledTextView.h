#pragma once

// What the styling pass needs of the text view it styles: the text, where its
// attributes live, and how to have it redrawn. The editor's text view implements
// it; tests and tools use stand-ins. Main thread only.

#include "ScrivletCore/Layout/TextAttributes.h"

#include <QRectF>
#include <QString>

namespace scrivlet {

class MarkdownDocumentLayout;
class MarkdownTextStorage;

class StyledTextView {
public:
    // The text, positions as in the text storage.
    virtual QString string() const = 0;
    virtual void setTypingAttributes(const TextAttributes& attributes) = 0;
    // Where the attributes live; null when the view has none (nothing is written).
    virtual MarkdownTextStorage* textStorage() = 0;
    // Asks for the visible part of the view to be drawn again.
    virtual void setNeedsDisplayInVisibleRect() = 0;
    // The view's layout when it is the editor's own view, whose visible part the
    // styling lays out before the next display; null for other views.
    virtual MarkdownDocumentLayout* editorLayout() = 0;
    // The visible part, in the layout's coordinates.
    virtual QRectF visibleRect() const = 0;

protected:
    ~StyledTextView() = default;
};

}  // namespace scrivlet
