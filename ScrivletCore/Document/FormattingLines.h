#pragma once

// The lines of an edited region, without their terminators, and how to put them
// back: a region whose lines end in CR LF is written back with CR LF, so CR LF
// documents stay CR LF and their lines read exactly like LF lines. Internal to the
// formatting commands.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace scrivlet::formatting_lines {

struct Lines {
    QStringList lines;
    bool trailingNewline = false;
    QString newline = QStringLiteral("\n");

    QString joined() const { return lines.join(newline) + (trailingNewline && !lines.isEmpty() ? newline : QString()); }
};

inline Lines split(QStringView text) {
    Lines out;
    if (text.contains(u"\r\n"))
        out.newline = QStringLiteral("\r\n");
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            QStringView piece = text.mid(start, i - start);
            if (i < text.size() && piece.endsWith(u'\r'))
                piece.chop(1);
            out.lines.append(piece.toString());
            start = i + 1;
        }
    }
    if (text.endsWith(u'\n')) {
        out.lines.removeLast();
        out.trailingNewline = true;
    }
    return out;
}

// Where a caret at `offset` in `before` belongs in `after` when the lines were
// rewritten: the same position counted without the CR of each CR LF, so a caret in
// a CR LF region lands where it would in the same region with LF line ends.
inline qsizetype carriedCaret(QStringView before, QStringView after, qsizetype offset) {
    qsizetype target = offset;
    for (qsizetype i = 1; i < offset && i < before.size(); ++i) {
        if (before[i] == u'\n' && before[i - 1] == u'\r')
            --target;
    }
    qsizetype position = 0;
    qsizetype counted = 0;
    while (position < after.size() && counted < target) {
        if (!(after[position] == u'\r' && position + 1 < after.size() && after[position + 1] == u'\n'))
            ++counted;
        ++position;
    }
    if (position < after.size() && position > 0 && after[position] == u'\n' && after[position - 1] == u'\r')
        ++position;
    return position;
}

}  // namespace scrivlet::formatting_lines
