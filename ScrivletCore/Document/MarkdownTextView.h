#pragma once

// What the typing rules need of a text view: its text, a programmatic edit and
// the selection. The editor's own view implements it; tests use an in-memory one.
// Main thread only, like the view it stands for.

#include "ScrivletCore/Configuration/ListStyle.h"
#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Document/TypedPairs.h"

#include <QString>

namespace scrivlet {

class MarkdownTextView {
public:
    virtual ~MarkdownTextView() = default;

    virtual QString string() const = 0;
    // Replaces `range` (UTF-16) with `replacement` as an edit the typing rules do not
    // see again; sets no selection. A view may refuse it (the text stays unchanged).
    virtual void performProgrammaticEdit(TextRange range, const QString& replacement) = 0;
    virtual void setSelectedRange(TextRange range) = 0;
    // The view's own list settings when it is the editor's text view; other views
    // get the defaults.
    virtual ListStyle listStyle() const { return ListStyle(); }
    // The closers the pair rule typed that may still be typed over or taken back
    // with their openers; none in a view that does not follow its edits.
    virtual TypedPairs* typedPairs() { return nullptr; }
};

}  // namespace scrivlet
