#pragma once

// The flat token model that the styling and the editor read: one token per
// construct that has markers, with absolute UTF-16 ranges into the tokenized text.

#include "ScrivletCore/Document/MarkerRanges.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QList>

namespace scrivlet {

enum class MarkdownTokenKind {
    italic,
    boldItalic,
    bold,
    link,
    heading,
    blockquote,
    codeBlock,
    inlineCode,
    blockLatex,
    inlineLatex,
    imageLink,
    strikethrough,
    table,
    backslashEscape,
    frontmatter,
};

struct MarkdownToken {
    MarkdownTokenKind kind = MarkdownTokenKind::italic;
    TextRange range;
    TextRange contentRange;
    MarkerRanges markerRanges;  // in text order

    // Moves every range by `offset` (block-relative tokens into text positions).
    void moveBy(qsizetype offset) {
        range.location += offset;
        contentRange.location += offset;
        for (TextRange& m : markerRanges)
            m.location += offset;
    }

    friend bool operator==(const MarkdownToken& a, const MarkdownToken& b) {
        return a.kind == b.kind && a.range == b.range && a.contentRange == b.contentRange &&
               a.markerRanges == b.markerRanges;
    }
};

}  // namespace scrivlet
