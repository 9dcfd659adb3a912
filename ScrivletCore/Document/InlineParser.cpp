#include "ScrivletCore/Document/InlineParser.h"

#include "ScrivletCore/Document/LargeLists.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace scrivlet {

bool operator==(const InlineNode& a, const InlineNode& b) {
    return a.kind == b.kind && a.range == b.range && a.content == b.content && a.url == b.url &&
           a.emphasis == b.emphasis && a.markers == b.markers &&
           std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end());
}

}  // namespace scrivlet

namespace scrivlet::InlineParser {

namespace {

// What one pass found; the node builder turns spans into trees. Its delimiters
// follow from its ranges (markersOf), so a line of a million constructs keeps a
// third of the bytes it would with them.
struct Span {
    InlineNode::Kind kind = InlineNode::Kind::code;
    EmphasisKind emphasis = EmphasisKind::italic;
    TextRange range;
    // As the node's content, and for emphasis the text between the delimiters.
    TextRange content;
    TextRange url;
};

// The two delimiters around `content` inside `range`.
MarkerRanges around(TextRange range, TextRange content) {
    return {{range.location, content.location - range.location}, {content.end(), range.end() - content.end()}};
}

// The delimiters of a span: whatever of its range lies outside its content (and,
// for links and images, its destination). Code spans give none: the node carries
// none and tokens take the backtick runs.
MarkerRanges markersOf(const Span& span) {
    const TextRange r = span.range;
    const TextRange c = span.content;
    switch (span.kind) {
    case InlineNode::Kind::escape:
        return {{r.location, 1}};
    case InlineNode::Kind::emphasis:
    case InlineNode::Kind::strikethrough:
    case InlineNode::Kind::inlineLatex:
        return around(r, c);
    case InlineNode::Kind::link:
    case InlineNode::Kind::image: {
        const qsizetype closing = span.url.end();
        MarkerRanges markers{{r.location, c.location - r.location}, {c.end(), 1}, {span.url.location - 1, 1}, {closing, 1}};
        if (closing + 1 < r.end())
            markers.append({closing + 1, r.end() - closing - 1});  // the attribute block
        return markers;
    }
    case InlineNode::Kind::code:
    case InlineNode::Kind::text:
        break;
    }
    return {};
}

bool startsBefore(const Span& a, const Span& b) {
    if (a.range.location != b.range.location)
        return a.range.location < b.range.location;
    return a.range.length > b.range.length;
}

struct DelimRun {
    char16_t ch = u'*';
    qsizetype originalLength = 0;
    qsizetype leftEdge = 0;
    qsizetype rightEdge = 0;
    bool canOpen = false;
    bool canClose = false;
    qsizetype lineIdx = 0;
    qsizetype remaining() const { return rightEdge - leftEdge; }
};

// Working lists of one parse, kept on the stack while they are short (most
// blocks find a handful of constructs): a parse runs once per block.
using Spans = QVarLengthArray<Span, 16>;
using Positions = QVarLengthArray<qsizetype, 128>;
using DelimRuns = QVarLengthArray<DelimRun, 32>;

struct ParseLists {
    Spans spans;
    Positions stops;
    DelimRuns runs;
    Positions below;  // per delimiter run: the next opener down in its class

    // Empties the lists; with `letGo`, gives their room back too.
    void clear(bool letGo) {
        const auto empty = [letGo](auto& list) {
            list.clear();
            if (letGo)
                list.squeeze();
        };
        empty(spans);
        empty(stops);
        empty(runs);
        empty(below);
    }
};

// Lists past this many entries are reserved whole, with room for the most the
// text can give, instead of growing by copies: a long line of constructs would
// otherwise copy (and fault in) each list several times over.
constexpr qsizetype longLine = 4096;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool isPunctuation(char16_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool isEscapedAt(QStringView s, qsizetype i) {
    qsizetype backslashes = 0;
    while (i - backslashes - 1 >= 0 && s[i - backslashes - 1] == u'\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

qsizetype runLength(QStringView s, qsizetype i, char16_t c) {
    qsizetype j = i;
    while (j < s.size() && s[j] == c)
        ++j;
    return j - i;
}

// Sorted, non-overlapping ranges already claimed, looked up with a forward cursor.
// The spans are read where they lie when they are in order (escapes alone, or
// code spans alone, are found in order); only spans out of order are copied and
// sorted.
class Occupied {
public:
    // The ranges of the first `count` spans, or of all when `count` is negative;
    // `spans` may grow while this lives.
    explicit Occupied(const Spans& spans, qsizetype count = -1)
        : spans_(spans), count_(count < 0 ? spans.size() : count) {
        const auto before = [](const Span& a, const Span& b) { return a.range.location < b.range.location; };
        if (std::is_sorted(spans.begin(), spans.begin() + count_, before))
            return;
        if (count_ > longLine)
            large_lists::reserve(sorted_, count_);
        for (qsizetype i = 0; i < count_; ++i)
            sorted_.append(spans[i].range);
        std::sort(sorted_.begin(), sorted_.end(),
                  [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
        usesCopy_ = true;
    }
    // Positions must be asked in ascending order.
    bool contains(qsizetype p) {
        while (cursor_ < count_ && range(cursor_).end() <= p)
            ++cursor_;
        return cursor_ < count_ && range(cursor_).location <= p;
    }
    // Whether [start, end) overlaps a claimed range; start must not be inside one.
    bool intersects(qsizetype start, qsizetype end) {
        contains(start);
        for (qsizetype i = cursor_; i < count_ && range(i).location < end; ++i) {
            if (range(i).end() > start && range(i).length > 0)
                return true;
        }
        return false;
    }

private:
    const TextRange& range(qsizetype i) const { return usesCopy_ ? sorted_[i] : spans_[i].range; }

    const Spans& spans_;
    qsizetype count_;
    bool usesCopy_ = false;
    QVarLengthArray<TextRange, 32> sorted_;
    qsizetype cursor_ = 0;
};

// The positions of every unit a pass stops at (the openers and closers of all
// constructs, and line feeds), found in one pass over the text. Each pass then
// walks these instead of every unit: in prose they are a few in a hundred.
class Stops {
public:
    // Fills `at`, which this keeps.
    Stops(QStringView s, Positions& at) : at_(at) {
        at_.clear();
        static constexpr auto table = [] {
            std::array<bool, 128> t{};
            for (const char c : "*_`\\![]$~(){}\n")
                t[size_t(c)] = c != 0;
            return t;
        }();
        const char16_t* const units = s.utf16();
        const qsizetype n = s.size();
        if (n > longLine)
            large_lists::reserve(at_, n);
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = units[i];
            if (c < 128 && table[c])
                at_.append(i);
        }
    }

    const Positions& positions() const { return at_; }

    // Whether any unit could open an inline construct.
    bool anyOpener(QStringView s) const {
        return std::any_of(at_.cbegin(), at_.cend(), [s](qsizetype p) {
            switch (s[p].unicode()) {
            case u'*': case u'_': case u'`': case u'[': case u'!': case u'$': case u'~': case u'\\': return true;
            default: return false;
            }
        });
    }

private:
    Positions& at_;
};

// The backtick runs as both the opening and the closing search meet them: from
// the start, an escaped backtick is passed over one unit at a time and any other
// backtick starts a maximal run. Both searches start right after a run, so they
// see the same runs.
struct BacktickRun {
    qsizetype position;
    qsizetype length;
    qsizetype nextOfSameLength;  // index of the next run as long, or -1
};

QVarLengthArray<BacktickRun, 16> backtickRuns(QStringView s, const Stops& stops) {
    QVarLengthArray<BacktickRun, 16> runs;
    qsizetype longest = 0;
    qsizetype i = 0;
    for (qsizetype p : stops.positions()) {
        if (p < i || s[p] != u'`' || isEscapedAt(s, p))
            continue;
        const qsizetype length = runLength(s, p, u'`');
        runs.append({p, length, -1});
        longest = qMax(longest, length);
        i = p + length;
    }
    std::vector<qsizetype> following(longest + 1, -1);  // run length -> index of the nearest later run
    for (qsizetype r = runs.size() - 1; r >= 0; --r) {
        runs[r].nextOfSameLength = following[runs[r].length];
        following[runs[r].length] = r;
    }
    return runs;
}

// Each opening run is closed by the next run of the same length; the runs are
// found once, so a line of unmatched runs costs no more than one pass.
void scanCodeSpans(QStringView s, const Stops& stops, Spans& spans) {
    const QVarLengthArray<BacktickRun, 16> runs = backtickRuns(s, stops);
    const qsizetype n = s.size();
    for (qsizetype r = 0; r < runs.size();) {
        const BacktickRun& open = runs[r];
        if (open.position + open.length >= n)
            break;
        if (open.nextOfSameLength < 0) {
            ++r;
            continue;
        }
        const BacktickRun& close = runs[open.nextOfSameLength];
        qsizetype cs = open.position + open.length;
        qsizetype ce = close.position;
        const QStringView inner = s.mid(cs, ce - cs);
        const bool allSpaces = std::all_of(inner.begin(), inner.end(), [](QChar c) { return c == u' '; });
        if (inner.size() > 1 && inner.front() == u' ' && inner.back() == u' ' && !allSpaces) {
            ++cs;
            --ce;
        }
        Span span;
        span.kind = InlineNode::Kind::code;
        span.range = {open.position, close.position + close.length - open.position};
        span.content = {cs, ce - cs};
        spans.append(span);
        r = open.nextOfSameLength + 1;
    }
}

void scanEscapes(QStringView s, const Stops& stops, Spans& spans) {
    Occupied occupied(spans);
    qsizetype i = 0;
    for (qsizetype p : stops.positions()) {
        if (p < i || p + 1 >= s.size() || s[p] != u'\\' || !isPunctuation(s[p + 1].unicode()) || occupied.contains(p))
            continue;
        Span span;
        span.kind = InlineNode::Kind::escape;
        span.range = {p, 2};
        span.content = {p + 1, 1};
        spans.append(span);
        i = p + 2;
    }
}

// Where the searches of links and images stop, found once per parse when the
// first "[" needs them: the "]" that closes each "[" on its line, the "}" (with
// the line feeds, which end every search), and the ")" that closes each "(" on
// its line. A line of thousands of "[" or "[a](" then costs a lookup per
// candidate instead of a walk to its end. Brackets inside code spans and escaped
// brackets are text, so a label may hold them ("[`a[0]`](u)", "[\[1\]](#r)").
class LinkStops {
public:
    // `claimed` holds the code spans and escapes; it may grow while this lives.
    LinkStops(QStringView s, const Stops& stops, const Spans& claimed)
        : s_(s), stops_(stops), claimed_(claimed), claimedCount_(claimed.size()) {}

    // The "]" that closes the "[" at `open`, unless a line feed or the end comes
    // first, or the brackets inside nest deeper than a label may.
    std::optional<qsizetype> closingBracket(qsizetype open) {
        if (!bracketsFound_) {
            bracketsFound_ = true;
            Occupied occupied(claimed_, claimedCount_);
            Positions pending;
            for (qsizetype i : stops_.positions()) {
                const QChar c = s_[i];
                if (c == u'\n') {
                    pending.clear();
                } else if ((c == u'[' || c == u']') && !occupied.contains(i)) {
                    if (c == u'[') {
                        pending.append(bracketPairs_.size());
                        bracketPairs_.append({i, -1, 0});
                    } else if (!pending.isEmpty()) {
                        BracketPair& closed = bracketPairs_[pending.last()];
                        closed.close = i;
                        pending.removeLast();
                        if (!pending.isEmpty()) {
                            int& depth = bracketPairs_[pending.last()].innerDepth;
                            depth = std::max(depth, closed.innerDepth + 1);
                        }
                    }
                }
            }
        }
        const auto it = std::lower_bound(bracketPairs_.cbegin(), bracketPairs_.cend(), open,
                                         [](const BracketPair& p, qsizetype at) { return p.open < at; });
        if (it == bracketPairs_.cend() || it->open != open || it->close < 0 || it->innerDepth > maxLabelNesting)
            return std::nullopt;
        return it->close;
    }
    // The first "}" at or after `from`, unless a line feed or the end comes first.
    std::optional<qsizetype> closingBrace(qsizetype from) {
        if (!bracesFound_) {
            bracesFound_ = true;
            for (qsizetype i : stops_.positions()) {
                if (s_[i] == u'}' || s_[i] == u'\n')
                    braceStops_.append(i);
            }
        }
        const auto it = std::lower_bound(braceStops_.cbegin(), braceStops_.cend(), from);
        if (it == braceStops_.cend() || s_[*it] != u'}')
            return std::nullopt;
        return *it;
    }

    // The ")" that brings the nesting back to the level before the "(" at
    // `open`, unless a line feed or the end comes first.
    std::optional<qsizetype> closingParenthesis(qsizetype open) {
        if (!parensFound_) {
            parensFound_ = true;
            Positions pending;
            for (qsizetype i : stops_.positions()) {
                const QChar c = s_[i];
                if (c == u'(') {
                    pending.append(opens_.size());
                    opens_.append({i, -1});
                } else if (c == u')' && !pending.isEmpty()) {
                    opens_[pending.last()].second = i;
                    pending.removeLast();
                } else if (c == u'\n') {
                    pending.clear();
                }
            }
        }
        const auto it = std::lower_bound(opens_.cbegin(), opens_.cend(), open,
                                         [](const std::pair<qsizetype, qsizetype>& p, qsizetype at) { return p.first < at; });
        if (it == opens_.cend() || it->first != open || it->second < 0)
            return std::nullopt;
        return it->second;
    }

private:
    // A label is parsed again for its own links and images, so each level of
    // brackets inside it costs one more pass over it: real labels nest one level
    // (the badge "[![alt](img)](url)"); deeper ones stay text.
    static constexpr int maxLabelNesting = 4;

    struct BracketPair {
        qsizetype open;
        qsizetype close;  // -1 while unclosed
        int innerDepth;   // how deep the bracket pairs inside it nest
    };

    QStringView s_;
    const Stops& stops_;
    const Spans& claimed_;
    qsizetype claimedCount_;
    QVarLengthArray<BracketPair, 16> bracketPairs_;  // in text order of their "["
    Positions braceStops_;
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 16> opens_;  // each "(" with its ")" or -1, in text order
    bool bracketsFound_ = false;
    bool bracesFound_ = false;
    bool parensFound_ = false;
};

// A link or image whose first marker spans [p, textStart).
std::optional<Span> scanLinkLike(QStringView s, LinkStops& stops, qsizetype p, qsizetype textStart, bool image) {
    const qsizetype n = s.size();
    const std::optional<qsizetype> bracket = stops.closingBracket(textStart - 1);
    if (!bracket)
        return std::nullopt;
    const qsizetype close = *bracket;
    if (!image && close == textStart)
        return std::nullopt;
    const qsizetype paren = close + 1;
    if (paren >= n || s[paren] != u'(')
        return std::nullopt;
    const std::optional<qsizetype> closing = stops.closingParenthesis(paren);
    if (!closing || *closing == paren + 1)
        return std::nullopt;
    const qsizetype q = *closing;
    Span span;
    span.kind = image ? InlineNode::Kind::image : InlineNode::Kind::link;
    span.content = {textStart, close - textStart};
    span.url = {paren + 1, q - paren - 1};
    qsizetype end = q + 1;
    if (end < n && s[end] == u'{') {
        const std::optional<qsizetype> brace = stops.closingBrace(end + 1);
        if (brace && MarkdownAttributes::fromSource(s.mid(end, *brace + 1 - end)))
            end = *brace + 1;
    }
    span.range = {p, end - p};
    return span;
}

std::optional<Span> scanStrikethrough(QStringView s, qsizetype p) {
    const qsizetype n = s.size();
    if (p > 0 && s[p - 1] == u'~')
        return std::nullopt;
    const qsizetype start = p + 2;
    if (start >= n)
        return std::nullopt;
    qsizetype q = start;
    while (q < n && s[q] != u'~') {
        if (s[q] == u'\n')
            return std::nullopt;
        ++q;
    }
    if (q >= n || q + 1 >= n || s[q + 1] != u'~' || q == start)
        return std::nullopt;
    if (q + 2 < n && s[q + 2] == u'~')
        return std::nullopt;
    Span span;
    span.kind = InlineNode::Kind::strikethrough;
    span.range = {p, q + 2 - p};
    span.content = {start, q - start};
    return span;
}

std::optional<Span> scanInlineMath(QStringView s, qsizetype p) {
    const qsizetype n = s.size();
    if (p > 0 && s[p - 1] == u'$')
        return std::nullopt;
    const qsizetype start = p + 1;
    if (start >= n)
        return std::nullopt;
    qsizetype q = start;
    while (q < n && s[q] != u'$') {
        if (s[q] == u'\n')
            return std::nullopt;
        ++q;
    }
    if (q >= n || q == start || (q + 1 < n && s[q + 1] == u'$'))
        return std::nullopt;
    if (!looksLikeMath(s.mid(start, q - start)))
        return std::nullopt;
    Span span;
    span.kind = InlineNode::Kind::inlineLatex;
    span.range = {p, q + 1 - p};
    span.content = {start, q - start};
    return span;
}

// Whether a code span or an escape claimed before overlaps `found` anywhere but
// inside a link's label or an image's alternative text, which are parsed again
// for their own code, escapes and images.
bool claimedOutsideLabel(Occupied& occupied, const Span& found) {
    if (found.kind != InlineNode::Kind::link && found.kind != InlineNode::Kind::image)
        return occupied.intersects(found.range.location, found.range.end());
    return occupied.intersects(found.range.location, found.content.location) ||
           occupied.intersects(found.content.end(), found.range.end());
}

void scanSpans(QStringView s, const Stops& stopsOfAll, Spans& spans) {
    Occupied occupied(spans);
    LinkStops stops(s, stopsOfAll, spans);
    const qsizetype n = s.size();
    qsizetype i = 0;
    for (qsizetype p : stopsOfAll.positions()) {
        const QChar c = s[p];
        // Only these characters open a construct here; test them before the claims.
        if (p < i || (c != u'!' && c != u'$' && c != u'[' && c != u'~') || occupied.contains(p))
            continue;
        const bool hasNext = p + 1 < n;
        std::optional<Span> found;
        if (c == u'!' && hasNext && s[p + 1] == u'[')
            found = scanLinkLike(s, stops, p, p + 2, true);
        else if (c == u'$' && !(hasNext && s[p + 1] == u'$'))
            found = scanInlineMath(s, p);
        else if (c == u'[')
            found = scanLinkLike(s, stops, p, p + 1, false);
        else if (c == u'~' && hasNext && s[p + 1] == u'~')
            found = scanStrikethrough(s, p);
        if (found && !claimedOutsideLabel(occupied, *found)) {
            spans.append(*found);
            i = found->range.end();
        } else {
            i = p + 1;
        }
    }
}

// Fills `runs`.
void scanDelimiterRuns(QStringView s, const Stops& stops, const Spans& claimed, DelimRuns& runs) {
    runs.clear();
    if (stops.positions().size() > longLine) {
        const auto delimiters = std::count_if(stops.positions().cbegin(), stops.positions().cend(),
                                              [s](qsizetype p) { return s[p] == u'*' || s[p] == u'_'; });
        large_lists::reserve(runs, delimiters);
    }
    Occupied occupied(claimed);
    const qsizetype n = s.size();
    qsizetype lineIdx = 0;
    qsizetype i = 0;
    for (qsizetype p : stops.positions()) {
        const char16_t c = s[p].unicode();
        if (c == u'\n') {
            ++lineIdx;
            continue;
        }
        if (p < i || (c != u'*' && c != u'_') || occupied.contains(p))
            continue;
        const qsizetype len = runLength(s, p, c);
        const bool hasPrev = p > 0;
        const bool hasNext = p + len < n;
        const char16_t prev = hasPrev ? s[p - 1].unicode() : u' ';
        const char16_t next = hasNext ? s[p + len].unicode() : u' ';
        const bool prevBlank = !hasPrev || isBlank(prev);
        const bool nextBlank = !hasNext || isBlank(next);
        const bool prevPunct = hasPrev && isPunctuation(prev);
        const bool nextPunct = hasNext && isPunctuation(next);
        const bool left = !nextBlank && (!nextPunct || prevBlank || prevPunct);
        const bool right = !prevBlank && (!prevPunct || nextBlank || nextPunct);
        DelimRun run;
        run.ch = c;
        run.originalLength = len;
        run.leftEdge = p;
        run.rightEdge = p + len;
        run.lineIdx = lineIdx;
        if (c == u'*') {
            run.canOpen = left;
            run.canClose = right;
        } else {
            run.canOpen = left && (!right || prevPunct);
            run.canClose = right && (!left || nextPunct);
        }
        runs.append(run);
        i = p + len;
    }
}

// Whether the rule of three keeps `opener` and `closer` apart.
bool ruleOfThreeSeparates(const DelimRun& opener, const DelimRun& closer) {
    return (opener.canClose || closer.canOpen) && (opener.originalLength + closer.originalLength) % 3 == 0 &&
           opener.originalLength % 3 != 0;
}

// The openers waiting for a closer, kept apart by what decides a match: the
// character (the other one is always looked past), and whether the run can also
// close and its length modulo 3 (the rule of three). For one closer each class
// either always matches or never does, so a closer looks only at the classes that
// can match and every step of its walk is a match. Emphasis never spans lines,
// so a new line empties the stacks.
class OpenerStacks {
public:
    // Keeps `below` for its links between openers.
    OpenerStacks(qsizetype runCount, Positions& below) : below_(below) {
        below_.clear();
        below_.resize(runCount, -1);
        clear();
    }

    void clear() { std::fill(std::begin(top_), std::end(top_), -1); }

    void push(qsizetype index, const DelimRun& run) {
        qsizetype& top = top_[classOf(run)];
        below_[index] = top;
        top = index;
    }

    // Matches `closer` against the openers from the top down, as one stack of all
    // openers walked top-down would, passing over those the rule of three keeps
    // apart; appends the emphasis spans found.
    void close(DelimRuns& runs, DelimRun& closer, Spans& spans) {
        const int base = closer.ch == u'*' ? 0 : classesPerCharacter;
        qsizetype cursor[classesPerCharacter];
        qsizetype above[classesPerCharacter];
        for (int c = 0; c < classesPerCharacter; ++c) {
            cursor[c] = -1;
            above[c] = -1;
            if (top_[base + c] >= 0 && !ruleOfThreeSeparates(runs[top_[base + c]], closer))
                cursor[c] = top_[base + c];
        }
        while (closer.remaining() > 0) {
            int best = -1;
            for (int c = 0; c < classesPerCharacter; ++c) {
                if (cursor[c] >= 0 && (best < 0 || cursor[c] > cursor[best]))
                    best = c;
            }
            if (best < 0)
                break;
            const qsizetype index = cursor[best];
            DelimRun& opener = runs[index];
            const qsizetype l = qMin<qsizetype>(3, qMin(closer.remaining(), opener.remaining()));
            Span span;
            span.kind = InlineNode::Kind::emphasis;
            span.emphasis = l == 3 ? EmphasisKind::boldItalic : (l == 2 ? EmphasisKind::bold : EmphasisKind::italic);
            const TextRange open{opener.rightEdge - l, l};
            const TextRange close{closer.leftEdge, l};
            span.range = {open.location, close.end() - open.location};
            span.content = {open.end(), close.location - open.end()};
            spans.append(span);
            opener.rightEdge -= l;
            closer.leftEdge += l;
            cursor[best] = below_[index];
            if (opener.remaining() <= 0) {
                if (above[best] < 0)
                    top_[base + best] = below_[index];
                else
                    below_[above[best]] = below_[index];
            } else {
                above[best] = index;
            }
        }
    }

private:
    static constexpr int classesPerCharacter = 6;  // can close or not, times the length modulo 3

    static int classOf(const DelimRun& run) {
        return (run.ch == u'*' ? 0 : classesPerCharacter) + (run.canClose ? 3 : 0) + int(run.originalLength % 3);
    }

    Positions& below_;  // per run: the next opener down in its class, or -1
    qsizetype top_[2 * classesPerCharacter];
};

void resolveEmphasis(DelimRuns& runs, Spans& spans, Positions& below) {
    OpenerStacks stacks(runs.size(), below);
    qsizetype line = -1;
    for (qsizetype ci = 0; ci < runs.size(); ++ci) {
        DelimRun& run = runs[ci];
        if (run.lineIdx != line) {
            stacks.clear();
            line = run.lineIdx;
        }
        if (run.canClose)
            stacks.close(runs, run, spans);
        if (run.canOpen && run.remaining() > 0)
            stacks.push(ci, run);
    }
}

bool lies(const Span& span, qsizetype start, qsizetype end) {
    return span.range.location >= start && span.range.end() <= end;
}

// Emphasis nested deeper than this keeps its inner text plain. Real text nests a
// few levels; a line of thousands of "*a " would otherwise build (and later free,
// compare and shift) a tree deep enough to overflow the stack.
constexpr int maxEmphasisNesting = 64;

void buildNodes(QStringView s, qsizetype start, qsizetype end, const Spans& spans, qsizetype& index,
                QList<InlineNode>& out, int depth = 0) {
    qsizetype cursor = start;
    while (index < spans.size() && lies(spans[index], start, end)) {
        const Span& span = spans[index++];
        if (cursor < span.range.location)
            out.append({InlineNode::Kind::text, {cursor, span.range.location - cursor}, {}, {}, {}, {}, {}});
        InlineNode node;
        node.kind = span.kind;
        node.range = span.range;
        node.content = span.content;
        node.url = span.url;
        node.emphasis = span.emphasis;
        node.markers = markersOf(span);
        if (span.kind == InlineNode::Kind::emphasis) {
            const qsizetype inner = span.content.location;
            const qsizetype innerEnd = span.content.end();
            if (depth + 1 < maxEmphasisNesting)
                buildNodes(s, inner, innerEnd, spans, index, node.children, depth + 1);
            else if (inner < innerEnd)
                node.children.append({InlineNode::Kind::text, {inner, innerEnd - inner}, {}, {}, {}, {}, {}});
        } else if (span.kind == InlineNode::Kind::link || span.kind == InlineNode::Kind::strikethrough) {
            node.children = shifted(parse(s.mid(span.content.location, span.content.length)), span.content.location);
        }
        if (span.kind == InlineNode::Kind::strikethrough || span.kind == InlineNode::Kind::emphasis)
            node.content = {};
        out.append(std::move(node));
        cursor = span.range.end();
        while (index < spans.size() && lies(spans[index], span.range.location, span.range.end()))
            ++index;
    }
    if (cursor < end)
        out.append({InlineNode::Kind::text, {cursor, end - cursor}, {}, {}, {}, {}, {}});
}

MarkdownTokenKind tokenKind(const Span& span) {
    switch (span.kind) {
    case InlineNode::Kind::emphasis:
        return span.emphasis == EmphasisKind::italic ? MarkdownTokenKind::italic
               : span.emphasis == EmphasisKind::bold ? MarkdownTokenKind::bold
                                                     : MarkdownTokenKind::boldItalic;
    case InlineNode::Kind::strikethrough: return MarkdownTokenKind::strikethrough;
    case InlineNode::Kind::code: return MarkdownTokenKind::inlineCode;
    case InlineNode::Kind::link: return MarkdownTokenKind::link;
    case InlineNode::Kind::image: return MarkdownTokenKind::imageLink;
    case InlineNode::Kind::inlineLatex: return MarkdownTokenKind::inlineLatex;
    case InlineNode::Kind::escape: return MarkdownTokenKind::backslashEscape;
    case InlineNode::Kind::text: break;
    }
    return MarkdownTokenKind::italic;
}

void appendTokensAt(QStringView text, qsizetype offset, QList<MarkdownToken>& out);

// The tokens buildNodes' trees would give, in the same order (each node's token,
// then its children's), without building the trees.
void appendSpanTokens(QStringView s, qsizetype offset, qsizetype start, qsizetype end, const Spans& spans,
                      qsizetype& index, QList<MarkdownToken>& out, int depth = 0) {
    while (index < spans.size() && lies(spans[index], start, end)) {
        const Span& span = spans[index++];
        MarkdownToken t;
        t.kind = tokenKind(span);
        t.range = span.range;
        t.contentRange = span.content;
        t.markerRanges = span.kind == InlineNode::Kind::code ? around(span.range, span.content) : markersOf(span);
        t.moveBy(offset);
        out.append(t);
        if (span.kind == InlineNode::Kind::emphasis) {
            if (depth + 1 < maxEmphasisNesting)
                appendSpanTokens(s, offset, span.content.location, span.content.end(), spans, index, out,
                                 depth + 1);
        } else if (span.kind == InlineNode::Kind::link || span.kind == InlineNode::Kind::strikethrough) {
            appendTokensAt(s.mid(span.content.location, span.content.length), offset + span.content.location, out);
        }
        while (index < spans.size() && lies(spans[index], span.range.location, span.range.end()))
            ++index;
    }
}

void shiftNode(InlineNode& node, qsizetype offset) {
    node.range.location += offset;
    if (node.kind == InlineNode::Kind::code || node.kind == InlineNode::Kind::link ||
        node.kind == InlineNode::Kind::image || node.kind == InlineNode::Kind::inlineLatex ||
        node.kind == InlineNode::Kind::escape)
        node.content.location += offset;
    if (node.kind == InlineNode::Kind::link || node.kind == InlineNode::Kind::image)
        node.url.location += offset;
    for (CompactRange& m : node.markers)
        m.moveBy(offset);
    for (InlineNode& child : node.children)
        shiftNode(child, offset);
}

}  // namespace

bool looksLikeMath(QStringView content) {
    const QStringView t = text::trimmed(content);
    if (t.isEmpty())
        return false;
    // A plain number (prices, counts) is not a formula.
    static const QRegularExpression plainNumber(QStringLiteral("^[+-]?[0-9]+(?:,[0-9]{3})*(?:\\.[0-9]+)?$"));
    if (plainNumber.match(t).hasMatch())
        return false;
    int operators = 0;
    for (QChar c : t) {
        switch (c.unicode()) {
        case u'\\': case u'^': case u'_': case u'{': case u'}': case u'=':
        case u'+': case u'-': case u'*': case u'/': case u'<': case u'>':
            ++operators;
            break;
        default:
            break;
        }
    }
    qsizetype words = 0;
    bool inWord = false;
    for (QChar c : t) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    if (operators == 1)
        return words < 7;
    if (operators == 2)
        return words < 41;
    if (operators >= 3)
        return words < 121;
    if (t.size() > 3)
        return false;
    return std::all_of(t.begin(), t.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

namespace {

// A thread keeps the lists of its parses for the next one: a long line being
// typed into is parsed again on every key, and lists taken afresh each time
// would fault in as many pages as the parse writes. The outermost parse of a
// thread holds the kept lists (a label parsed inside it takes lists of its own)
// and gives them back emptied, their room kept; room for a long line is let go
// after `idleParses` parses in a row that needed none of it.
class ListsLease {
public:
    ListsLease() : lists_(kept().busy ? &own_ : &kept().lists) { kept().busy = true; }
    ~ListsLease() {
        if (lists_ == &own_)
            return;
        Kept& k = kept();
        k.idle = k.lists.stops.size() > longLine ? 0 : k.idle + 1;
        k.lists.clear(k.idle > idleParses && k.lists.stops.capacity() > longLine);
        k.busy = false;
    }
    ListsLease(const ListsLease&) = delete;
    ListsLease& operator=(const ListsLease&) = delete;

    ParseLists& lists() { return *lists_; }

private:
    static constexpr int idleParses = 256;

    struct Kept {
        ParseLists lists;
        bool busy = false;
        int idle = 0;
    };
    static Kept& kept() {
        thread_local Kept k;
        return k;
    }

    ParseLists own_;
    ParseLists* lists_;
};

// Every span of the text into `lists.spans`, sorted for the node builder; false
// when nothing in it could open a construct (then it is all text).
bool findSpans(QStringView text, ParseLists& lists) {
    Spans& spans = lists.spans;
    const Stops stops(text, lists.stops);
    if (!stops.anyOpener(text))
        return false;
    // Every span starts at a stop. A long line of constructs takes that bound at
    // once instead of copying its spans as the list grows; the pages of it that
    // no span reaches are never touched.
    if (stops.positions().size() > longLine)
        large_lists::reserve(spans, stops.positions().size());
    scanCodeSpans(text, stops, spans);
    scanEscapes(text, stops, spans);
    scanSpans(text, stops, spans);
    scanDelimiterRuns(text, stops, spans, lists.runs);
    resolveEmphasis(lists.runs, spans, lists.below);
    // Often already in order (escapes and code alone are found in order); a sort
    // would cost a buffer as large as the list.
    if (!std::is_sorted(spans.begin(), spans.end(), startsBefore))
        std::stable_sort(spans.begin(), spans.end(), startsBefore);
    return true;
}

void appendTokensAt(QStringView text, qsizetype offset, QList<MarkdownToken>& out) {
    if (text.isEmpty())
        return;
    ListsLease lease;
    const Spans& spans = lease.lists().spans;
    if (!findSpans(text, lease.lists()))
        return;
    if (spans.size() > longLine)
        large_lists::reserve(out, out.size() + spans.size());
    qsizetype index = 0;
    appendSpanTokens(text, offset, 0, text.size(), spans, index, out);
}

}  // namespace

QList<InlineNode> parse(QStringView text) {
    if (text.isEmpty())
        return {};
    ListsLease lease;
    const Spans& spans = lease.lists().spans;
    if (!findSpans(text, lease.lists()))
        return {{InlineNode::Kind::text, {0, text.size()}, {}, {}, {}, {}, {}}};
    QList<InlineNode> nodes;
    nodes.reserve(2 * spans.size() + 1);  // at most a text run before each span and one after the last
    qsizetype index = 0;
    buildNodes(text, 0, text.size(), spans, index, nodes);
    return nodes;
}

void appendTokens(QStringView text, QList<MarkdownToken>& out) { appendTokensAt(text, 0, out); }

namespace {

// The tokens of the lines of long blocks, by their text (two independent hashes
// and the length, never the text: a key in such a block would keep a copy of a
// line per key), so that a key parses its own line again and the others' tokens
// are copied. Per thread; emptied when it holds too many lines or tokens (at most
// some 30 MB of tokens).
struct LineKey {
    qsizetype length;
    size_t hash;
    size_t check;
    friend bool operator==(const LineKey&, const LineKey&) = default;
};
size_t qHash(const LineKey& key, size_t seed) { return key.hash ^ seed; }

constexpr qsizetype cachedLinesAtMost = 100'000;
constexpr qsizetype cachedTokensAtMost = 500'000;

}  // namespace

void appendBlockTokens(QStringView block, QList<MarkdownToken>& out) {
    if (block.size() <= inlinesParsedWholeAtMost) {
        appendTokensAt(block, 0, out);
        return;
    }
    thread_local QHash<LineKey, QList<MarkdownToken>> lines;
    thread_local qsizetype held = 0;
    for (qsizetype start = 0; start < block.size();) {
        qsizetype end = block.indexOf(u'\n', start);
        end = end < 0 ? block.size() : end + 1;
        const QStringView line = block.mid(start, end - start);
        const LineKey key{line.size(), ::qHash(line, 0x9e3779b9u), ::qHash(line, 0x85ebca6bu)};
        auto found = lines.constFind(key);
        if (found == lines.constEnd()) {
            QList<MarkdownToken> tokens;
            appendTokensAt(line, 0, tokens);
            if (lines.size() >= cachedLinesAtMost || held + tokens.size() > cachedTokensAtMost) {
                lines.clear();
                held = 0;
            }
            held += tokens.size();
            found = lines.insert(key, std::move(tokens));
        }
        for (MarkdownToken token : *found) {
            token.moveBy(start);
            out.append(std::move(token));
        }
        start = end;
    }
}

QList<InlineNode> shifted(QList<InlineNode> nodes, qsizetype offset) {
    if (offset != 0) {
        for (InlineNode& node : nodes)
            shiftNode(node, offset);
    }
    return nodes;
}

}  // namespace scrivlet::InlineParser
