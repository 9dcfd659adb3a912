#include "OrvelBramil/SpreadsheetTab/Views/ClipboardText.h"

namespace orvel {

QString joinClipboardRows(const std::vector<QStringList>& rows) {
    QStringList lines;
    lines.reserve(qsizetype(rows.size()));
    for (const QStringList& row : rows)
        lines.append(row.join(u'\t'));
    return lines.join(u'\n');
}

std::vector<QStringList> splitClipboardText(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r') {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    // What follows the last line end is the last line; nothing after a final
    // line end adds no line.
    if (start < text.size() || lines.isEmpty())
        lines.append(text.mid(start));
    std::vector<QStringList> rows;
    rows.reserve(std::size_t(lines.size()));
    for (const QString& line : lines)
        rows.push_back(line.split(u'\t'));
    return rows;
}

}  // namespace orvel
