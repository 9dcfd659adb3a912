/*
 * Works out the edits behind inline markers, block prefixes, indentation and table insertion,
 * without changing the text itself. The block side rests on linePrefix, which splits a line into
 * indentation, marker and rest: blockStyle reads the style from it, and setBlock uses it to swap
 * one marker for another. setBlock and indent pass a per-line transform to editLines, which finds
 * the lines, rejoins them and places the selection. toggle works on a span of characters instead,
 * and asks wordRange for one when the selection is empty. Calls share nothing but the compiled
 * line pattern, so they can come in any order.
 */
#include "ScrivletCore/Document/MarkdownFormatting.h"

#include "ScrivletCore/Document/FormattingLines.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QRegularExpression>

namespace scrivlet::MarkdownFormatting {

namespace {

const QRegularExpression& linePrefixPattern() {
    // The task alternative stands before the plain bullet one; the other way round, "- [ ] milk"
    // would match as a bullet and leave the box in the text. Every marker but ">" needs a blank
    // after it, so "#tag" has no prefix.
    static const QRegularExpression pattern(
        QStringLiteral("^([ \\t]*)(#{1,6}[ \\t]+|>[ \\t]?|[-*+][ \\t]+\\[[ xX]\\][ \\t]+|[-*+][ \\t]+|\\d{1,9}[.)][ \\t]+)?"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// `index` counts from the first selected line and matters only to numbered items, which therefore
// start at 1 whatever precedes the selection.
QString blockPrefix(BlockStyle style, qsizetype index) {
    switch (style) {
    case BlockStyle::body: return {};
    case BlockStyle::title: return QStringLiteral("# ");
    case BlockStyle::heading: return QStringLiteral("## ");
    case BlockStyle::subheading: return QStringLiteral("### ");
    case BlockStyle::bullet: return QStringLiteral("- ");
    case BlockStyle::numbered: return QString::number(index + 1) + QStringLiteral(". ");
    case BlockStyle::task: return QStringLiteral("- [ ] ");
    case BlockStyle::quote: return QStringLiteral("> ");
    }
    return {};
}

bool isHeadingStyle(BlockStyle s) {
    return s == BlockStyle::title || s == BlockStyle::heading || s == BlockStyle::subheading;
}

bool isWordUnit(QChar c) {
    // A QChar is a single UTF-16 unit, so half of a surrogate pair cannot be classified;
    // characters outside the basic plane end a word.
    if (c.isSurrogate())
        return false;
    if (c == u'_')
        return true;
    return c.isLetter() || c.isMark() || c.isNumber();
}

// Replaces the selection's lines with `transform(lines)`, keeping the selection
// over the edited lines (or the caret shifted by the first line's growth).
template <typename Transform>
MarkdownFormattingEdit editLines(QStringView text, TextRange selection, Transform transform) {
    const TextRange r = text::lineRange(text, selection);
    const formatting_lines::Lines old = formatting_lines::split(text.mid(r.location, r.length));
    formatting_lines::Lines changed = old;
    changed.lines = transform(old.lines);
    MarkdownFormattingEdit e;
    e.range = r;
    e.replacement = changed.joined();
    if (selection.length > 0) {
        // The last line's terminator stays outside the selection, so repeating a command does not
        // reach into the next line.
        const qsizetype trailing = old.trailingNewline ? old.newline.size() : 0;
        e.selection = {r.location, e.replacement.size() - trailing};
    } else {
        const qsizetype d = changed.lines.value(0).size() - old.lines.value(0).size();
        // Removing a prefix longer than the caret's offset would push the caret onto the line
        // before. With the caret 1 into "## Title", dropping the prefix gives a shift of -3, and
        // the caret stops at the line's start.
        e.selection = {qMax(r.location, selection.location + d), 0};
    }
    return e;
}

}  // namespace

QString rawValue(InlineStyle style) {
    switch (style) {
    case InlineStyle::bold: return QStringLiteral("bold");
    case InlineStyle::italic: return QStringLiteral("italic");
    case InlineStyle::strikethrough: return QStringLiteral("strikethrough");
    case InlineStyle::code: return QStringLiteral("code");
    }
    return {};
}

std::optional<InlineStyle> inlineStyleFromRawValue(QStringView raw) {
    for (InlineStyle s : {InlineStyle::bold, InlineStyle::italic, InlineStyle::strikethrough, InlineStyle::code}) {
        // Searching through rawValue keeps the two directions in step; the match is exact, case
        // included.
        if (raw == rawValue(s))
            return s;
    }
    return std::nullopt;
}

QString marker(InlineStyle style) {
    switch (style) {
    case InlineStyle::bold: return QStringLiteral("**");
    case InlineStyle::italic: return QStringLiteral("*");
    case InlineStyle::strikethrough: return QStringLiteral("~~");
    case InlineStyle::code: return QStringLiteral("`");
    }
    return {};
}

QString rawValue(BlockStyle style) {
    switch (style) {
    case BlockStyle::body: return QStringLiteral("body");
    case BlockStyle::title: return QStringLiteral("title");
    case BlockStyle::heading: return QStringLiteral("heading");
    case BlockStyle::subheading: return QStringLiteral("subheading");
    case BlockStyle::bullet: return QStringLiteral("bullet");
    case BlockStyle::numbered: return QStringLiteral("numbered");
    case BlockStyle::task: return QStringLiteral("task");
    case BlockStyle::quote: return QStringLiteral("quote");
    }
    return {};
}

std::optional<BlockStyle> blockStyleFromRawValue(QStringView raw) {
    // Relies on the enumerators running without gaps from 0 to quote: a style added after quote
    // would not be found here.
    for (int i = 0; i <= int(BlockStyle::quote); ++i) {
        if (raw == rawValue(BlockStyle(i)))
            return BlockStyle(i);
    }
    return std::nullopt;
}

// The line's own text begins at indent.size() + prefixLength, which setBlock depends on. "  - [ ]
// milk" gives an indent of 2, a prefix length of 6 and the task style.
LinePrefix linePrefix(QStringView line) {
    LinePrefix result;
    const QRegularExpressionMatch m = linePrefixPattern().match(line);
    if (!m.hasMatch())
        return result;
    result.indent = m.captured(1);
    if (m.capturedStart(2) < 0)
        return result;
    const QString marker = m.captured(2);
    result.prefixLength = marker.size();
    const QString core = marker.trimmed();
    if (core.startsWith(u'#')) {
        // With the blanks trimmed, the size is the number of hashes; three to six all count as
        // subheading.
        const qsizetype hashes = core.size();
        result.style = hashes == 1 ? BlockStyle::title : (hashes == 2 ? BlockStyle::heading : BlockStyle::subheading);
    } else if (core.startsWith(u'>')) {
        result.style = BlockStyle::quote;
    } else if (core.contains(u'[')) {
        // Only a task marker holds a bracket, and it also begins like a bullet, so it has to be
        // told apart before the bullet fallback.
        result.style = BlockStyle::task;
    } else if (!core.isEmpty() && core[0].isNumber()) {
        result.style = BlockStyle::numbered;
    } else {
        result.style = BlockStyle::bullet;
    }
    return result;
}

// A caret just after a word still counts as on it: in "foo bar", location 3 gives {0, 3}. Between
// two blanks there is no word.
std::optional<TextRange> wordRange(QStringView text, qsizetype location) {
    const bool at = location >= 0 && location < text.size() && isWordUnit(text[location]);
    const bool before = location >= 1 && location - 1 < text.size() && isWordUnit(text[location - 1]);
    if (!at && !before)
        return std::nullopt;
    qsizetype start = qMin(location, text.size());
    while (start > 0 && isWordUnit(text[start - 1]))
        --start;
    qsizetype end = qMin(location, text.size());
    while (end < text.size() && isWordUnit(text[end]))
        ++end;
    if (end <= start)
        return std::nullopt;
    return TextRange{start, end - start};
}

MarkdownFormattingEdit toggle(InlineStyle style, QStringView text, TextRange selection) {
    const QString m = marker(style);
    const qsizetype g = m.size();
    const qsizetype len = text.size();
    qsizetype h = selection.location;
    qsizetype a = selection.length;
    bool usedWord = false;
    if (a == 0) {
        if (auto word = wordRange(text, h)) {
            h = word->location;
            a = word->length;
            usedWord = true;
        }
    }
    // Markers just outside the span are removed. In "a **b** c" with "b" selected, {2, 5} becomes
    // "b" and the selection moves from 4 to 2. The bounds are tested first so that both slices lie
    // within the text.
    if (h >= g && h + a + g <= len && text.mid(h - g, g) == m && text.mid(h + a, g) == m) {
        // A "*" next to the span may be half of a "**". Italic on the "b" of "**b**" must add
        // asterisks, not strip one from each bold marker.
        const bool belongsToBold = style == InlineStyle::italic &&
                                   ((h - g > 0 && text[h - g - 1] == u'*') || (h + a + g < len && text[h + a + g] == u'*'));
        if (!belongsToBold) {
            return {{h - g, a + 2 * g}, text.mid(h, a).toString(), {qMax(h, selection.location) - g, selection.length}};
        }
    }
    const QStringView target = text.mid(h, a);
    // Here the selection itself includes the markers. The length test keeps a lone "*" from
    // serving as both opener and closer, and for italic "**b**" is left as bold while "***b***"
    // loses one asterisk per side.
    if (a >= 2 * g && target.startsWith(m) && target.endsWith(m) &&
        (style != InlineStyle::italic || !target.startsWith(u"**") || target.startsWith(u"***"))) {
        const QString inner = target.mid(g, a - 2 * g).toString();
        return {{h, a}, inner, {h, inner.size()}};
    }
    MarkdownFormattingEdit e{{h, a}, m + target.toString() + m, {}};
    // With no word the caret lands between the new markers, ready for typing; in a word it keeps
    // its place among the letters; a real selection still covers the same text.
    if (a == 0)
        e.selection = {h + g, 0};
    else if (usedWord)
        e.selection = {selection.location + g, 0};
    else
        e.selection = {h + g, a};
    return e;
}

BlockStyle blockStyle(qsizetype location, QStringView text) {
    const qsizetype at = qBound<qsizetype>(0, location, text.size());
    const TextRange r = text::lineRange(text, {at, 0});
    return linePrefix(text.mid(r.location, r.length)).style;
}

MarkdownFormattingEdit setBlock(BlockStyle style, QStringView text, TextRange selection) {
    return editLines(text, selection, [style](const QStringList& lines) {
        QList<LinePrefix> prefixes;
        bool all = true;
        for (const QString& line : lines) {
            prefixes.append(linePrefix(line));
            all = all && prefixes.back().style == style;
        }
        // Choosing a style that every line already has takes it off. A mixed selection gets the
        // style throughout, so "- a" and "b" set to numbered become "1. a" and "2. b".
        const BlockStyle target = all ? BlockStyle::body : style;
        QStringList out;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const LinePrefix& p = prefixes[i];
            const QString rest = lines[i].mid(p.indent.size() + p.prefixLength);
            // Headings drop the indentation, while other styles, body included, keep it.
            out.append((isHeadingStyle(target) ? QString() : p.indent) + blockPrefix(target, i) + rest);
        }
        return out;
    });
}

MarkdownFormattingEdit indent(bool deeper, QStringView text, TextRange selection) {
    return editLines(text, selection, [deeper](const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines) {
            if (deeper) {
                out.append(u'\t' + line);
            } else if (line.startsWith(u'\t')) {
                out.append(line.mid(1));
            } else {
                qsizetype spaces = 0;
                // Outdenting takes one tab or up to four spaces, so six spaces leave two, and a
                // line without indentation stays as it is.
                while (spaces < 4 && spaces < line.size() && line[spaces] == u' ')
                    ++spaces;
                out.append(line.mid(spaces));
            }
        }
        return out;
    });
}

MarkdownFormattingEdit insertTable(int columns, int rows, QStringView text, TextRange selection) {
    columns = qMax(1, columns);
    rows = qMax(1, rows);
    const QString nl = text::newlineFor(text);
    // Three blanks plus the padding make each cell five wide, matching the dashes below. The same
    // blank row serves as header and body.
    const QString header = QStringLiteral("| ") + QStringList(columns, QStringLiteral("   ")).join(QStringLiteral(" | ")) +
                           QStringLiteral(" |");
    const QString delimiter = u'|' + QStringList(columns, QStringLiteral("-----")).join(u'|') + u'|';
    QStringList lines{header, delimiter};
    for (int r = 0; r < rows; ++r)
        lines.append(header);
    const QString table = lines.join(nl);
    const QStringView before = text.left(selection.location);
    const QStringView after = text.mid(selection.end());
    const QString twice = nl + nl;
    // Blank lines set the table apart from its surroundings, counting breaks already there: after
    // one line break only one more is added, and at the start of the text none.
    QString leading;
    if (!before.isEmpty() && !before.endsWith(twice))
        leading = before.endsWith(nl) ? nl : twice;
    QString trailing;
    // At the end of the text nothing follows, so both line breaks are added.
    if (!after.startsWith(twice))
        trailing = after.startsWith(nl) ? nl : twice;
    // The 2 skips "| ", which puts the caret in the first header cell.
    return {selection, leading + table + trailing, {selection.location + leading.size() + 2, 0}};
}

}  // namespace scrivlet::MarkdownFormatting
