/*
 * Answers questions about a caret, selection or edit in Markdown text: which tokens it touches or
 * activates, whether it lies in code or LaTeX, and how many fences the text holds. Some functions
 * walk a token list the caller already has, while others ask snapshot(text). Token ranges are
 * half-open UTF-16 offsets, so tokens have to belong to the text passed with them. fenceCount and
 * fenceCountChange share one counting rule, so a whole-text count plus the change gives the count
 * after an edit.
 */
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <algorithm>

namespace scrivlet::MarkdownTokenizer {

namespace {

// Both ranges are half-open, so merely meeting is no overlap: a selection of 3 to 5 misses a token
// of 5 to 8.
bool overlaps(TextRange selection, TextRange token) {
    return token.location < selection.end() && selection.location < token.end();
}

}  // namespace

bool touchesTokens(qsizetype location, qsizetype length, const QList<MarkdownToken>& tokens) {
    for (const MarkdownToken& t : tokens) {
        // A caret counts at either edge of a token, but a selection has to share at least one unit
        // with it.
        if (length == 0 ? (t.range.location <= location && t.range.end() >= location)
                        : overlaps({location, length}, t.range))
            return true;
    }
    return false;
}

bool isInCode(qsizetype location, qsizetype length, const QString& text) {
    return snapshot(text).isInCode(location, length);
}

// Follows the caret rule of touchesTokens: both the start and the end of a token count as inside.
bool isLocationInTokens(qsizetype location, const QList<MarkdownToken>& tokens) {
    for (const MarkdownToken& t : tokens) {
        if (t.range.location <= location && t.range.end() >= location)
            return true;
    }
    return false;
}

bool isInLatex(qsizetype location, const QString& text) { return snapshot(text).isInLatex(location); }

namespace {

bool isFenceMark(QChar c) { return c == u'`' || c == u'~'; }

// A third of each run's length, rounded down, over the runs of one fence mark
// (backticks or tildes) in [from, to).
int fenceRuns(QStringView text, qsizetype from, qsizetype to) {
    int count = 0;
    for (qsizetype i = from; i < to;) {
        const QChar mark = text[i];
        qsizetype run = 0;
        while (i + run < to && text[i + run] == mark)
            ++run;
        if (isFenceMark(mark))
            count += int(run / 3);
        i += std::max<qsizetype>(run, 1);
    }
    return count;
}

}  // namespace

int fenceCount(QStringView text, qsizetype location, qsizetype length, bool wholeString) {
    if (wholeString) {
        location = 0;
        length = text.size();
    }
    // Besides rejecting bad ranges, this keeps the slices and index reads below within the text.
    if (length < 3 || location < 0 || location + length > text.size())
        return 0;
    int count = 0;
    qsizetype i = location;
    const qsizetype end = location + length;
    // A fence starts only at a backtick or a tilde: the (vectorised) searches skip
    // the rest, each searched again only once the walk has passed what it found.
    const auto next = [&](QChar mark, qsizetype from) {
        const qsizetype at = text.sliced(from, end - from).indexOf(mark);
        return at < 0 ? end : from + at;
    };
    qsizetype tick = next(u'`', i);
    qsizetype tilde = next(u'~', i);
    while (end - i >= 3) {
        // A search that finds nothing yields `end`, which i never passes here, so that mark is not
        // searched for again.
        if (tick < i)
            tick = next(u'`', i);
        if (tilde < i)
            tilde = next(u'~', i);
        i = std::min(tick, tilde);
        if (end - i < 3)
            break;
        // Takes three marks at a time: seven backticks count at offsets 0 and 3 and leave one
        // over, matching 7 / 3 in fenceRuns. The loop condition keeps i + 2 in range.
        if (text[i + 1] == text[i] && text[i + 2] == text[i]) {
            ++count;
            i += 3;
        } else {
            ++i;
        }
    }
    return count;
}

// Counts only around the edit, and is negative when fences go. Typing a third backtick after two
// widens the new text's range to all three (1) and the old text's to the two (0), giving 1.
int fenceCountChange(QStringView before, QStringView after, TextEdit edit) {
    // The runs that meet the edited units, whole: the same units on either side
    // of them in both texts, so every other run counts the same in both.
    const auto around = [](QStringView text, qsizetype from, qsizetype to) {
        from = std::clamp<qsizetype>(from, 0, text.size());
        to = std::clamp<qsizetype>(to, from, text.size());
        // Widening is needed even for a deletion, whose new range is empty: removing the letter
        // between two backticks and one joins them into a fence.
        while (from > 0 && isFenceMark(text[from - 1]))
            --from;
        while (to < text.size() && isFenceMark(text[to]))
            ++to;
        return fenceRuns(text, from, to);
    };
    return around(after, edit.location, edit.location + edit.newLength) -
           around(before, edit.location, edit.location + edit.oldLength);
}

QSet<qsizetype> activeTokenIndices(TextRange selection, const QList<MarkdownToken>& tokens, QStringView text,
                                   bool notEditable, std::optional<qsizetype> revealedTableLocation,
                                   bool tablesLikeOtherTokens) {
    QSet<qsizetype> active;
    if (notEditable)
        return active;
    const qsizetype caret = selection.location;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const MarkdownToken& t = tokens[i];
        const qsizetype start = t.range.location;
        const qsizetype end = t.range.end();
        // A table ignores the caret and selection here; only the caller's revealed location, equal
        // to the table's start, activates it.
        if (t.kind == MarkdownTokenKind::table && !tablesLikeOtherTokens) {
            if (revealedTableLocation && *revealedTableLocation == start)
                active.insert(i);
            continue;
        }
        if (t.kind == MarkdownTokenKind::frontmatter) {
            // The start is excluded for a caret, so one at 0 leaves frontmatter starting at 0
            // inactive, while a selection from 0 that reaches into it activates it.
            if ((start < caret && caret <= end) || (selection.length > 0 && overlaps(selection, t.range)))
                active.insert(i);
            continue;
        }
        if ((t.kind == MarkdownTokenKind::blockLatex || t.kind == MarkdownTokenKind::inlineLatex) &&
            selection.length > 0) {
            if (overlaps(selection, t.range))
                active.insert(i);
            continue;
        }
        // Other tokens go by the selection's start alone, even when it has a length.
        if (start <= caret && caret < end) {
            active.insert(i);
        } else if (caret == end && caret >= start + 1 && caret - 1 < text.size() && text[caret - 1] != u'\n') {
            active.insert(i);
        }
    }
    // Tokens lying wholly within an active table become active too. The tables are gathered first
    // because the next loop inserts into the set being read here.
    QList<TextRange> tables;
    for (qsizetype i : active) {
        if (tokens[i].kind == MarkdownTokenKind::table)
            tables.append(tokens[i].range);
    }
    if (!tables.isEmpty()) {
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (active.contains(i))
                continue;
            for (const TextRange& table : tables) {
                if (table.location <= tokens[i].range.location && tokens[i].range.end() <= table.end()) {
                    active.insert(i);
                    break;
                }
            }
        }
    }
    return active;
}

}  // namespace scrivlet::MarkdownTokenizer

namespace scrivlet {

// Cuts `range` out of its paragraph and returns the paragraph only if what remains trims to
// nothing.
std::optional<TextRange> standaloneParagraphRange(QStringView text, TextRange range) {
    const TextRange paragraph = text::paragraphRange(text, range);
    QString rest = text.mid(paragraph.location, paragraph.length).toString();
    rest.remove(range.location - paragraph.location, range.length);
    if (text::trimmed(rest).isEmpty())
        return paragraph;
    return std::nullopt;
}

std::optional<QString> codeBlockLanguage(MarkdownTokenKind kind, const MarkerRanges& markers, QStringView text) {
    if (kind != MarkdownTokenKind::codeBlock || markers.isEmpty())
        return std::nullopt;
    // The fence is parsed from the opening marker alone, so the info offsets below are relative to
    // `opening`, not to `text`.
    const QStringView opening = text.mid(markers[0].location, markers[0].length);
    const std::optional<code_fence::PlacedFence> placed = code_fence::placedOpening(opening);
    if (!placed || placed->fence.info.length == 0)
        return std::nullopt;
    return opening.mid(placed->fence.info.location, placed->fence.info.length).toString();
}

QString taskCheckboxAttributeKey() { return QStringLiteral("TaskCheckbox"); }

}  // namespace scrivlet
