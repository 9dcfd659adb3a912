#pragma once

// The document tree: one node per top-level block, with inline trees for
// paragraphs, headings, quotes and list items. Stateless apart from the block
// scanner's cache; safe on any thread; never fails.

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include <optional>

namespace scrivlet {

struct ListItem {
    TextRange range;   // the item's line, terminator included
    TextRange marker;  // "-", "*", "+" or the digits with their delimiter
    bool ordered = false;
    std::optional<qint64> number;
    std::optional<TextRange> checkbox;  // "[ ]", "[x]" or "[X]"
    bool checked = false;
    int indent = 0;  // leading spaces and tabs, a tab counting 1
    TextRange contentRange;
    QList<InlineNode> inlines;

    friend bool operator==(const ListItem&, const ListItem&) = default;
};

struct BlockNode {
    enum class Kind { paragraph, heading, blockquote, list, codeBlock, blockLatex, table, thematicBreak, blank, frontmatter };

    Kind kind = Kind::paragraph;
    TextRange range;              // the block, line terminators included
    int level = 0;                // heading
    QList<TextRange> markers;     // heading: the hashes and the spaces after them
    QList<InlineNode> inlines;    // paragraph, heading, blockquote
    QList<ListItem> items;        // list

    friend bool operator==(const BlockNode&, const BlockNode&) = default;
};

namespace MarkdownDocumentParser {

// Every block as a node; with `ranges`, only blocks (and list lines) they touch.
// Not-found and empty ranges are dropped, so a caret range alone gives [].
QList<BlockNode> parse(const QString& text, const std::optional<QList<TextRange>>& ranges = std::nullopt);
// The same over the given blocks of `text` (those the ranges meet, or more; in order).
QList<BlockNode> parse(const QString& text, const QList<Block>& blocks, const std::optional<QList<TextRange>>& ranges);

BlockNode headingNode(QStringView text, TextRange block, bool withInlines);
ListItem listItem(QStringView text, TextRange line, bool withInlines);
BlockNode listNode(QStringView text, TextRange block, bool withInlines, const QList<TextRange>* ranges = nullptr);

}  // namespace MarkdownDocumentParser

}  // namespace scrivlet
