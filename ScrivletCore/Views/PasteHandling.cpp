#include "ScrivletCore/Views/PasteHandling.h"

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/PasteboardImageReader.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

namespace scrivlet::PasteHandling {

namespace {

// Clipboard HTML past this many UTF-8 bytes is not read (the plain flavour is
// pasted instead): a tree of small elements costs some twenty times its text.
constexpr qsizetype maxHTMLBytes = 8 * 1024 * 1024;

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using HTMLDocument = std::unique_ptr<xmlDoc, DocumentFree>;

// The HTML as a browser reads it: entities decoded, unclosed elements closed,
// whatever the text says of its character set. Nothing it names is loaded, and
// the parser itself stops nesting at 256 levels.
HTMLDocument parsedHTML(const QString& html) {
    if (html.size() > maxHTMLBytes)
        return {};
    const QByteArray bytes = html.toUtf8();
    if (bytes.size() > maxHTMLBytes)
        return {};
    static const bool initialised = (xmlInitParser(), true);
    Q_UNUSED(initialised);
    return HTMLDocument(htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                           HTML_PARSE_RECOVER));
}

bool named(const xmlNode* node, const char* name) {
    return xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

bool namedAny(const xmlNode* node, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [node](const char* name) { return named(node, name); });
}

// Elements whose text a page never shows.
bool hidesText(const xmlNode* element) {
    return namedAny(element, {"script", "style", "template", "head", "title"});
}

// Elements a browser shows apart from the text around them: their words must
// not run into their neighbours' in a cell.
bool separatesText(const xmlNode* element) {
    return namedAny(element, {"address", "article", "aside", "blockquote", "br", "caption", "dd", "div", "dl",
                              "dt", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6",
                              "header", "hr", "li", "nav", "ol", "p", "pre", "section", "table", "tbody",
                              "td", "tfoot", "th", "thead", "tr", "ul"});
}

// The rows of a document's tables, each a list of cell texts. A table inside a
// cell gives its text to that cell.
class TableRows {
public:
    // Walks the tree in document order with the parent links, so no depth of
    // nesting costs stack.
    explicit TableRows(xmlNode* root) {
        xmlNode* node = root;
        while (node) {
            if (enter(node) && node->children) {
                node = node->children;
                continue;
            }
            for (;;) {
                leave(node);
                if (node == root) {
                    node = nullptr;
                    break;
                }
                if (node->next) {
                    node = node->next;
                    break;
                }
                node = node->parent;
            }
        }
    }

    const QList<QStringList>& rows() const { return rows_; }

private:
    // Whether the walk goes into the node's children.
    bool enter(const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (openCells_ > 0)
                cell_ += QString::fromUtf8(reinterpret_cast<const char*>(node->content));
            return false;
        }
        if (node->type != XML_ELEMENT_NODE || hidesText(node))
            return false;
        if (openCells_ == 0 && named(node, "tr")) {
            ++openRows_;
        } else if (openRows_ > 0 && namedAny(node, {"td", "th"})) {
            ++openCells_;
        }
        if (openCells_ > 0 && separatesText(node))
            cell_ += u' ';
        return true;
    }

    void leave(const xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE || hidesText(node))
            return;
        if (openCells_ > 0 && separatesText(node))
            cell_ += u' ';
        if (openCells_ > 0 && namedAny(node, {"td", "th"})) {
            if (--openCells_ == 0) {
                // Line feeds would end the table's row; a "|" would end the cell.
                row_.append(cell_.simplified().replace(u'|', QLatin1String("\\|")));
                cell_.clear();
            }
        } else if (openCells_ == 0 && openRows_ > 0 && named(node, "tr")) {
            if (--openRows_ == 0 && !row_.isEmpty())
                rows_.append(std::exchange(row_, {}));
        }
    }

    QList<QStringList> rows_;
    QStringList row_;
    QString cell_;
    int openRows_ = 0;   // "tr" elements open outside any cell
    int openCells_ = 0;  // "td" and "th" elements open since the cell began
};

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
    const HTMLDocument document = parsedHTML(html);
    if (!document)
        return std::nullopt;
    const TableRows found(xmlDocGetRootElement(document.get()));
    const QList<QStringList>& rows = found.rows();
    qsizetype columns = 0;
    for (const QStringList& cells : rows)
        columns = std::max(columns, cells.size());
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
