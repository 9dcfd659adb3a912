#pragma once

// The flat token model that the styling and the editor read: one token per
// construct that has markers, with absolute UTF-16 ranges into the tokenized text.
// Ranges are held in 32 bits (CompactRange), so a token takes 60 bytes: a line of
// escapes gives one per two characters, and a token list of 32 MiB or more is
// mapped and faulted in afresh on every parse instead of reusing freed memory.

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
    CompactRange range;
    CompactRange contentRange;
    MarkerRanges markerRanges;  // in text order

    // Moves every range by `offset` (block-relative tokens into text positions).
    void moveBy(qsizetype offset) {
        range.moveBy(offset);
        contentRange.moveBy(offset);
        for (CompactRange& m : markerRanges)
            m.moveBy(offset);
    }

    friend bool operator==(const MarkdownToken& a, const MarkdownToken& b) {
        return a.kind == b.kind && a.range == b.range && a.contentRange == b.contentRange &&
               a.markerRanges == b.markerRanges;
    }
};

static_assert(sizeof(MarkdownToken) <= 60);

}  // namespace scrivlet
