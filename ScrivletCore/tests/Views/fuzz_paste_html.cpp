// Fuzzes what a paste makes of clipboard text from other programs: the HTML
// conversion must finish and give pieces that are never empty, well-formed pipe
// tables (every row as wide as the header, no line break inside a cell) and
// text without a run of blank lines or white space at its end; cleaned text
// never keeps a run of blank lines or white space at its ends.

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
    const QString cleaned = scrivlet::PasteHandling::cleanedPastedText(text);
    if (cleaned.contains(QStringLiteral("\n\n\n")) || cleaned != cleaned.trimmed())
        std::abort();
    return 0;
}
