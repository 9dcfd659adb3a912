#include "ScrivletCore/Views/PasteHandling.h"

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/PasteboardImageReader.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace scrivlet::PasteHandling {

namespace {

const QRegularExpression& rowPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("<tr\\b[^>]*>(.*?)</tr>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression& cellPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("<t[hd]\\b[^>]*>(.*?)</t[hd]>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression& tagPattern() {
    static const QRegularExpression pattern(QStringLiteral("<[^>]+>"));
    return pattern;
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

QString decodeHTMLEntities(QString text) {
    // "&amp;" last, so "&amp;lt;" stays "&lt;": each entity is decoded exactly once.
    static const std::pair<QLatin1String, QLatin1String> entities[] = {
        {QLatin1String("&lt;"), QLatin1String("<")},    {QLatin1String("&gt;"), QLatin1String(">")},
        {QLatin1String("&quot;"), QLatin1String("\"")}, {QLatin1String("&#39;"), QLatin1String("'")},
        {QLatin1String("&apos;"), QLatin1String("'")},  {QLatin1String("&nbsp;"), QLatin1String(" ")},
        {QLatin1String("&amp;"), QLatin1String("&")},
    };
    for (const auto& [entity, character] : entities)
        text.replace(entity, character);
    return text;
}

std::optional<QString> pipeTable(const QString& html) {
    if (!holdsTable(html))
        return std::nullopt;
    QList<QStringList> rows;
    qsizetype columns = 0;
    QRegularExpressionMatchIterator rowMatches = rowPattern().globalMatch(html);
    while (rowMatches.hasNext()) {
        const QString inner = rowMatches.next().captured(1);
        QStringList cells;
        QRegularExpressionMatchIterator cellMatches = cellPattern().globalMatch(inner);
        while (cellMatches.hasNext()) {
            QString cell = cellMatches.next().captured(1);
            // Tags go before entities are decoded, so "&lt;b&gt;" stays text.
            cell.remove(tagPattern());
            cell = decodeHTMLEntities(cell);
            cell.replace(u'|', QLatin1String("\\|"));
            cell.replace(u'\n', u' ');
            cells.append(cell.trimmed());
        }
        if (cells.isEmpty())
            continue;
        columns = std::max(columns, cells.size());
        rows.append(cells);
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
