#pragma once

// Inline Markdown (code spans, escapes, links, images, strikethrough, inline math,
// emphasis) parsed into trees with UTF-16 ranges relative to the parsed string.
// Stateless: safe on any thread. Never fails: malformed input stays text.

#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Document/MarkerRanges.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>

namespace scrivlet {

enum class EmphasisKind { italic, bold, boldItalic };

struct InlineNode {
    enum class Kind { text, code, emphasis, link, image, strikethrough, inlineLatex, escape };

    Kind kind = Kind::text;
    TextRange range;
    // code: the code between the backtick runs; link: the link text; image: the
    // alternative text; inlineLatex: the formula; escape: the escaped character.
    TextRange content;
    // link and image: the destination between the parentheses.
    TextRange url;
    EmphasisKind emphasis = EmphasisKind::italic;
    // emphasis/strikethrough: opening and closing delimiters; link/image: "[" (or
    // "!["), "]", "(", ")" and the attribute block when one follows; inlineLatex:
    // the two "$"; escape: the backslash.
    MarkerRanges markers;
    QList<InlineNode> children;  // emphasis, link and strikethrough

    // Compares every field, children included (written out: the type is recursive).
    friend bool operator==(const InlineNode& a, const InlineNode& b);
};

namespace InlineParser {

// The inline trees of `text`; [] for an empty text.
QList<InlineNode> parse(QStringView text);

// The tokens of the trees `parse` gives (one per node that is not text, each
// followed by its children's), appended to `out` without building the trees.
void appendTokens(QStringView text, QList<MarkdownToken>& out);

// Past this many characters a paragraph's or a quote's inlines are parsed a line
// at a time (by the tree and the tokens alike), so that a key in a paragraph of
// 50,000 links costs its line: a span that would run over a line break of such a
// block is not one.
inline constexpr qsizetype inlinesParsedWholeAtMost = 8192;

// The tokens of `block` (positions from its start): appendTokens over the whole,
// or a line at a time past inlinesParsedWholeAtMost.
void appendBlockTokens(QStringView block, QList<MarkdownToken>& out);

// The same trees with `offset` added to every position in them.
QList<InlineNode> shifted(QList<InlineNode> nodes, qsizetype offset);

// True when the text between two "$" reads as a formula rather than prices or prose.
bool looksLikeMath(QStringView content);

}  // namespace InlineParser

}  // namespace scrivlet
