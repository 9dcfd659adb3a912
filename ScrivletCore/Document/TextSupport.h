#pragma once

// Text helpers shared by the Markdown model: line and paragraph ranges with the
// usual platform terminators (LF, CR, CR LF, U+0085, U+2028, U+2029), Unicode
// white-space trimming and grapheme counting. Pure functions, any thread.

#include "ScrivletCore/Document/TextRange.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QList>

#include <algorithm>

namespace scrivlet::text {

// True for every Unicode White_Space character (the "whitespace and newlines" set).
inline bool isWhitespaceOrNewline(QChar c) noexcept { return c.isSpace(); }

// Code point at `i` (a surrogate pair combined) and its width in units (1 or 2).
inline char32_t codePointAt(QStringView text, qsizetype i, qsizetype* width) noexcept {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *width = 1;
    return c.unicode();
}

// Index of the first line terminator (LF, CR, U+0085, U+2028, U+2029) at or
// after `from` in units[0, size), or `size` when there is none.
qsizetype findLineBreak(const char16_t* units, qsizetype from, qsizetype size) noexcept;

// Removes Unicode white space and line terminators from both ends.
QStringView trimmed(QStringView text) noexcept;

// Removes only spaces and tabs from both ends.
QStringView trimmedBlanks(QStringView text) noexcept;

// Range of the line(s) covering `range`, each with its terminator; at the end of a
// text that ends with a terminator the range is empty. `range` must lie in `text`.
TextRange lineRange(QStringView text, TextRange range) noexcept;

// As lineRange, but U+2028 does not end a paragraph.
TextRange paragraphRange(QStringView text, TextRange range) noexcept;

// Length of the line terminator at the end of `line` (0, 1 or 2 units).
qsizetype terminatorLength(QStringView line) noexcept;

// The line without its trailing terminator.
inline QStringView withoutTerminator(QStringView line) noexcept {
    return line.left(line.size() - terminatorLength(line));
}

// Lengths of the common prefix and of the common suffix of two texts; the suffix
// never overlaps the prefix in the shorter text. The edit lies between them.
struct EditSpan {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};
EditSpan editSpan(QStringView before, QStringView after) noexcept;

// Whether two texts hold the same units: at once for copies of one QString,
// else by comparing memory.
bool sameText(const QString& a, const QString& b) noexcept;
// Whether two texts are copies of one QString (its data, not an equal one), which
// only comparing them whole could tell apart otherwise: data that is shared is
// never changed in place.
inline bool sameData(const QString& a, const QString& b) noexcept {
    return a.size() == b.size() && a.constData() == b.constData();
}

// Where `position` of a text lies after `edit` of it; a position inside the
// replaced units goes to the start (or with `toEnd`, the end) of the new ones.
constexpr qsizetype carried(qsizetype position, TextEdit edit, bool toEnd) noexcept {
    if (position <= edit.location)
        return position;
    if (position >= edit.location + edit.oldLength)
        return position - edit.oldLength + edit.newLength;
    return toEnd ? edit.location + edit.newLength : edit.location;
}
// `range` carried over `edit`: its start to the start, its end to the end.
constexpr TextRange carried(TextRange range, TextEdit edit) noexcept {
    const qsizetype start = carried(range.location, edit, false);
    return {start, std::max<qsizetype>(0, carried(range.end(), edit, true) - start)};
}

// Every line of `text` from 0, each with its terminator; no empty last line.
QList<TextRange> lines(QStringView text);

// Number of extended grapheme clusters.
qsizetype graphemeCount(QStringView text);

// Splits at every "\n" keeping empty pieces (a trailing "\n" gives an empty last piece).
QStringList splitAtLineFeeds(QStringView text);

// The line break an edit should insert into `text`: "\r\n" when the text's first
// line ends with CR LF, else "\n". Keeps CR LF documents CR LF.
QString newlineFor(QStringView text);

// The characters of `ranges` as ascending, disjoint ranges, without the empty and
// not-found ones.
QList<TextRange> united(QList<TextRange> ranges);

// The parts of `ranges` within `shown`, in order; the parts outside it (either
// side) are appended to `later`. Empty ranges are dropped.
QList<TextRange> splitAround(const QList<TextRange>& ranges, TextRange shown, QList<TextRange>& later);

}  // namespace scrivlet::text
