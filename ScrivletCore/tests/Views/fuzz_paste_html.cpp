// Fuzzes what a paste makes of clipboard text from other programs: the HTML
// conversion must finish and give pieces that are never empty, well-formed pipe
// tables (every row as wide as the header, no line break inside a cell) and
// text without a run of blank lines or white space at its end; cleaned plain
// text keeps every line as it came, but for a bullet glyph and the blanks
// after it at a line's start, which become "- ".

#include "ScrivletCore/Views/PasteHandling.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

// Column separators of a table line: "|" not escaped by a backslash.
qsizetype separators(const QString& line) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'|' && (i == 0 || line[i - 1] != u'\\'))
            ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const scrivlet::PasteHandling::HTMLPiece& piece : scrivlet::PasteHandling::htmlPieces(text)) {
        if (piece.markdown.isEmpty())
            std::abort();
        if (piece.kind == scrivlet::PasteHandling::HTMLPiece::Kind::text) {
            if (piece.markdown.contains(QStringLiteral("\n\n\n")) || piece.markdown.startsWith(u'\n') ||
                piece.markdown.back().isSpace())
                std::abort();
            continue;
        }
        const QStringList lines = piece.markdown.split(u'\n');
        if (lines.size() < 2)
            std::abort();
        const qsizetype columns = separators(lines[1]) - 1;
        if (columns < 1 || lines[1] != u'|' + QStringList(columns, QStringLiteral("---")).join(u'|') + u'|')
            std::abort();
        for (const QString& line : lines) {
            if (!line.startsWith(u'|') || !line.endsWith(u'|') || separators(line) != columns + 1)
                std::abort();
        }
    }
    const QStringList before = text.split(u'\n');
    const QStringList after = scrivlet::PasteHandling::cleanedPastedText(text).split(u'\n');
    if (after.size() != before.size())
        std::abort();
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QString& line = before[i];
        if (after[i] == line)
            continue;
        qsizetype at = 0;
        while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
            ++at;
        const QString indent = line.left(at);
        if (at >= line.size() || !QStringLiteral("\u2022\u2023\u25E6\u00B7").contains(line[at]))
            std::abort();
        qsizetype rest = at + 1;
        while (rest < line.size() && (line[rest] == u' ' || line[rest] == u'\t'))
            ++rest;
        if (rest == at + 1 || after[i] != indent + QStringLiteral("- ") + line.mid(rest))
            std::abort();
    }
    return 0;
}
