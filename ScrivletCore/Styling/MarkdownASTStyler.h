#pragma once

// The first pass of formatted mode: block by block over the document tree, the
// fonts, spacing, indents, bullets, checkboxes, code bands, rules and collapsed
// comment lines of blocks, and the fonts and colours of code spans, emphasis,
// links and strikethrough. An element the caret touches shows its markers; others
// hide them (code spans, fences, quotes, list items, rules and comments here; the
// rest in the marker pass). Main thread only (fonts and providers).

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Styling/StyleEntry.h"

#include <QFont>
#include <QString>

#include <optional>

namespace scrivlet::MarkdownASTStyler {

// A code block's body as a text of its own, cut from the document text by the
// caller (who asked the highlighter about it): the block is styled with it, not
// with another copy, which the highlighter would have to compare with it.
struct CutBody {
    TextRange body;
    QString text;
};

// The context of the block, marker, bare-URL and incomplete-link passes.
struct Ctx {
    QString ns;                 // the document text
    QString fontName;           // a font name MarkdownPlatform::font resolves to baseFont's face
    QFont baseFont;
    double baseLineHeight = 0;  // ceil(ascent + descent + leading) of baseFont
    double baseParagraphSpacing = 0;
    QFont codeFont;
    MarkdownColor codeBackground;
    SharedParagraphStyle codeParagraphStyle;
    QFont inlineMarkerFont;     // the font hidden markers are set in
    qsizetype caret = -1;       // -1: no caret, nothing is active
    MarkdownEditorConfiguration config;
    std::optional<QList<TextRange>> scopedRanges;  // absent on the whole-document road
    std::optional<CutBody> cutBody;

    // Builds the context: the code font at the base size × the code scale (rounded
    // half away from zero) from the configured highlighter, and the marker font at
    // the hidden-marker size.
    static Ctx make(const QString& text, const QString& fontName, const QFont& baseFont, qsizetype caret,
                    const MarkdownEditorConfiguration& config, std::optional<QList<TextRange>> scopedRanges);
};

// Inside the range, or at its end when it is not empty and the character before the
// caret is no line feed or carriage return. Nothing is touched with caret -1.
bool caretTouches(TextRange range, qsizetype caret, QStringView text);

// One block (pass 1), with `font` for its inline text.
void style(const BlockNode& block, const QFont& font, const Ctx& ctx, StyleEntries& entries);
void styleInlines(const QList<InlineNode>& nodes, const QFont& font, const Ctx& ctx, StyleEntries& entries);

// The font with bold and/or italic added to its own traits, at the same size.
QFont fontAddingTraits(const QFont& font, bool bold, bool italic);

// A paragraph that reads as one comment: trimmed, it starts with "<!--", ends with
// "-->" and holds no line feed.
bool isCommentLine(QStringView text);
void styleComment(TextRange range, const Ctx& ctx, StyleEntries& entries);
void styleBlockquote(TextRange range, const Ctx& ctx, StyleEntries& entries);
// Where an item's marker and its text start (its first-line and head indents):
// a top-level item one list step in, a nested one a step further than its
// parent's marker and never left of its parent's text.
struct ItemPlace {
    double marker = 0;
    double content = 0;
};
ItemPlace placeOf(const ListItem& item, const Ctx& ctx);
void styleListItem(const ListItem& item, const Ctx& ctx, StyleEntries& entries);
void styleThematicBreak(TextRange range, const Ctx& ctx, StyleEntries& entries);

struct CodeFenceParts {
    TextRange openingLine;     // with its line feed
    TextRange closingFence;    // the backticks that open the block's last line
    TextRange body;
    TextRange span;            // from the block's start to the end of the closing backticks
    std::optional<QString> language;
};
CodeFenceParts codeFenceParts(TextRange block, QStringView text);
void styleCodeBlock(TextRange range, const Ctx& ctx, StyleEntries& entries);
// A colour the highlighter gives part of a code body (its range from the body's start).
struct CodeColour {
    TextRange range;
    MarkdownColor color;
};
// The colours `highlighted` gives a body of `bodyLength` characters, clipped to it,
// in the highlighter's order; of the runs meeting `within` (ascending, disjoint,
// from the body's start) only.
QList<CodeColour> codeColours(const AttributedText& highlighted, qsizetype bodyLength, const QList<TextRange>& within);

// Attributes that hide a marker: the marker font, pulled back by its own width.
TextAttributes collapsedMarker(TextRange range, const Ctx& ctx);

}  // namespace scrivlet::MarkdownASTStyler
