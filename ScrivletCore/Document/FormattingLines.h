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

}  // namespace scrivlet::formatting_lines
