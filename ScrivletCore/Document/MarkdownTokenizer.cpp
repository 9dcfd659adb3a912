/*
 * Turns the text of Markdown blocks into tokens and remembers recent answers at two levels. A
 * block's text goes to the producers chosen by its kind, and for most kinds inline tokens are then
 * added behind the block tokens, with positions counted from the start of the block. blockTokens
 * puts a bounded cache in front of that work, while snapshot keeps one result for a whole text,
 * which the next call returns or updates. Both levels are shared by the whole process, but the
 * producers touch no shared state, so blocks are computed without holding the cache's lock.
 */
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "ScrivletCore/Document/BlockIndex.h"
#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/LastResultCache.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QHash>
#include <QHashSeed>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>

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

// "a\r\nb" gives {0, 1, 3} and {3, 4, 4}. A terminator at the very end adds no empty last line,
// and empty text gives no lines.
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
        // Returns past the inline step at the end, so nothing inside the code is read as emphasis,
        // links or the like. Front matter leaves the same way.
        return tokens;
    case BlockKind::frontmatter:
        if (auto t = frontmatterToken(text))
            tokens.append(*t);
        return tokens;
    case BlockKind::blockLatex:
        tokens = blockLatexTokens(text);
        break;
    case BlockKind::list: {
        const QList<TextRange> fences = MarkdownBlockScanner::fencesInList(text);
        if (fences.isEmpty()) {
            tokens = tableTokens(text);
            break;
        }
        // A fenced block in an item is code: tables and inline tokens only
        // around it, so that rows shown in a fence are not drawn as a grid.
        qsizetype outside = 0;
        // Runs once more than there are fences, the last pass taking the text after the last one.
        // With one fence at 10 to 20 in 30 units, the passes cover 0 to 10 and 20 to 30.
        for (qsizetype i = 0; i <= fences.size(); ++i) {
            const qsizetype to = i < fences.size() ? fences[i].location : text.size();
            for (MarkdownToken& t : tableTokens(text.mid(outside, to - outside))) {
                // The producer saw only a slice and counted from its start, so the slice's offset
                // is added back.
                t.moveBy(outside);
                tokens.append(t);
            }
            if (i < fences.size())
                outside = fences[i].end();
        }
        const auto appendInline = [&](qsizetype from, qsizetype to) {
            QList<MarkdownToken> inline_;
            InlineParser::appendTokens(text.mid(from, to - from), inline_);
            for (MarkdownToken& t : inline_) {
                t.moveBy(from);
                tokens.append(t);
            }
        };
        qsizetype from = 0;
        for (const TextRange& fence : fences) {
            appendInline(from, fence.location);
            // When no closed fence is found in the range, it yields no token, and the inline pass
            // still skips it.
            if (auto t = codeBlockToken(text.mid(fence.location, fence.length))) {
                t->moveBy(fence.location);
                tokens.append(*t);
            }
            from = fence.end();
        }
        appendInline(from, text.size());
        return tokens;
    }
    case BlockKind::table:
    case BlockKind::paragraph:
    case BlockKind::thematicBreak:
    case BlockKind::blank:
        tokens = tableTokens(text);
        break;
    }
    if (kind == BlockKind::paragraph || kind == BlockKind::blockquote)
        InlineParser::appendBlockTokens(text, tokens);
    else
        InlineParser::appendTokens(text, tokens);
    return tokens;
}

// Entries are keyed by the block's kind, length and two independent hashes of
// its text (never the text itself: typing into a large block would otherwise
// keep a copy of that block per keystroke), and held within a byte budget as well
// as a count, evicting the oldest first.
struct BlockKey {
    BlockKind kind;
    qsizetype length;
    size_t hash;
    size_t check;
    friend bool operator==(const BlockKey&, const BlockKey&) = default;
};

// Only the first hash picks the bucket. Equality compares all four fields, so keys that share it
// but differ in kind, length or second hash stay apart.
size_t qHash(const BlockKey& key, size_t seed) { return key.hash ^ seed; }

struct CachedTokens {
    QList<MarkdownToken> tokens;
    // Kept with the entry so that eviction subtracts exactly what insertion added.
    qsizetype bytes;
};

struct BlockCache {
    QMutex mutex;
    QHash<BlockKey, CachedTokens> entries;
    // Holds the same keys as the table, each once, oldest at the head. Eviction relies on this: it
    // looks up the dequeued key and uses the entry without testing that it was found.
    QQueue<BlockKey> order;
    qsizetype bytes = 0;
    quint64 lookups = 0;
};

BlockCache& blockCache() {
    static BlockCache* cache = new BlockCache;  // kept for the life of the process
    return *cache;
}

// The seed is read once and kept, because keys made with different seeds would no longer match the
// entries already stored.
BlockKey keyOf(BlockKind kind, QStringView text) {
    // Seeded per process, so a text cannot be built to collide with another.
    static const size_t seed = QHashSeed::globalSeed();
    return {kind, text.size(), qHash(text, seed), qHash(text, ~seed * 0x9E3779B97F4A7C15ull)};
}

// What an entry holds on to: its tokens and its share of the table and queue.
qsizetype costOf(const QList<MarkdownToken>& tokens) { return tokens.size() * qsizetype(sizeof(MarkdownToken)) + 128; }

LastResultCache<std::shared_ptr<const BlockIndex>>& lastResult() {
    static auto* cache = new LastResultCache<std::shared_ptr<const BlockIndex>>;  // kept for the life of the process
    return *cache;
}

}  // namespace

// "## Hi\n" leaves i at 0, j at 2, k at 3 and e at 5: the range is {0, 5}, the content {3, 2} and
// the markers {0, 2} and {2, 1}.
std::optional<MarkdownToken> headingToken(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    if (i >= s.size())
        return std::nullopt;
    qsizetype j = i;
    while (j < s.size() && s[j] == u'#')
        ++j;
    // Takes one to six hashes followed by a space. A tab, a line end or the end of the text after
    // the hashes makes it no heading.
    if (j - i < 1 || j - i > 6 || j >= s.size() || s[j] != u' ')
        return std::nullopt;
    qsizetype k = j;
    while (k < s.size() && s[k] == u' ')
        ++k;
    // The scans above cross only blanks and hashes, never a terminator, so this end lies at or
    // after k. A heading with nothing behind its spaces gets empty content.
    qsizetype e = 0;
    while (e < s.size() && s[e] != u'\n' && s[e] != u'\r')
        ++e;
    MarkdownToken t;
    t.kind = Kind::heading;
    t.range = {i, e - i};
    t.contentRange = {k, qMax<qsizetype>(0, e - k)};
    // The second marker is one space even when several follow the hashes. The content begins after
    // all of them, so the extra ones lie in the range but in neither part.
    t.markerRanges = {{i, j - i}, {j, 1}};
    return t;
}

// Gives one token per line that starts with a marker. A line that continues the quote without one
// gets no token here.
QList<MarkdownToken> blockquoteTokens(QStringView s) {
    QList<MarkdownToken> tokens;
    for (const TokenLine& line : tokenLines(s)) {
        if (line.end <= line.start)
            continue;
        qsizetype p = line.start;
        // Skips at most three blanks, a tab counting as one. After a fourth, p still stands on a
        // blank and the test for the marker fails.
        while (p < line.end && p - line.start < 3 && (s[p] == u' ' || s[p] == u'\t'))
            ++p;
        if (p >= line.end || s[p] != u'>')
            continue;
        // Nested markers become one marker range, each with at most one blank behind it: "> > a"
        // gives the marker {0, 4} and the content {4, 1}.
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
    const std::optional<code_fence::PlacedFence> fence =
        code_fence::placedOpening(s.mid(lines[0].start, lines[0].end - lines[0].start));
    if (!fence)
        return std::nullopt;
    const qsizetype b = lines[0].next;
    // The first line that closes the fence wins. Without one there is no token, so an unclosed
    // fence is not reported.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype e = lines[i].start;
        if (const auto run = code_fence::placedClosingRun(s.mid(e, lines[i].end - e), *fence)) {
            MarkdownToken t;
            t.kind = Kind::codeBlock;
            t.range = {0, e + run->end()};
            // The content keeps the terminator of its last line. For "```\nx\n```" with a closing
            // run of {0, 3}, b is 4 and e is 6: the content is {4, 2} and the markers are {0, 4}
            // and {6, 3}.
            t.contentRange = {b, e - b};
            t.markerRanges = {{0, b}, {e + run->location, run->length}};
            return t;
        }
    }
    return std::nullopt;
}

QList<MarkdownToken> blockLatexTokens(QStringView s) {
    QList<MarkdownToken> tokens;
    qsizetype b = 0;
    while (b + 1 < s.size()) {
        // A pair directly after another dollar sign does not open, so the scan cannot start in the
        // middle of a longer run.
        if (s[b] == u'$' && s[b + 1] == u'$' && !(b > 0 && s[b - 1] == u'$')) {
            // Searching from b + 3 demands at least one unit of content. "$$a$$" closes at 3 and
            // gives the content {2, 1}, whereas "$$$$" has nothing to find.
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
    if (!s.contains(u'|'))
        return tokens;
    const QList<TokenLine> lines = tokenLines(s);
    const auto content = [&](qsizetype i) { return text::trimmedBlanks(s.mid(lines[i].start, lines[i].end - lines[i].start)); };
    const auto isRow = [&](qsizetype i) {
        const QStringView t = content(i);
        // Expects blanks already trimmed from both ends. "|a|" is the shortest useful row; "||" is
        // too short.
        return t.size() >= 3 && t.front() == u'|' && t.back() == u'|';
    };
    qsizetype i = 0;
    while (i < lines.size()) {
        // A row alone is not a table: the line below it must be accepted too, otherwise the search
        // moves on by one line.
        if (!(isRow(i) && i + 1 < lines.size() && MarkdownBlockScanner::opensTable(content(i), content(i + 1)))) {
            ++i;
            continue;
        }
        qsizetype last = i + 1;
        while (last + 1 < lines.size() && isRow(last + 1))
            ++last;
        // One attribute line directly under the last row belongs to the table, so the search
        // resumes after it.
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

// Takes the first and last lines as the delimiters without looking at them, so the text must
// already be known as front matter. "---\na\n---\n" gives the range {0, 9}, the content {4, 2} and
// the markers {0, 3} and {6, 3}; unlike in a code block, the opening marker leaves out its
// terminator.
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

QList<MarkdownToken> freshBlockTokens(BlockKind kind, QStringView blockText) {
    return computeBlockTokens(kind, blockText);
}

QList<MarkdownToken> blockTokens(BlockKind kind, const QString& blockText) {
    return blockTokens(kind, QStringView(blockText));
}

// Locks twice, once to look up and once to insert, and computes in between so that a slow block
// does not hold up other threads. Two threads may therefore compute the same block at once.
QList<MarkdownToken> blockTokens(BlockKind kind, QStringView blockText) {
    const BlockKey key = keyOf(kind, blockText);
    BlockCache& cache = blockCache();
    {
        QMutexLocker lock(&cache.mutex);
        ++cache.lookups;
        const auto it = cache.entries.constFind(key);
        if (it != cache.entries.cend())
            return it->tokens;
    }
    QList<MarkdownToken> tokens = computeBlockTokens(kind, blockText);
    const qsizetype bytes = costOf(tokens);
    // One block that would take a good part of the budget is not kept: it would
    // push out everything else, and a block that large is rarely seen twice.
    if (bytes > blockCacheByteBudget / 8)
        return tokens;
    QMutexLocker lock(&cache.mutex);
    // Another thread may have inserted the key since the lookup. Queuing it a second time would
    // break the match between queue and table and count its bytes twice.
    if (!cache.entries.contains(key)) {
        cache.entries.insert(key, {tokens, bytes});
        cache.order.enqueue(key);
        cache.bytes += bytes;
        // The new entry is last in the queue and takes at most an eighth of the budget, so the
        // loop ends before reaching it.
        while (cache.order.size() > blockCacheCapacity || cache.bytes > blockCacheByteBudget) {
            const auto oldest = cache.entries.find(cache.order.dequeue());
            cache.bytes -= oldest->bytes;
            cache.entries.erase(oldest);
        }
    }
    return tokens;
}

qsizetype blockCacheSize() { return blockCacheUsage().entries; }

BlockCacheUsage blockCacheUsage() {
    BlockCache& cache = blockCache();
    QMutexLocker lock(&cache.mutex);
    // Lookups count hits and misses alike.
    return {cache.entries.size(), cache.bytes, cache.lookups};
}

QList<MarkdownToken> tokenize(const QString& text) { return snapshot(text).tokens(); }

QList<MarkdownToken> freshTokens(const QString& text) {
    return BlockIndex::build(text, BlockIndex::Tokens::fresh)->tokens();
}

MarkdownSnapshot snapshot(const QString& text) {
    const auto last = lastResult().read();
    if (last && text::sameText(last->text, text))
        return MarkdownSnapshot(last->result);
    // Any earlier result is the starting point for an update, however different its text; a full
    // build happens only when there is none.
    auto index = last ? last->result->updated(text) : BlockIndex::build(text, BlockIndex::Tokens::cached);
    // Stores a copy of the pointer first, since the return below moves it away.
    lastResult().store(text, index);
    return MarkdownSnapshot(std::move(index));
}

// The text must be what the edit makes of the previous one. Later calls compare only the text and
// then hand out this index for it.
MarkdownSnapshot snapshot(const MarkdownSnapshot& previous, const QString& text, TextEdit edit) {
    MarkdownSnapshot next = previous.edited(text, edit);
    lastResult().store(text, next.index());
    return next;
}

}  // namespace scrivlet::MarkdownTokenizer
