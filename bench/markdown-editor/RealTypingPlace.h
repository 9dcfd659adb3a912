#pragma once

// Where keys go in real Markdown: a line of prose in a paragraph, the text of a
// list item, a line of code in a fenced block, found by the editor's block
// scanner near the middle of the text. Header-only, so that the editor
// benchmark and the application's key probe (bench/markdown-app/) type at the
// same places.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <cstdlib>
#include <optional>

namespace mdbench {

enum class RealPlace { paragraph, list, code };

// The end of the line that starts at `start`, its line feed left out.
inline qsizetype lineEnd(const QString& text, qsizetype start) {
    const qsizetype end = text.indexOf(u'\n', start);
    return end < 0 ? text.size() : end;
}

// A line of words, not markup: it starts with a letter and is long enough to
// type into the middle of. Leaves out HTML, comments, link definitions, tables
// and items that open with a code span.
inline bool isProse(QStringView line) { return line.size() >= 30 && line.front().isLetter() && line.contains(u' '); }

// A caret inside the line [start, end): the first space at or past its middle,
// outside the code spans of prose; its end when there is none.
inline qsizetype caretInLine(const QString& text, qsizetype start, qsizetype end, bool prose) {
    int backticks = 0;
    for (qsizetype i = start; i < end; ++i) {
        if (text[i] == u'`')
            ++backticks;
        else if (i >= (start + end) / 2 && text[i] == u' ' && (!prose || backticks % 2 == 0))
            return i;
    }
    return end;
}

// The text of a list item's line: past its indent, marker and task box.
inline QStringView itemText(QStringView line) {
    static const QRegularExpression marker(QStringLiteral("^\\s*(?:[-*+]|\\d{1,9}[.)])\\s+(?:\\[[ xX]\\]\\s+)?"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = marker.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : QStringView();
}

// Where the first key goes in real text, found by the top-level blocks the editor
// sees: in the first paragraph, or list, past the middle of the text, at its first
// line of prose; in the fenced code block of at least ten lines of code nearest to
// the middle, at its middle line (or the next one with code on it). -1 when the
// text has no such place.
inline qsizetype realTypingPlace(const QString& text, RealPlace place) {
    using scrivlet::Block;
    using scrivlet::BlockKind;
    const QList<Block> blocks = scrivlet::MarkdownBlockScanner::scanLines(text, false);
    const qsizetype middle = text.size() / 2;
    if (place == RealPlace::code) {
        std::optional<Block> nearest;
        qsizetype nearestDistance = 0;
        for (const Block& block : blocks) {
            const QStringView units = QStringView(text).mid(block.range.location, block.range.length);
            if (block.kind != BlockKind::fencedCode || units.count(u'\n') < 12)  // the fences and ten lines
                continue;
            const qsizetype distance = std::abs(block.range.location + block.range.length / 2 - middle);
            if (!nearest || distance < nearestDistance) {
                nearest = block;
                nearestDistance = distance;
            }
        }
        if (!nearest)
            return -1;
        QList<qsizetype> lines;  // the starts of the lines between the fences
        const qsizetype blockEnd = nearest->range.location + nearest->range.length;
        for (qsizetype start = lineEnd(text, nearest->range.location) + 1; start < blockEnd;
             start = lineEnd(text, start) + 1)
            lines.append(start);
        lines.removeLast();  // the closing fence
        for (qsizetype i = lines.size() / 2; i < lines.size(); ++i) {
            const qsizetype start = lines[i];
            const qsizetype end = lineEnd(text, start);
            if (!QStringView(text).mid(start, end - start).trimmed().isEmpty())
                return caretInLine(text, start, end, false);
        }
        return -1;
    }
    const BlockKind kind = place == RealPlace::paragraph ? BlockKind::paragraph : BlockKind::list;
    for (const Block& block : blocks) {
        if (block.kind != kind || block.range.location < middle)
            continue;
        const qsizetype blockEnd = block.range.location + block.range.length;
        for (qsizetype start = block.range.location; start < blockEnd; start = lineEnd(text, start) + 1) {
            const qsizetype end = lineEnd(text, start);
            const QStringView line = QStringView(text).mid(start, end - start);
            if (place == RealPlace::paragraph) {
                // The paragraph's first line says whether it is prose or markup.
                if (!isProse(line))
                    break;
                return caretInLine(text, start, end, true);
            }
            const QStringView item = itemText(line);
            if (isProse(item))
                return caretInLine(text, end - item.size(), end, true);
        }
    }
    return -1;
}

}  // namespace mdbench
