#pragma once

// What the document layout reads from the editor's own text view. A layout
// without a host belongs to some other view and draws with the defaults: the
// default theme, the plain highlighter, square checkboxes sized 1.2 and 1.2, no
// selection, scale 2, and no attributes for the empty last line. Main thread only.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QFont>
#include <QList>

#include <optional>

namespace scrivlet {

class MarkdownLayoutHost {
public:
    virtual const MarkdownEditorConfiguration& configuration() const = 0;
    // The editor's base font (that of its configuration's font name and size).
    virtual QFont baseFont() const = 0;
    // The view's own font.
    virtual QFont font() const = 0;
    // The selected ranges; a caret is a range of length 0.
    virtual QList<TextRange> selectedRanges() const = 0;
    // The device pixel ratio of the view's window; nothing without a window.
    virtual std::optional<double> backingScaleFactor() const = 0;
    // The bottom of the part of the text the view shows, in the layout's
    // coordinates; nothing (the default) when all of it may show. Edited lines
    // above it are laid out again at once, so that the repaint the edit asks for
    // covers whatever their new heights move.
    virtual std::optional<double> shownBottom() const { return std::nullopt; }
    // The top of the part of the text the view shows, in the layout's
    // coordinates; nothing (the default) when the view keeps no place in the
    // text. Blocks wholly above it that change their height are reported
    // (MarkdownDocumentLayout::heightChangedAbove), so that the view can keep
    // what shows where it stands.
    virtual std::optional<double> shownTop() const { return std::nullopt; }

protected:
    ~MarkdownLayoutHost() = default;
};

}  // namespace scrivlet
