#include "ScrivletCodeBlocks/IncrementalHighlight.h"

#include "ScrivletCore/Document/TextSupport.h"

#include <algorithm>
#include <cstring>

namespace scrivlet {

namespace {

using Runs = QList<AttributedText::Run>;

// The window starts this many lines before the edit's line and ends this many
// after it, at first; a window that does not settle grows fourfold on its side.
constexpr int firstLinesBefore = 2;
constexpr int firstLinesAfter = 4;
constexpr int growth = 4;
// Lines that agree tell something only when their colours change: blank lines,
// or lines all in one colour, look alike whatever highlight.js was in the midst
// of (a declaration, a script's body it could not name). An agreement counts
// with at least this many changes of format in it.
constexpr qsizetype evidence = 3;
// Edits that change more than this many code units on either side (a paste, a
// long way undone) are coloured whole: a window meant for a key would be as long
// as the edit, and several constructs could have changed at once.
constexpr qsizetype largestEdit = 256;

qsizetype lineStartOf(const QString& text, qsizetype at) { return at <= 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1; }

// The start of the line `lines` lines before the one holding `at`.
qsizetype linesBefore(const QString& text, qsizetype at, int lines) {
    qsizetype start = lineStartOf(text, at);
    for (int i = 0; i < lines && start > 0; ++i)
        start = lineStartOf(text, start - 1);
    return start;
}

// The start of the line `lines` lines after the one holding `at`; the text's end
// when it has fewer.
qsizetype linesAfter(const QString& text, qsizetype at, int lines) {
    for (int i = 0; i < lines; ++i) {
        const qsizetype lineBreak = text.indexOf(u'\n', at);
        if (lineBreak < 0)
            return text.size();
        at = lineBreak + 1;
    }
    return at;
}

// The index of the run holding `offset` (runs cover their text in order); the
// count when none does.
qsizetype runAt(const Runs& runs, qsizetype offset) {
    return std::upper_bound(runs.begin(), runs.end(), offset,
                            [](qsizetype at, const AttributedText::Run& run) { return at < run.range.end(); }) -
           runs.begin();
}

// How many times the format changes inside [from, to).
qsizetype formatChanges(const Runs& runs, qsizetype from, qsizetype to) {
    return to > from ? runAt(runs, to - 1) - runAt(runs, from) : 0;
}

// The end of the last stretch of [from, to) of `a`'s text whose format differs
// from `b`'s at the same offset plus `bShift`; `from` when none does.
qsizetype lastDifference(const Runs& a, const Runs& b, qsizetype bShift, qsizetype from, qsizetype to) {
    qsizetype last = from;
    qsizetype ia = runAt(a, from);
    qsizetype ib = runAt(b, from + bShift);
    for (qsizetype at = from; at < to && ia < a.size() && ib < b.size();) {
        const qsizetype end = std::min({to, a[ia].range.end(), b[ib].range.end() - bShift});
        if (a[ia].format != b[ib].format)
            last = end;
        at = end;
        if (a[ia].range.end() <= at)
            ++ia;
        if (b[ib].range.end() - bShift <= at)
            ++ib;
    }
    return last;
}

// Appends the runs of `from` over [begin, end) of its text, moved by `shift`; the
// first joins the last run already there when their formats are equal, so that
// runs stay one per stretch of equal format.
void appendRuns(Runs& runs, const Runs& from, qsizetype begin, qsizetype end, qsizetype shift) {
    bool first = true;
    for (qsizetype i = runAt(from, begin); i < from.size() && from[i].range.location < end; ++i) {
        const qsizetype start = std::max(begin, from[i].range.location);
        const qsizetype stop = std::min(end, from[i].range.end());
        if (stop <= start)
            continue;
        if (first && !runs.isEmpty() && runs.last().range.end() == start + shift &&
            runs.last().format == from[i].format) {
            runs.last().range.length += stop - start;
        } else {
            runs.append({TextRange{start + shift, stop - start}, from[i].format});
        }
        first = false;
    }
}

// Appends the offsets of `from` in [begin, end), moved by `shift`.
void appendOffsets(QList<qsizetype>& offsets, const QList<qsizetype>& from, qsizetype begin, qsizetype end,
                   qsizetype shift) {
    for (auto it = std::lower_bound(from.begin(), from.end(), begin); it != from.end() && *it < end; ++it)
        offsets.append(*it + shift);
}

bool contains(const QList<qsizetype>& sorted, qsizetype offset) {
    return std::binary_search(sorted.begin(), sorted.end(), offset);
}

}  // namespace

std::optional<Colouring> recolourAround(const Colouring& previous, const QString& code, const ColourPiece& colourPiece) {
    if (previous.embedsLanguages)
        return std::nullopt;
    const QString& before = previous.coloured.text;
    const TextDifference difference = differenceOf(before, code);
    const qsizetype prefix = difference.prefix;
    const qsizetype suffix = difference.suffix;
    const qsizetype shift = code.size() - before.size();
    const qsizetype editEnd = code.size() - suffix;  // in `code`
    if (editEnd - prefix > largestEdit || before.size() - suffix - prefix > largestEdit)
        return std::nullopt;
    const qsizetype editLine = lineStartOf(code, prefix);

    int linesBack = firstLinesBefore;
    int linesAhead = firstLinesAfter;
    for (;;) {
        // The latest clean line start of the earlier colouring at or before the
        // wanted one (0 always is).
        const qsizetype wanted = linesBefore(code, editLine, linesBack);
        const auto clean = std::upper_bound(previous.cleanLineStarts.begin(), previous.cleanLineStarts.end(), wanted);
        const qsizetype start = clean == previous.cleanLineStarts.begin() ? 0 : *(clean - 1);
        const qsizetype end = linesAfter(code, editEnd, linesAhead);
        if ((end - start) * 2 > code.size())
            return std::nullopt;
        const std::optional<Colouring> window = colourPiece(code.mid(start, end - start));
        if (!window || window->embedsLanguages)
            return std::nullopt;
        const Runs& runs = window->coloured.runs;

        // Started where highlight.js was in the midst of something no span shows,
        // the window colours the lines before the edit otherwise: start earlier,
        // also when those lines tell too little.
        if (start > 0 && (formatChanges(previous.coloured.runs, start, editLine) < evidence ||
                          lastDifference(runs, previous.coloured.runs, start, 0, editLine - start) > 0)) {
            linesBack *= growth;
            continue;
        }

        // Where the window and the earlier colouring agree from, past the edit: the
        // window's last line is left out, as the window's end may have cut a
        // construct short there.
        qsizetype settled = code.size();
        if (end < code.size()) {
            const qsizetype trusted = lineStartOf(code, end - 1);
            const qsizetype agreed =
                start + lastDifference(runs, previous.coloured.runs, start - shift, editEnd - start, trusted - start);
            settled = -1;
            for (auto it = std::lower_bound(window->cleanLineStarts.begin(), window->cleanLineStarts.end(),
                                            agreed - start);
                 it != window->cleanLineStarts.end() && start + *it < trusted; ++it) {
                if (formatChanges(runs, *it, trusted - start) < evidence)
                    break;
                if (contains(previous.cleanLineStarts, start + *it - shift)) {
                    settled = start + *it;
                    break;
                }
            }
            if (settled < 0) {
                linesAhead *= growth;
                continue;
            }
        }

        Colouring result;
        result.coloured.text = code;
        result.keptBefore = start;
        result.keptAfter = code.size() - settled;
        Runs& merged = result.coloured.runs;
        merged.reserve(previous.coloured.runs.size() + runs.size());
        appendRuns(merged, previous.coloured.runs, 0, start, 0);
        appendRuns(merged, runs, 0, settled - start, start);
        appendRuns(merged, previous.coloured.runs, settled - shift, before.size(), shift);
        QList<qsizetype>& lineStarts = result.cleanLineStarts;
        lineStarts.reserve(previous.cleanLineStarts.size() + window->cleanLineStarts.size());
        appendOffsets(lineStarts, previous.cleanLineStarts, 0, start, 0);
        if (settled == code.size()) {
            appendOffsets(lineStarts, window->cleanLineStarts, 0, code.size() - start + 1, start);
        } else {
            appendOffsets(lineStarts, window->cleanLineStarts, 0, settled - start, start);
            appendOffsets(lineStarts, previous.cleanLineStarts, settled - shift, before.size() + 1, shift);
        }
        return result;
    }
}

TextDifference differenceOf(const QString& before, const QString& after) {
    // One text (the answer asked about again): nothing to compare.
    if (text::sameData(before, after))
        return {before.size(), 0};
    return differenceFrom(before, after, {});
}

TextDifference differenceFrom(const QString& before, const QString& after, TextDifference known) {
    // Asked on every key of a long block, over its whole text: compared a stretch
    // at a time with memcmp, which is many times faster than a character at a time.
    constexpr qsizetype stretch = 64;
    const QChar* a = before.constData();
    const QChar* b = after.constData();
    const qsizetype shared = std::min(before.size(), after.size());
    qsizetype prefix = std::clamp<qsizetype>(known.prefix, 0, shared);
    while (prefix + stretch <= shared && std::memcmp(a + prefix, b + prefix, stretch * sizeof(QChar)) == 0)
        prefix += stretch;
    while (prefix < shared && a[prefix] == b[prefix])
        ++prefix;
    const QChar* aEnd = a + before.size();
    const QChar* bEnd = b + after.size();
    const qsizetype most = shared - prefix;
    qsizetype suffix = std::clamp<qsizetype>(known.suffix, 0, most);
    while (suffix + stretch <= most &&
           std::memcmp(aEnd - suffix - stretch, bEnd - suffix - stretch, stretch * sizeof(QChar)) == 0)
        suffix += stretch;
    while (suffix < most && aEnd[-suffix - 1] == bEnd[-suffix - 1])
        ++suffix;
    return {prefix, suffix};
}

bool isEditOf(const QString& before, const QString& after) {
    const TextDifference difference = differenceOf(before, after);
    return (difference.prefix + difference.suffix) * 2 >= std::max(before.size(), after.size());
}

AttributedText shiftedColours(const Colouring& previous, const QString& code) {
    return shiftedColours(previous, code, differenceOf(previous.coloured.text, code), {{0, code.size()}});
}

AttributedText shiftedColours(const Colouring& previous, const QString& code, TextDifference difference,
                              const QList<TextRange>& within) {
    const Runs& runs = previous.coloured.runs;
    const qsizetype beforeSize = previous.coloured.text.size();
    const qsizetype shift = code.size() - beforeSize;
    const qsizetype prefix = difference.prefix;
    const qsizetype editEnd = code.size() - difference.suffix;  // in `code`
    // The changed stretch continues the run that reaches it, else takes the
    // format of the one after it.
    QTextCharFormat changed;
    if (const qsizetype reaching = prefix > 0 ? runAt(runs, prefix - 1) : runs.size();
        reaching < runs.size() && runs[reaching].range.location < prefix) {
        changed = runs[reaching].format;
    } else if (const qsizetype after = runAt(runs, beforeSize - difference.suffix); after < runs.size()) {
        changed = runs[after].format;
    }
    AttributedText shifted;
    shifted.text = code;
    if (within.size() == 1 && within.front().location <= 0 && within.front().end() >= code.size())
        shifted.runs.reserve(runs.size() + 1);
    for (const TextRange& part : within) {
        const qsizetype from = std::clamp<qsizetype>(part.location, 0, code.size());
        const qsizetype to = std::clamp<qsizetype>(part.end(), from, code.size());
        appendRuns(shifted.runs, runs, from, std::min(to, prefix), 0);
        const qsizetype changedFrom = std::max(from, prefix);
        const qsizetype changedTo = std::min(to, editEnd);
        if (changedTo > changedFrom) {
            if (!shifted.runs.isEmpty() && shifted.runs.last().range.end() == changedFrom &&
                shifted.runs.last().format == changed) {
                shifted.runs.last().range.length += changedTo - changedFrom;
            } else {
                shifted.runs.append({TextRange{changedFrom, changedTo - changedFrom}, changed});
            }
        }
        const qsizetype afterFrom = std::max(from, editEnd);
        if (to > afterFrom)
            appendRuns(shifted.runs, runs, afterFrom - shift, to - shift, shift);
    }
    return shifted;
}

}  // namespace scrivlet
