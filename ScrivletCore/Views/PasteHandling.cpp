#include "ScrivletCore/Views/PasteHandling.h"

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Platform/NamedFile.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/PasteboardImageReader.h"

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

// Elements a browser sets apart from the text around them by a blank line.
bool separatesParagraphs(const xmlNode* element) {
    return namedAny(element, {"address", "article", "aside", "blockquote", "dl", "figure", "footer", "h1", "h2",
                              "h3", "h4", "h5", "h6", "header", "hr", "nav", "ol", "p", "pre", "section", "ul"});
}

// Characters that would make a cell's text read as something else: inline
// Markdown (emphasis, code, links, math, strike-through, escapes) or HTML in
// other readers. A backslash before each keeps it the character it is.
bool needsEscape(QChar c) {
    switch (c.unicode()) {
    case u'\\': case u'`': case u'*': case u'_': case u'[': case u']': case u'<': case u'$': case u'~': return true;
    default: return false;
    }
}

// A cell's words as the cell's Markdown: read back, it shows the same text.
QString cellMarkdown(const QString& words) {
    QString out;
    out.reserve(words.size() + words.size() / 8);
    for (const QChar c : words) {
        // The table splits its cells at "|" before the cell's own Markdown is read.
        if (c == u'|' || needsEscape(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// The text outside tables as a browser lays it out: runs of white space one
// space, blocks on lines of their own, paragraphs a blank line apart, and
// preformatted text as it is.
class TextLayout {
public:
    void add(QStringView text, bool preformatted) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (preformatted && (c == u'\n' || c == u'\r')) {
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
                lineBreak();
                continue;
            }
            // A no-break space does not run into its neighbours.
            if (!preformatted && (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f')) {
                pendingSpace_ = !text_.isEmpty() && !text_.endsWith(u'\n');
                continue;
            }
            flush(preformatted);
            text_ += c == QChar(0x00A0) ? QChar(u' ') : c;
        }
    }
    void lineBreak() {
        flush(true);
        text_ += u'\n';
    }
    // Ends the line (`paragraph`: and leaves a blank line) before the next text.
    void blockBreak(bool paragraph) {
        pendingBreak_ = std::max(pendingBreak_, paragraph ? 2 : 1);
        pendingSpace_ = false;
    }
    // The text so far, its bullet glyphs as pasted text's, its runs of blank
    // lines one and its ends trimmed, but with the indentation of its first
    // line (preformatted text's) kept; empty when there is none. The layout
    // made those line feeds and spaces itself (from blocks, breaks and the
    // white space between elements, which a browser does not show): they are
    // no lines of the copied text.
    QString take() {
        qsizetype start = 0;
        while (start < text_.size() && text_[start] == u'\n')
            ++start;
        qsizetype indent = start;
        while (indent < text_.size() && (text_[indent] == u' ' || text_[indent] == u'\t'))
            ++indent;
        QString text = cleanedPastedText(text_.sliced(start));
        static const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
        text.replace(blankRuns, QStringLiteral("\n\n"));
        text = text.trimmed();
        if (!text.isEmpty())
            text.prepend(QStringView(text_).sliced(start, indent - start));
        text_.clear();
        pendingBreak_ = 0;
        pendingSpace_ = false;
        return text;
    }

private:
    void flush(bool preformatted) {
        if (pendingBreak_ > 0 && !text_.isEmpty())
            text_ += pendingBreak_ == 2 ? QStringLiteral("\n\n") : QStringLiteral("\n");
        else if (pendingSpace_ && !preformatted)
            text_ += u' ';
        pendingBreak_ = 0;
        pendingSpace_ = false;
    }

    QString text_;
    int pendingBreak_ = 0;  // 1: a line break, 2: a blank line
    bool pendingSpace_ = false;
};

// A document's tables, as pipe tables, and the text around them, in document
// order. A table inside a cell gives its text to that cell.
class PieceReader {
public:
    // Walks the tree in document order with the parent links, so no depth of
    // nesting costs stack.
    explicit PieceReader(xmlNode* root) {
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
        endTable();
        endText();
    }

    QList<HTMLPiece>& pieces() { return pieces_; }

private:
    bool outsideTables() const { return openCells_ == 0 && openRows_ == 0 && openTables_ == 0; }

    // Whether the walk goes into the node's children.
    bool enter(const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(node->content));
            if (openCells_ > 0) {
                cell_ += text;
            } else if (outsideTables()) {
                // Rows outside any table end where words do.
                if (!text.trimmed().isEmpty())
                    endTable();
                text_.add(text, openPreformatted_ > 0);
            }
            return false;
        }
        if (node->type != XML_ELEMENT_NODE || hidesText(node))
            return false;
        if (outsideTables())
            outsideTablesElement(node, true);
        if (openCells_ == 0 && named(node, "table")) {
            if (openTables_++ == 0 && openRows_ == 0)
                endText();
        } else if (openCells_ == 0 && named(node, "tr")) {
            if (openRows_++ == 0 && openTables_ == 0)
                endText();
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
                // Line feeds would end the table's row.
                row_.append(cellMarkdown(cell_.simplified()));
                cell_.clear();
            }
        } else if (openCells_ == 0 && openRows_ > 0 && named(node, "tr")) {
            if (--openRows_ == 0 && !row_.isEmpty())
                rows_.append(std::exchange(row_, {}));
        } else if (openCells_ == 0 && openRows_ == 0 && openTables_ > 0 && named(node, "table")) {
            if (--openTables_ == 0)
                endTable();
        }
        if (outsideTables())
            outsideTablesElement(node, false);
    }

    // Line breaks around the blocks of the text outside tables.
    void outsideTablesElement(const xmlNode* element, bool entering) {
        if (named(element, "pre"))
            openPreformatted_ += entering ? 1 : -1;
        if (named(element, "br")) {
            if (entering)
                text_.lineBreak();
        } else if (separatesParagraphs(element) || named(element, "table")) {
            text_.blockBreak(true);
        } else if (separatesText(element)) {
            text_.blockBreak(false);
        }
    }

    void endText() {
        if (QString text = text_.take(); !text.isEmpty())
            pieces_.append({HTMLPiece::Kind::text, std::move(text)});
    }

    // The rows so far as a pipe table: the header, the alignment row, the body
    // rows, each filled up to the widest row.
    void endTable() {
        if (rows_.isEmpty())
            return;
        qsizetype columns = 0;
        for (const QStringList& cells : rows_)
            columns = std::max(columns, cells.size());
        const auto line = [columns](QStringList cells) {
            while (cells.size() < columns)
                cells.append(QString());
            return QStringLiteral("| ") + cells.join(QLatin1String(" | ")) + QStringLiteral(" |");
        };
        QStringList lines{line(rows_.front())};
        lines.append(u'|' + QStringList(columns, QStringLiteral("---")).join(u'|') + u'|');
        for (qsizetype i = 1; i < rows_.size(); ++i)
            lines.append(line(rows_[i]));
        rows_.clear();
        pieces_.append({HTMLPiece::Kind::table, lines.join(u'\n')});
    }

    QList<HTMLPiece> pieces_;
    TextLayout text_;
    QList<QStringList> rows_;
    QStringList row_;
    QString cell_;
    int openTables_ = 0;        // "table" elements open outside any cell
    int openRows_ = 0;          // "tr" elements open outside any cell
    int openCells_ = 0;         // "td" and "th" elements open since the cell began
    int openPreformatted_ = 0;  // "pre" elements open outside tables
};

// Only a real plain-text flavour: Qt also answers the addresses of copied files
// as text, and those must leave the way to the files' contents open.
std::optional<QString> plainText(const QMimeData& data) {
    if (!data.hasFormat(QStringLiteral("text/plain")))
        return std::nullopt;
    return data.text();
}

bool holdsTable(const QString& html) { return html.contains(QLatin1String("<table"), Qt::CaseInsensitive); }

bool holdsTablePiece(const QList<HTMLPiece>& pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [](const HTMLPiece& piece) { return piece.kind == HTMLPiece::Kind::table; });
}

// Clipboard text from other programs may end lines with CR LF or CR; the
// cleaning counts line feeds.
QString withLineFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// A copied file pasted past this many bytes is not read: its address is
// pasted instead, as for any other file.
constexpr qint64 maxPastedFileBytes = 8 * 1024 * 1024;

std::optional<QString> readText(const QString& path) {
    // A FIFO or device named "x.txt" would block or never end: never opened.
    const NamedFileRead read = readNamedFile(path, maxPastedFileBytes);
    if (read.status != NamedFileRead::Status::read)
        return std::nullopt;
    const QByteArray& bytes = read.bytes;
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

QString onOwnParagraphs(const QString& text, TextRange range, QStringView current) {
    const qsizetype length = current.size();
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::min(length, location + std::max<qsizetype>(range.length, 0));
    QString out = text;
    if (location > 0)
        out.prepend(current[location - 1] != u'\n' ? QStringLiteral("\n\n")
                    : location > 1 && current[location - 2] != u'\n' ? QStringLiteral("\n")
                                                                      : QString());
    if (end < length)
        out.append(current[end] != u'\n' ? QStringLiteral("\n\n")
                   : end + 1 < length && current[end + 1] != u'\n' ? QStringLiteral("\n")
                                                                     : QString());
    return out;
}

QString cleanedPastedText(const QString& text) {
    // Plain text is what the person copied: a whole line's line feed, a table
    // row's, the indentation of code and of nested items and the blank lines
    // of a code block all go in as they came. Only the bullet glyphs of a
    // list copied from a word processor become the list marker they stand for.
    QString out = text;
    static const QRegularExpression bullets(QStringLiteral("^([ \\t]*)[\u2022\u2023\u25E6\u00B7][ \\t]+"),
                                            QRegularExpression::MultilineOption);
    out.replace(bullets, QStringLiteral("\\1- "));
    return out;
}

QList<HTMLPiece> htmlPieces(const QString& html) {
    const HTMLDocument document = parsedHTML(html);
    if (!document)
        return {};
    PieceReader reader(xmlDocGetRootElement(document.get()));
    return std::move(reader.pieces());
}

QString markdown(const QList<HTMLPiece>& pieces) {
    QStringList texts;
    texts.reserve(pieces.size());
    for (const HTMLPiece& piece : pieces)
        texts.append(piece.markdown);
    return texts.join(QLatin1String("\n\n"));
}

namespace {

// The copied Markdown and text files on `data`, in order.
QStringList copiedTextFiles(const QMimeData& data) {
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (textFileExtensions().contains(QFileInfo(path).suffix().toLower()))
            paths.append(path);
    }
    return paths;
}

}  // namespace

std::optional<QString> textFileContents(const QMimeData& data) {
    for (const QString& path : copiedTextFiles(data)) {
        if (std::optional<QString> text = readText(path))
            return text;
    }
    return std::nullopt;
}

bool canPasteBeyondText(const QMimeData& data, bool hasImageHook) {
    if (data.hasHtml()) {
        const QString html = data.html();
        const bool alone = !plainText(data);
        if (alone || holdsTable(html)) {
            const QList<HTMLPiece> pieces = htmlPieces(html);
            if (holdsTablePiece(pieces) || (alone && !pieces.isEmpty()))
                return true;
        }
    }
    if (hasImageHook && PasteboardImageReader::canPasteImage(data))
        return true;
    // Every readable file gives text (any bytes decode), so none is read here:
    // the Edit menu asks at every look.
    const QStringList files = copiedTextFiles(data);
    return std::any_of(files.begin(), files.end(),
                       [](const QString& path) { return namesReadableFile(path, maxPastedFileBytes); });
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
    if (!plainIsTabular && data.hasHtml() && holdsTable(data.html())) {
        // The tables with the text around them, all that was copied; text beside
        // a table on its lines would read as one of its rows.
        if (const QList<HTMLPiece> pieces = htmlPieces(data.html()); holdsTablePiece(pieces)) {
            view.applyUserEdit(selection, onOwnParagraphs(markdown(pieces), selection, view.string()));
            return;
        }
    }
    // Text of nothing but white space leaves the way to a copied file open.
    const auto holdsWords = [](const QString& text) { return !text.trimmed().isEmpty(); };
    std::optional<QString> cleaned;
    if (plain) {
        if (QString text = cleanedPastedText(withLineFeeds(*plain)); holdsWords(text))
            cleaned = std::move(text);
    } else if (data.hasHtml()) {
        // HTML alone (a program that offers no plain flavour): its text.
        if (QString text = markdown(htmlPieces(data.html())); !text.isEmpty())
            cleaned = std::move(text);
    }
    if (!cleaned) {
        if (const std::optional<QString> file = textFileContents(data)) {
            if (QString text = cleanedPastedText(withLineFeeds(*file)); holdsWords(text))
                cleaned = std::move(text);
        }
    }
    if (cleaned) {
        if (const std::optional<MarkdownFormattingEdit> item =
                MarkdownFormatting::pasteOntoEmptyItem(*cleaned, selection, view.string())) {
            view.applyUserEdit(item->range, item->replacement);
            return;
        }
        const QString prefixed = MarkdownFormatting::prefixPastedLines(*cleaned, selection.location, view.string());
        if (!view.applyUserEdit(selection, *cleaned) || prefixed == *cleaned)
            return;
        // The quote's prefix on the pasted lines is a step of its own, like a
        // typing rule's: an undo right after it gives back the paste as copied.
        const TextRange pasted{selection.location, cleaned->size()};
        if (QStringView(view.string()).mid(pasted.location, pasted.length) != *cleaned)
            return;
        view.performProgrammaticEdit(pasted, prefixed);
        view.setSelectedRange({pasted.location + prefixed.size(), 0});
        return;
    }
    // The text view's own plain paste (copied files' addresses included).
    if (data.hasText() && !data.text().isEmpty())
        view.applyUserEdit(selection, data.text());
}

}  // namespace scrivlet::PasteHandling
