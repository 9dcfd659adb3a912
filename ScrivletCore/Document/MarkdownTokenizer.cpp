#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/LastResultCache.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>

#include <algorithm>

namespace scrivlet::MarkdownTokenizer {

namespace {

using Kind = MarkdownTokenKind;

// Lines for the token producers: a line ends at its first CR or LF; the next starts
// after CR LF, LF or CR.
struct TokenLine {
    qsizetype start;
    qsizetype end;   // before the terminator
    qsizetype next;  // after the terminator
};

QList<TokenLine> tokenLines(QStringView s) {
    QList<TokenLine> lines;
    qsizetype p = 0;
    while (p < s.size()) {
        qsizetype e = p;
        while (e < s.size() && s[e] != u'\n' && s[e] != u'\r')
            ++e;
        qsizetype next = e;
        if (next < s.size()) {
            next += (s[next] == u'\r' && next + 1 < s.size() && s[next + 1] == u'\n') ? 2 : 1;
        }
        lines.append({p, e, next});
        p = next;
    }
    return lines;
}

void shiftToken(MarkdownToken& t, qsizetype offset) {
    t.range.location += offset;
    t.contentRange.location += offset;
    for (TextRange& m : t.markerRanges)
        m.location += offset;
}

Kind tokenKind(const InlineNode& n) {
    switch (n.kind) {
    case InlineNode::Kind::emphasis:
        return n.emphasis == EmphasisKind::italic ? Kind::italic
               : n.emphasis == EmphasisKind::bold ? Kind::bold
                                                  : Kind::boldItalic;
    case InlineNode::Kind::strikethrough: return Kind::strikethrough;
    case InlineNode::Kind::code: return Kind::inlineCode;
    case InlineNode::Kind::link: return Kind::link;
    case InlineNode::Kind::image: return Kind::imageLink;
    case InlineNode::Kind::inlineLatex: return Kind::inlineLatex;
    case InlineNode::Kind::escape: return Kind::backslashEscape;
    case InlineNode::Kind::text: break;
    }
    return Kind::italic;
}

void appendInlineTokens(const QList<InlineNode>& nodes, QList<MarkdownToken>& out) {
    for (const InlineNode& n : nodes) {
        if (n.kind == InlineNode::Kind::text)
            continue;
        MarkdownToken t;
        t.kind = tokenKind(n);
        t.range = n.range;
        t.contentRange = n.content;
        t.markerRanges = n.markers;
        if (n.kind == InlineNode::Kind::emphasis || n.kind == InlineNode::Kind::strikethrough) {
            // Exactly the two delimiters; the content lies between them.
            t.contentRange = {n.markers[0].end(), n.markers[1].location - n.markers[0].end()};
        } else if (n.kind == InlineNode::Kind::code) {
            t.markerRanges = {{n.range.location, n.content.location - n.range.location},
                              {n.content.end(), n.range.end() - n.content.end()}};
        }
        out.append(t);
        appendInlineTokens(n.children, out);
    }
}

QList<MarkdownToken> computeBlockTokens(BlockKind kind, QStringView text) {
    QList<MarkdownToken> tokens;
    switch (kind) {
    case BlockKind::heading:
        if (auto t = headingToken(text))
            tokens.append(*t);
        break;
    case BlockKind::blockquote:
        tokens = blockquoteTokens(text);
        break;
    case BlockKind::fencedCode:
        if (auto t = codeBlockToken(text))
            tokens.append(*t);
        return tokens;
    case BlockKind::frontmatter:
        if (auto t = frontmatterToken(text))
            tokens.append(*t);
        return tokens;
    case BlockKind::blockLatex:
        tokens = blockLatexTokens(text);
        break;
    case BlockKind::table:
    case BlockKind::paragraph:
    case BlockKind::list:
    case BlockKind::thematicBreak:
    case BlockKind::blank:
        tokens = tableTokens(text);
        break;
    }
    // Every inline construct starts with one of these characters; plain blocks
    // (most of a long document) skip the inline parse.
    const auto isOpener = [](QChar c) {
        switch (c.unicode()) {
        case u'*': case u'_': case u'`': case u'[': case u'!': case u'$': case u'~': case u'\\': return true;
        default: return false;
        }
    };
    const bool mayHaveInlines = std::any_of(text.begin(), text.end(), isOpener);
    if (mayHaveInlines)
        appendInlineTokens(InlineParser::parse(text), tokens);
    return tokens;
}

struct BlockCache {
    QMutex mutex;
    QHash<QString, QList<MarkdownToken>> entries;
    QQueue<QString> order;
};

BlockCache& blockCache() {
    static BlockCache* cache = new BlockCache;  // kept for the life of the process
    return *cache;
}

// A tokenized text as the next call may reuse it: its blocks, its tokens block
// by block, and where each block's tokens start (one more entry, the total).
struct Tokenized {
    QList<Block> blocks;
    QList<MarkdownToken> tokens;
    QList<qsizetype> firstToken;
};

LastResultCache<Tokenized>& lastResult() {
    static auto* cache = new LastResultCache<Tokenized>;  // kept for the life of the process
    return *cache;
}

// Appends the tokens of blocks [from, to) to `out` and, for each, where its
// tokens start in `out`.
void appendTokensOfBlocks(const QString& text, const QList<Block>& blocks, qsizetype from, qsizetype to,
                          Tokenized& out) {
    // Two passes: the per-block lists are shared copies of the cache entries, so
    // collecting them first lets the result grow once to its final size (a 1 MB
    // document has hundreds of thousands of tokens; regrowing copies them).
    QList<QList<MarkdownToken>> perBlock;
    perBlock.reserve(to - from);
    qsizetype total = 0;
    for (qsizetype i = from; i < to; ++i) {
        const Block& b = blocks[i];
        perBlock.append(blockTokens(b.kind, text.mid(b.range.location, b.range.length)));
        total += perBlock.back().size();
    }
    out.tokens.reserve(out.tokens.size() + total);
    for (qsizetype i = from; i < to; ++i) {
        out.firstToken.append(out.tokens.size());
        const qsizetype offset = blocks[i].range.location;
        for (MarkdownToken t : perBlock[i - from]) {
            shiftToken(t, offset);
            out.tokens.append(t);
        }
    }
}

Tokenized tokenizeAll(const QString& text, const QList<Block>& blocks) {
    Tokenized out;
    out.blocks = blocks;
    out.firstToken.reserve(blocks.size() + 1);
    appendTokensOfBlocks(text, blocks, 0, blocks.size(), out);
    out.firstToken.append(out.tokens.size());
    return out;
}

// A block's tokens follow from its kind and its text alone, so a block that
// comes through an edit with the same kind and the same text keeps its tokens
// (moved by the edit's length change when it lies after the edit). Only the
// blocks between the unchanged leading and trailing runs are tokenized again:
// an edit that changes the block structure far away from itself (opening a
// fence, breaking the frontmatter) simply leaves a longer run in between.
Tokenized incremental(const QString& lastText, const Tokenized& last, const QString& text,
                      const QList<Block>& blocks) {
    const auto [k, j] = text::editSpan(lastText, text);
    const qsizetype delta = text.size() - lastText.size();
    const qsizetype oldCount = last.blocks.size();
    const qsizetype newCount = blocks.size();
    const qsizetype common = std::min(oldCount, newCount);

    qsizetype lead = 0;  // blocks wholly before the edit, unchanged
    while (lead < common && blocks[lead] == last.blocks[lead] && blocks[lead].range.end() <= k)
        ++lead;
    qsizetype trail = 0;  // blocks wholly after the edit, unchanged but moved
    while (trail < common - lead) {
        const Block& before = last.blocks[oldCount - 1 - trail];
        const Block& after = blocks[newCount - 1 - trail];
        if (before.kind != after.kind || before.range.length != after.range.length ||
            after.range.location != before.range.location + delta || before.range.location < lastText.size() - j)
            break;
        ++trail;
    }

    Tokenized out;
    out.blocks = blocks;
    const qsizetype leadTokens = last.firstToken[lead];
    const qsizetype trailFrom = last.firstToken[oldCount - trail];
    out.tokens.reserve(leadTokens + (last.tokens.size() - trailFrom) + 64);
    out.firstToken.reserve(newCount + 1);
    out.tokens.append(last.tokens.first(leadTokens));
    out.firstToken.append(last.firstToken.first(lead));
    appendTokensOfBlocks(text, blocks, lead, newCount - trail, out);
    const qsizetype moved = out.tokens.size() - trailFrom;
    for (qsizetype i = oldCount - trail; i < oldCount; ++i)
        out.firstToken.append(last.firstToken[i] + moved);
    for (qsizetype i = trailFrom; i < last.tokens.size(); ++i) {
        MarkdownToken t = last.tokens[i];
        shiftToken(t, delta);
        out.tokens.append(t);
    }
    out.firstToken.append(out.tokens.size());
    return out;
}

}  // namespace

std::optional<MarkdownToken> headingToken(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    if (i >= s.size())
        return std::nullopt;
    qsizetype j = i;
    while (j < s.size() && s[j] == u'#')
        ++j;
    if (j - i < 1 || j - i > 6 || j >= s.size() || s[j] != u' ')
        return std::nullopt;
    qsizetype k = j;
    while (k < s.size() && s[k] == u' ')
        ++k;
    qsizetype e = 0;
    while (e < s.size() && s[e] != u'\n' && s[e] != u'\r')
        ++e;
    MarkdownToken t;
    t.kind = Kind::heading;
    t.range = {i, e - i};
    t.contentRange = {k, qMax<qsizetype>(0, e - k)};
    t.markerRanges = {{i, j - i}, {j, 1}};
    return t;
}

QList<MarkdownToken> blockquoteTokens(QStringView s) {
    QList<MarkdownToken> tokens;
    for (const TokenLine& line : tokenLines(s)) {
        if (line.end <= line.start)
            continue;
        qsizetype p = line.start;
        while (p < line.end && p - line.start < 3 && (s[p] == u' ' || s[p] == u'\t'))
            ++p;
        if (p >= line.end || s[p] != u'>')
            continue;
        const qsizetype first = p;
        while (p < line.end && s[p] == u'>') {
            ++p;
            if (p < line.end && (s[p] == u' ' || s[p] == u'\t'))
                ++p;
        }
        MarkdownToken t;
        t.kind = Kind::blockquote;
        t.range = {line.start, line.end - line.start};
        t.contentRange = {p, line.end - p};
        t.markerRanges = {{first, p - first}};
        tokens.append(t);
    }
    return tokens;
}

std::optional<MarkdownToken> codeBlockToken(QStringView s) {
    if (s.size() <= 2)
        return std::nullopt;
    const QList<TokenLine> lines = tokenLines(s);
    if (lines.size() < 2)
        return std::nullopt;
    const qsizetype b = lines[0].next;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype e = lines[i].start;
        if (e + 3 <= s.size() && s[e] == u'`' && s[e + 1] == u'`' && s[e + 2] == u'`') {
            MarkdownToken t;
            t.kind = Kind::codeBlock;
            t.range = {0, e + 3};
            t.contentRange = {b, e - b};
            t.markerRanges = {{0, b}, {e, 3}};
            return t;
        }
    }
    return std::nullopt;
}

QList<MarkdownToken> blockLatexTokens(QStringView s) {
    QList<MarkdownToken> tokens;
    qsizetype b = 0;
    while (b + 1 < s.size()) {
        if (s[b] == u'$' && s[b + 1] == u'$' && !(b > 0 && s[b - 1] == u'$')) {
            const qsizetype i = s.indexOf(u"$$", b + 3);
            if (i >= 0) {
                MarkdownToken t;
                t.kind = Kind::blockLatex;
                t.range = {b, i + 2 - b};
                t.contentRange = {b + 2, i - b - 2};
                t.markerRanges = {{b, 2}, {i, 2}};
                tokens.append(t);
                b = i + 2;
                continue;
            }
        }
        ++b;
    }
    return tokens;
}

QList<MarkdownToken> tableTokens(QStringView s) {
    QList<MarkdownToken> tokens;
    // Every row begins with a pipe; most blocks have none and need no line walk.
    if (!std::any_of(s.begin(), s.end(), [](QChar c) { return c == u'|'; }))
        return tokens;
    const QList<TokenLine> lines = tokenLines(s);
    const auto content = [&](qsizetype i) { return text::trimmedBlanks(s.mid(lines[i].start, lines[i].end - lines[i].start)); };
    const auto isRow = [&](qsizetype i) {
        const QStringView t = content(i);
        return t.size() >= 3 && t.front() == u'|' && t.back() == u'|';
    };
    const auto isSeparator = [&](qsizetype i) {
        const QStringView t = content(i);
        if (t.size() < 3 || t.front() != u'|' || t.back() != u'|')
            return false;
        for (QChar c : t.mid(1, t.size() - 2)) {
            if (c != u'-' && c != u':' && c != u'|' && c != u' ' && c != u'\t')
                return false;
        }
        return true;
    };
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!(isRow(i) && i + 1 < lines.size() && isSeparator(i + 1))) {
            ++i;
            continue;
        }
        qsizetype last = i + 1;
        while (last + 1 < lines.size() && isRow(last + 1))
            ++last;
        if (last + 1 < lines.size() &&
            MarkdownAttributes::parseLine(s.mid(lines[last + 1].start, lines[last + 1].end - lines[last + 1].start)))
            ++last;
        MarkdownToken t;
        t.kind = Kind::table;
        t.range = {lines[i].start, lines[last].end - lines[i].start};
        t.contentRange = t.range;
        tokens.append(t);
        i = last + 1;
    }
    return tokens;
}

std::optional<MarkdownToken> frontmatterToken(QStringView s) {
    QStringView body = s;
    if (body.endsWith(u"\r\n"))
        body.chop(2);
    else if (body.endsWith(u'\n') || body.endsWith(u'\r'))
        body.chop(1);
    const QList<TokenLine> lines = tokenLines(body);
    if (lines.size() < 2)
        return std::nullopt;
    const TokenLine& closing = lines.back();
    MarkdownToken t;
    t.kind = Kind::frontmatter;
    t.range = {0, closing.end};
    t.contentRange = {lines[0].next, closing.start - lines[0].next};
    t.markerRanges = {{0, lines[0].end}, {closing.start, closing.end - closing.start}};
    return t;
}

QList<MarkdownToken> blockTokens(BlockKind kind, const QString& blockText) {
    // The same text scans as different kinds in different documents (a heading
    // line inside a list item, a frontmatter block moved off the first line), so
    // every key leads with its kind: a prefix only some keys carry could be
    // spelled out by another block's text.
    QString key;
    key.reserve(blockText.size() + 1);
    key.append(QChar(u'A' + char16_t(kind)));
    key.append(blockText);
    BlockCache& cache = blockCache();
    {
        QMutexLocker lock(&cache.mutex);
        const auto it = cache.entries.constFind(key);
        if (it != cache.entries.cend())
            return *it;
    }
    QList<MarkdownToken> tokens = computeBlockTokens(kind, blockText);
    {
        QMutexLocker lock(&cache.mutex);
        if (!cache.entries.contains(key)) {
            const bool full = cache.order.size() >= blockCacheCapacity;
            cache.entries.insert(key, tokens);
            cache.order.enqueue(key);
            if (full)
                cache.entries.remove(cache.order.dequeue());
        }
    }
    return tokens;
}

qsizetype blockCacheSize() {
    BlockCache& cache = blockCache();
    QMutexLocker lock(&cache.mutex);
    return cache.entries.size();
}

QList<MarkdownToken> tokenize(const QString& text) {
    const QList<Block> blocks = MarkdownBlockScanner::scan(text);
    const auto last = lastResult().read();
    const Tokenized result = last ? incremental(last->text, last->result, text, blocks) : tokenizeAll(text, blocks);
    lastResult().store(text, result);
    return result.tokens;
}

}  // namespace scrivlet::MarkdownTokenizer
