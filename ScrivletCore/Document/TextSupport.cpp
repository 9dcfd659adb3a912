/*
 * Finds line and paragraph bounds, trims, compares and splits text, and merges or divides lists of
 * ranges. The line functions rest on isLineBreak, whose set of terminators is wider than LF and
 * CR, and blockRange joins a start and an end search into the line or paragraph around a range.
 * Nothing here keeps state between calls, and positions count UTF-16 units.
 */
#include "ScrivletCore/Document/TextSupport.h"

#include <QTextBoundaryFinder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace scrivlet::text {

namespace {

// The first test dismisses U+000E to U+0084, and with it ordinary ASCII text, in one step. U+2028
// ends a line but not a paragraph.
bool isLineBreak(char16_t c, bool paragraphsOnly) noexcept {
    if (c > u'\r' && c < 0x0085)
        return false;
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2029 || (!paragraphsOnly && c == 0x2028);
}

// Start of the line holding `position`; a position between CR and LF belongs to
// the line that the pair ends.
qsizetype lineStart(QStringView text, qsizetype position, bool paragraphsOnly) noexcept {
    qsizetype p = position;
    if (p > 0 && p < text.size() && text[p] == u'\n' && text[p - 1] == u'\r')
        --p;
    while (p > 0 && !isLineBreak(text[p - 1].unicode(), paragraphsOnly))
        --p;
    return p;
}

// End (after the terminator) of the line holding `position`.
qsizetype lineEnd(QStringView text, qsizetype position, bool paragraphsOnly) noexcept {
    qsizetype p = position;
    if (p > 0 && p < text.size() && text[p] == u'\n' && text[p - 1] == u'\r')
        return p + 1;
    while (p < text.size()) {
        const char16_t c = text[p].unicode();
        if (isLineBreak(c, paragraphsOnly)) {
            if (c == u'\r' && p + 1 < text.size() && text[p + 1] == u'\n')
                return p + 2;
            return p + 1;
        }
        ++p;
    }
    return p;
}

// The end is sought from the last unit inside the range, so a range that stops just after a
// terminator does not pull in the next line. In "ab\ncd", {0, 3} stays {0, 3}, while the empty
// range at 3 gives {3, 2}.
TextRange blockRange(QStringView text, TextRange range, bool paragraphsOnly) noexcept {
    const qsizetype start = lineStart(text, range.location, paragraphsOnly);
    qsizetype last = range.location;
    if (range.length > 0)
        last = range.end() - 1;
    qsizetype end = lineEnd(text, last, paragraphsOnly);
    if (range.length > 0 && range.end() > end)
        end = lineEnd(text, range.end() - 1, paragraphsOnly);
    return {start, qMax(end, start) - start};
}

}  // namespace

// Returns the size when there is no terminator. The vector loop and the loop after it must look
// for the same five units, or the answer would depend on where a terminator falls.
qsizetype findLineBreak(const char16_t* units, qsizetype from, qsizetype size) noexcept {
    qsizetype i = from;
#if defined(__SSE2__)
    // Eight units at a time: line terminators are rare, and the line walk of a
    // long text spends most of its time here.
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i nel = _mm_set1_epi16(0x0085);
    const __m128i ls = _mm_set1_epi16(0x2028);
    const __m128i ps = _mm_set1_epi16(0x2029);
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, nel),
                                                      _mm_or_si128(_mm_cmpeq_epi16(v, ls), _mm_cmpeq_epi16(v, ps))));
        // The mask has two bits per unit, hence the halving: a hit in unit 3 sets bits 6 and 7,
        // and 6 / 2 is 3.
        if (const int mask = _mm_movemask_epi8(hit))
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    // Handles the last units, fewer than eight, or the whole text where SSE2 is not available.
    for (; i < size; ++i) {
        if (isLineBreak(units[i], false))
            return i;
    }
    return size;
}

QStringView trimmed(QStringView text) noexcept {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isWhitespaceOrNewline(text[b]))
        ++b;
    while (e > b && isWhitespaceOrNewline(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

QStringView trimmedBlanks(QStringView text) noexcept {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return text.mid(b, e - b);
}

TextRange lineRange(QStringView text, TextRange range) noexcept { return blockRange(text, range, false); }

TextRange paragraphRange(QStringView text, TextRange range) noexcept { return blockRange(text, range, true); }

qsizetype terminatorLength(QStringView line) noexcept {
    if (line.isEmpty())
        return 0;
    const char16_t last = line.back().unicode();
    if (last == u'\n')
        return line.size() >= 2 && line[line.size() - 2] == u'\r' ? 2 : 1;
    return isLineBreak(last, false) ? 1 : 0;
}

EditSpan editSpan(QStringView before, QStringView after) noexcept {
    // Whole blocks compared with memcmp first (a keystroke in a large text leaves
    // megabytes equal on both sides), then unit by unit inside the first block
    // that differs.
    constexpr qsizetype block = 64;
    const qsizetype shorter = qMin(before.size(), after.size());
    const char16_t* a = before.utf16();
    const char16_t* b = after.utf16();
    qsizetype prefix = 0;
    while (prefix + block <= shorter && std::memcmp(a + prefix, b + prefix, block * sizeof(char16_t)) == 0)
        prefix += block;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    // The suffix may use only what the prefix left, so that the two never overlap in the shorter
    // text. From "aa" to "aaa" the prefix is 2 and the suffix 0, which reads as one unit inserted
    // at 2.
    const qsizetype limit = shorter - prefix;
    const char16_t* aEnd = a + before.size();
    const char16_t* bEnd = b + after.size();
    qsizetype suffix = 0;
    while (suffix + block <= limit &&
           std::memcmp(aEnd - suffix - block, bEnd - suffix - block, block * sizeof(char16_t)) == 0)
        suffix += block;
    while (suffix < limit && aEnd[-suffix - 1] == bEnd[-suffix - 1])
        ++suffix;
    return {prefix, suffix};
}

bool sameText(const QString& a, const QString& b) noexcept {
    if (a.size() != b.size())
        return false;
    // The sizes are equal by now, so one length serves for both buffers.
    return sameData(a, b) || std::memcmp(a.constData(), b.constData(), a.size() * sizeof(QChar)) == 0;
}

// The ranges include their terminators and join without gaps. "a\n" gives only {0, 2}, with no
// empty line after it.
QList<TextRange> lines(QStringView text) {
    QList<TextRange> result;
    qsizetype p = 0;
    while (p < text.size()) {
        const qsizetype e = lineEnd(text, p, false);
        result.append({p, e - p});
        p = e;
    }
    return result;
}

qsizetype graphemeCount(QStringView text) {
    bool ascii = true;
    for (QChar c : text) {
        // CR leaves the short path although it is ASCII, because CR LF is one grapheme and the
        // unit count would make it two.
        if (c.unicode() >= 0x80 || c == u'\r') {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    // The finder starts at position 0, so every boundary it reports closes one grapheme.
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Gives one more piece than there are line feeds: "a\n" becomes "a" and an empty string, and empty
// text gives one empty string. A CR before the line feed stays in its piece.
QStringList splitAtLineFeeds(QStringView text) {
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            result.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    result.append(text.mid(start).toString());
    return result;
}

// The first line feed decides for the whole text. Text without one gets LF, even if it holds lone
// CRs.
QString newlineFor(QStringView text) {
    const qsizetype lf = text.indexOf(u'\n');
    if (lf > 0 && text[lf - 1] == u'\r')
        return QStringLiteral("\r\n");
    return QStringLiteral("\n");
}

QList<TextRange> united(QList<TextRange> ranges) {
    ranges.removeIf([](const TextRange& r) { return r.length <= 0 || r.location < 0 || r.location == TextRange::notFound; });
    // Sorting lets the loop below compare each range with the last merged one only.
    std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    QList<TextRange> out;
    for (const TextRange& range : std::as_const(ranges)) {
        // Touching ranges merge as well: {0, 3} and {3, 2} become {0, 5}. Taking the larger end
        // keeps a range that lies inside the previous one from shortening it.
        if (!out.isEmpty() && range.location <= out.back().end())
            out.back().length = std::max(out.back().end(), range.end()) - out.back().location;
        else
            out.append(range);
    }
    return out;
}

// Returns the parts inside the shown range and appends the rest to later, which is not cleared
// first. {0, 10} around a shown {3, 4} returns {3, 4} and leaves {0, 3} and {7, 3} for later.
QList<TextRange> splitAround(const QList<TextRange>& ranges, TextRange shown, QList<TextRange>& later) {
    QList<TextRange> now;
    for (const TextRange& range : ranges) {
        if (range.length <= 0)
            continue;
        const qsizetype from = std::max(range.location, shown.location);
        const qsizetype to = std::min(range.end(), shown.end());
        // No overlap, which is also the case for every range when the shown one is empty.
        if (to <= from) {
            later.append(range);
            continue;
        }
        now.append({from, to - from});
        if (range.location < from)
            later.append({range.location, from - range.location});
        if (to < range.end())
            later.append({to, range.end() - to});
    }
    return now;
}

}  // namespace scrivlet::text
