#include "ScrivletCore/Views/PasteHandling.h"

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/PasteboardImageReader.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

namespace scrivlet::PasteHandling {

namespace {

// A document that loads nothing the HTML names: a pasted page's pictures and
// backgrounds may point at any file (a device, a pipe) or address.
class InertDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Tables nested deeper than this inside a cell give no more text.
constexpr int maxNestedTables = 16;

// The text of the blocks from `it` on, nested tables included, one space between
// blocks; pictures drop out and line breaks become spaces.
void appendBlockTexts(QTextFrame::iterator it, QString& out, int depth = 0) {
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (depth < maxNestedTables)
                appendBlockTexts(frame->begin(), out, depth + 1);
            continue;
        }
        QString text = it.currentBlock().text();
        text.remove(QChar::ObjectReplacementCharacter);
        for (QChar& c : text) {
            if (c == QChar::LineSeparator || c == QChar::Nbsp || c == u'\n' || c == u'\t')
                c = u' ';
        }
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        if (!out.isEmpty())
            out += u' ';
        out += text;
    }
}

QString cellText(const QTextTableCell& cell) {
    QString text;
    appendBlockTexts(cell.begin(), text);
    text.replace(u'|', QLatin1String("\\|"));
    return text;
}

// The tables of `frame` and of the frames in it, tables inside cells left out.
void collectTables(QTextFrame* frame, QList<QTextTable*>& tables) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables.append(table);
        else
            collectTables(child, tables);
    }
}

// Only a real plain-text flavour: Qt also answers the addresses of copied files
// as text, and those must leave the way to the files' contents open.
std::optional<QString> plainText(const QMimeData& data) {
    if (!data.hasFormat(QStringLiteral("text/plain")))
        return std::nullopt;
    return data.text();
}

bool holdsTable(const QString& html) { return html.contains(QLatin1String("<table"), Qt::CaseInsensitive); }

// Clipboard text from other programs may end lines with CR LF or CR; the
// cleaning counts line feeds.
QString withLineFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

std::optional<QString> readText(const QString& path) {
    const QFileInfo info(path);
    // A FIFO or device named "x.txt" would block or never end.
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless: a sequence cut off at the end is an error, not a wait for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    QStringDecoder other(marked.value_or(QStringConverter::Latin1));
    return QString(other(bytes));
}

const QStringList& textFileExtensions() {
    static const QStringList extensions{QStringLiteral("md"),    QStringLiteral("markdown"), QStringLiteral("mdown"),
                                        QStringLiteral("mkd"),   QStringLiteral("txt"),      QStringLiteral("text")};
    return extensions;
}

}  // namespace

QString onOwnLines(const QString& text, TextRange range, QStringView current) {
    const qsizetype length = current.size();
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::min(length, location + std::max<qsizetype>(range.length, 0));
    QString out = text;
    if (location != 0 && current[location - 1] != u'\n')
        out.prepend(u'\n');
    if (end != length && current[end] != u'\n')
        out.append(u'\n');
    return out;
}

QString cleanedPastedText(const QString& text) {
    QString out = text;
    const QRegularExpression bullets(QStringLiteral("^([ \\t]*)[\u2022\u2023\u25E6\u00B7][ \\t]+"),
                                     QRegularExpression::MultilineOption);
    if (bullets.isValid())
        out.replace(bullets, QStringLiteral("\\1- "));
    const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
    if (blankRuns.isValid())
        out.replace(blankRuns, QStringLiteral("\n\n"));
    return out.trimmed();
}

std::optional<QString> pipeTable(const QString& html) {
    if (!holdsTable(html))
        return std::nullopt;
    // A real HTML parser, so entities, nesting and unclosed cells read as a
    // browser reads them.
    InertDocument document;
    document.setHtml(html);
    QList<QTextTable*> tables;
    collectTables(document.rootFrame(), tables);
    QList<QStringList> rows;
    qsizetype columns = 0;
    for (QTextTable* table : tables) {
        QList<QStringList> tableRows;
        bool anyText = false;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // A cell spanning several columns or rows gives its text once.
                cells.append(cell.row() == r && cell.column() == c ? cellText(cell) : QString());
                anyText = anyText || !cells.last().isEmpty();
            }
            if (!cells.isEmpty())
                tableRows.append(cells);
        }
        // An empty table (no cell, or no cell with text) pastes as the plain text.
        if (!anyText)
            continue;
        for (const QStringList& cells : tableRows)
            columns = std::max(columns, cells.size());
        rows += tableRows;
    }
    if (rows.isEmpty())
        return std::nullopt;
    const auto line = [columns](QStringList cells) {
        while (cells.size() < columns)
            cells.append(QString());
        return QStringLiteral("| ") + cells.join(QLatin1String(" | ")) + QStringLiteral(" |");
    };
    QStringList lines{line(rows.front())};
    QStringList dashes;
    for (qsizetype i = 0; i < columns; ++i)
        dashes.append(QStringLiteral("---"));
    lines.append(u'|' + dashes.join(u'|') + u'|');
    for (qsizetype i = 1; i < rows.size(); ++i)
        lines.append(line(rows[i]));
    return lines.join(u'\n');
}

std::optional<QString> textFileContents(const QMimeData& data) {
    if (!data.hasUrls())
        return std::nullopt;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!textFileExtensions().contains(QFileInfo(path).suffix().toLower()))
            continue;
        if (std::optional<QString> text = readText(path))
            return text;
    }
    return std::nullopt;
}

bool canPasteBeyondText(const QMimeData& data, bool hasImageHook) {
    if (data.hasHtml() && holdsTable(data.html()) && pipeTable(data.html()))
        return true;
    if (hasImageHook && PasteboardImageReader::canPasteImage(data))
        return true;
    return textFileContents(data).has_value();
}

void paste(NativeTextView& view, const QMimeData& data, const PasteImageHandler& onPasteImage) {
    if (view.isReadOnly())
        return;
    const TextRange selection = view.selectedRange();
    if (onPasteImage) {
        if (const std::optional<QString> markdown = onPasteImage(data); markdown && !markdown->isEmpty()) {
            view.replaceText(selection, onOwnLines(*markdown, selection, view.string()),
                             NativeTextView::tr("Paste Image"));
            return;
        }
    }
    const std::optional<QString> plain = plainText(data);
    // Text with tabs or pipes is already tabular (a spreadsheet's copy); its HTML
    // would only lose what the person sees.
    const bool plainIsTabular = plain && (plain->contains(u'|') || plain->contains(u'\t'));
    if (!plainIsTabular && data.hasHtml()) {
        if (const std::optional<QString> table = pipeTable(data.html())) {
            view.applyUserEdit(selection, *table);
            return;
        }
    }
    std::optional<QString> cleaned;
    if (plain) {
        if (QString text = cleanedPastedText(withLineFeeds(*plain)); !text.isEmpty())
            cleaned = std::move(text);
    }
    if (!cleaned) {
        if (const std::optional<QString> file = textFileContents(data)) {
            if (QString text = cleanedPastedText(withLineFeeds(*file)); !text.isEmpty())
                cleaned = std::move(text);
        }
    }
    if (cleaned) {
        view.applyUserEdit(selection,
                           MarkdownFormatting::prefixPastedLines(*cleaned, selection.location, view.string()));
        return;
    }
    // The text view's own plain paste (copied files' addresses included).
    if (data.hasText() && !data.text().isEmpty())
        view.applyUserEdit(selection, data.text());
}

}  // namespace scrivlet::PasteHandling
