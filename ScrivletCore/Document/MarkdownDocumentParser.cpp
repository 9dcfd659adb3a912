/*
 * Turns the blocks of a Markdown text into nodes that carry inline content, heading levels and
 * list items. The scanner's blocks pass through buildNode, which picks the builder for each kind,
 * and all positions in the nodes refer to the whole text. When ranges are given, they are first
 * normalised, and only blocks they overlap give nodes; long paragraphs, long quotes and lists are
 * then read just on the lines the ranges meet. Such a node still has its block's full range, even
 * though its content is partial.
 */
#include "ScrivletCore/Document/MarkdownDocumentParser.h"

#include "ScrivletCore/Document/TextSupport.h"

#include <algorithm>

namespace scrivlet::MarkdownDocumentParser {

namespace {

// The parser sees only the slice and counts from its start; the shift turns its positions into
// positions in the text.
QList<InlineNode> inlinesOf(QStringView text, TextRange range) {
    return InlineParser::shifted(InlineParser::parse(text.mid(range.location, range.length)), range.location);
}

qsizetype endWithoutBreaks(QStringView text, qsizetype start, qsizetype end) {
    while (end > start && (text[end - 1] == u'\n' || text[end - 1] == u'\r'))
        --end;
    return end;
}

BlockNode::Kind nodeKind(BlockKind kind) {
    switch (kind) {
    case BlockKind::paragraph: return BlockNode::Kind::paragraph;
    case BlockKind::heading: return BlockNode::Kind::heading;
    case BlockKind::blockquote: return BlockNode::Kind::blockquote;
    case BlockKind::list: return BlockNode::Kind::list;
    case BlockKind::fencedCode: return BlockNode::Kind::codeBlock;
    case BlockKind::blockLatex: return BlockNode::Kind::blockLatex;
    case BlockKind::table: return BlockNode::Kind::table;
    case BlockKind::thematicBreak: return BlockNode::Kind::thematicBreak;
    case BlockKind::blank: return BlockNode::Kind::blank;
    case BlockKind::frontmatter: return BlockNode::Kind::frontmatter;
    }
    return BlockNode::Kind::paragraph;
}

// Past InlineParser::inlinesParsedWholeAtMost, only the lines the ranges meet.
QList<InlineNode> lineByLineInlines(QStringView text, TextRange block, const QList<TextRange>* ranges) {
    // Each line is parsed alone, so a span opened on one line and closed on the next is not paired
    // here.
    QList<InlineNode> nodes;
    const auto meets = [&](TextRange line) {
        return !ranges || std::any_of(ranges->begin(), ranges->end(), [&](const TextRange& r) {
                   // Two half-open ranges overlap when the later start lies before the earlier
                   // end: line {10, 5} meets {12, 3} since 12 < 15, but not {15, 4}. An empty
                   // range has no overlap, so it is matched by its position instead.
                   return std::max(r.location, line.location) < std::min(r.end(), line.end()) ||
                          (r.length == 0 && r.location >= line.location && r.location < line.end());
               });
    };
    for (qsizetype start = block.location; start < block.end();) {
        qsizetype end = text.indexOf(u'\n', start);
        // A line includes its newline. With no newline left, or one beyond the block, the line
        // ends with the block.
        end = end < 0 || end >= block.end() ? block.end() : end + 1;
        if (meets({start, end - start}))
            nodes += inlinesOf(text, {start, end - start});
        start = end;
    }
    return nodes;
}

BlockNode buildNode(QStringView text, const Block& block, bool withInlines, const QList<TextRange>* ranges) {
    switch (block.kind) {
    case BlockKind::heading:
        return headingNode(text, block.range, withInlines);
    case BlockKind::list:
        return listNode(text, block.range, withInlines, ranges);
    case BlockKind::paragraph:
    case BlockKind::blockquote: {
        BlockNode node;
        node.kind = nodeKind(block.kind);
        node.range = block.range;
        // Up to the limit the block is parsed as a whole and `ranges` has no effect; beyond it,
        // the cost is held to the lines met.
        if (withInlines)
            node.inlines = block.range.length > InlineParser::inlinesParsedWholeAtMost ? lineByLineInlines(text, block.range, ranges)
                                                                         : inlinesOf(text, block.range);
        return node;
    }
    // The remaining kinds carry just their kind and range; their text is not parsed for inlines.
    default: {
        BlockNode node;
        node.kind = nodeKind(block.kind);
        node.range = block.range;
        return node;
    }
    }
}

// Gives sorted ranges inside the text with a gap between neighbours, which lets parse walk them
// with one cursor. Empty ranges are dropped, so a bare caret position selects no block.
QList<TextRange> normalised(const QList<TextRange>& ranges, qsizetype textLength) {
    QList<TextRange> clamped;
    for (const TextRange& r : ranges) {
        if (r.location == TextRange::notFound)
            continue;
        const qsizetype start = qMax<qsizetype>(0, r.location);
        // Compares by subtraction because location + length could overflow for a huge range. With
        // a text of 10, {8, 5} ends at 10 since 8 > 10 - 5. Testing the length first keeps that
        // difference from going negative.
        const qsizetype end = (r.length > textLength || r.location > textLength - r.length) ? textLength
                                                                                            : qMin(r.end(), textLength);
        if (end > start)
            clamped.append({start, end - start});
    }
    std::sort(clamped.begin(), clamped.end(), [](const TextRange& a, const TextRange& b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    });
    QList<TextRange> merged;
    for (const TextRange& r : clamped) {
        // Touching ranges merge too: {0, 3} and {3, 2} become {0, 5}. The larger end is kept
        // because a range may lie wholly inside the one before it.
        if (!merged.isEmpty() && merged.back().end() >= r.location) {
            const qsizetype end = qMax(merged.back().end(), r.end());
            merged.back().length = end - merged.back().location;
        } else {
            merged.append(r);
        }
    }
    return merged;
}

}  // namespace

// Expects the range of a heading block, as the number of hashes is taken as the level unchecked.
// "## Title\n" at 0 gives level 2, marker {0, 3} with the space included, and content {3, 5}
// without the newline.
BlockNode headingNode(QStringView text, TextRange block, bool withInlines) {
    BlockNode node;
    node.kind = BlockNode::Kind::heading;
    node.range = block;
    const qsizetype end = block.end();
    qsizetype i = block.location;
    while (i < end && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const qsizetype first = i;
    while (i < end && text[i] == u'#')
        ++i;
    node.level = int(i - first);
    while (i < end && text[i] == u' ')
        ++i;
    node.markers = {{first, i - first}};
    const qsizetype contentEnd = qMax(i, endWithoutBreaks(text, i, end));
    if (withInlines)
        node.inlines = inlinesOf(text, {i, contentEnd - i});
    return node;
}

// Expects a line that passes isListItemLine. "  12. [x] go\n" at 0 gives indent 2, marker {2, 3},
// number 12, checkbox {6, 3} and content {10, 2}.
ListItem listItem(QStringView text, TextRange line, bool withInlines) {
    ListItem item;
    item.range = line;
    const qsizetype end = line.end();
    qsizetype c = line.location;
    while (c < end && (text[c] == u' ' || text[c] == u'\t'))
        ++c;
    // Counts characters, so a tab is 1 here, unlike the 4 that taskLineInfo adds for it.
    item.indent = int(c - line.location);
    qsizetype p = c;
    if (c < end && (text[c] == u'-' || text[c] == u'*' || text[c] == u'+')) {
        item.marker = {c, 1};
        p = c + 1;
    } else {
        qint64 number = 0;
        int digits = 0;
        // At most nine digits enter the number; any further ones go to the marker through the loop
        // below.
        while (p < end && digits < 9 && text[p] >= u'0' && text[p] <= u'9') {
            number = number * 10 + (text[p].unicode() - u'0');
            ++p;
            ++digits;
        }
        // Other number characters (which the scanner accepts, some of them outside
        // the BMP) are taken whole into the marker, by code point, so that neither
        // the marker nor the content starts or ends inside a surrogate pair.
        qsizetype width = 1;
        while (p < end && text[p] != u'.' && text[p] != u')' && QChar::isNumber(text::codePointAt(text, p, &width)))
            p += width;
        // Takes the delimiter after the number, again as one whole code point.
        if (p < end) {
            text::codePointAt(text, p, &width);
            p += width;
        }
        item.marker = {c, p - c};
        item.ordered = true;
        // A marker that starts with other number characters is still ordered, but has no value.
        item.number = digits > 0 ? std::optional<qint64>(number) : std::nullopt;
    }
    // One blank belongs to the marker; further blanks stay in the content.
    if (p < end && (text[p] == u' ' || text[p] == u'\t'))
        ++p;
    const qsizetype f = p;
    qsizetype contentStart = f;
    if (f + 2 < end && text[f] == u'[' && text[f + 2] == u']' &&
        (text[f + 1] == u' ' || text[f + 1] == u'x' || text[f + 1] == u'X')) {
        item.checkbox = TextRange{f, 3};
        item.checked = text[f + 1] != u' ';
        contentStart = f + 3;
        if (contentStart < end && (text[contentStart] == u' ' || text[contentStart] == u'\t'))
            ++contentStart;
    }
    const qsizetype contentEnd = endWithoutBreaks(text, contentStart, end);
    item.contentRange = {contentStart, qMax<qsizetype>(0, contentEnd - contentStart)};
    if (withInlines)
        item.inlines = inlinesOf(text, item.contentRange);
    return item;
}

BlockNode listNode(QStringView text, TextRange block, bool withInlines, const QList<TextRange>* ranges) {
    BlockNode node;
    node.kind = BlockNode::Kind::list;
    node.range = block;
    const QStringView blockText = text.mid(block.location, block.length);
    // With ranges, only the lines they meet are read: a key in a long list
    // costs its line, not the list.
    QList<TextRange> spans;
    if (!ranges) {
        spans.append({0, block.length});
    } else {
        for (const TextRange& r : *ranges) {
            // Clips the range to the block, then widens it to whole lines, since an item can only
            // be read from its line's start. Spans count from the block's start, not the text's.
            const qsizetype start = qMax(r.location, block.location);
            const qsizetype end = qMin(r.end(), block.end());
            if (end > start)
                spans.append(text::lineRange(blockText, {start - block.location, end - start}));
        }
        std::sort(spans.begin(), spans.end(),
                  [](const TextRange& x, const TextRange& y) { return x.location < y.location; });
    }
    qsizetype done = 0;  // lines before this are taken
    for (const TextRange& span : spans) {
        // Two ranges on one line widen to the same span; starting no earlier than `done` keeps its
        // item from being added twice.
        const qsizetype from = qMax(span.location, done);
        if (from >= span.end())
            continue;
        for (TextRange line : text::lines(blockText.mid(from, span.end() - from))) {
            // text::lines counts from the slice's start, so both offsets are added back.
            line.location += block.location + from;
            // The other lines of a list hold its items' content.
            if (MarkdownBlockScanner::isListItemLine(text.mid(line.location, line.length)))
                node.items.append(listItem(text, line, withInlines));
        }
        done = span.end();
    }
    return node;
}

QList<BlockNode> parse(const QString& text, const std::optional<QList<TextRange>>& ranges) {
    return parse(text, MarkdownBlockScanner::scan(text), ranges);
}

// `blocks` must belong to this `text` and be in ascending order. Without ranges every block gives
// a node, whereas an empty list of ranges gives none.
QList<BlockNode> parse(const QString& text, const QList<Block>& blocks, const std::optional<QList<TextRange>>& ranges) {
    QList<BlockNode> nodes;
    if (!ranges) {
        for (const Block& b : blocks)
            nodes.append(buildNode(text, b, true, nullptr));
        return nodes;
    }
    const QList<TextRange> merged = normalised(*ranges, text.size());
    qsizetype cursor = 0;
    for (const Block& b : blocks) {
        // Ranges that end before this block cannot meet a later one either, so the cursor never
        // goes back. A range across several blocks stays current for each: {5, 20} reaches blocks
        // {0, 10}, {10, 10} and {20, 10}.
        while (cursor < merged.size() && merged[cursor].end() <= b.range.location)
            ++cursor;
        if (cursor >= merged.size())
            break;
        QList<TextRange> mine;
        // The ranges are passed on unclipped and may reach outside the block; the builders limit
        // them themselves.
        for (qsizetype i = cursor; i < merged.size() && merged[i].location < b.range.end(); ++i)
            mine.append(merged[i]);
        if (mine.isEmpty())
            continue;
        nodes.append(buildNode(text, b, true, &mine));
    }
    return nodes;
}

}  // namespace scrivlet::MarkdownDocumentParser
