#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QUrl>

#include <optional>

class QTextDocument;

namespace orvel {

// The chat's compact Markdown: paragraphs, headings at body size, list items at
// one indent, code blocks and dimmed quotes, with emphasis, strong text, code
// spans and links. The text is parsed by md4c (raw HTML off) into runs whose
// formats come from the parse alone: model-written text never becomes markup.
// Needs a QGuiApplication (fonts). Main thread.
namespace ChatMarkdown {

struct Style {
    QColor foreground;
    QColor accent;
    QColor codeFill;
    int size = 15;  // body font size in pixels
};

struct Run {
    QString text;
    QTextCharFormat format;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Block {
    enum class Kind { Paragraph, Heading, ListItem, CodeBlock, Quote };
    Kind kind = Kind::Paragraph;
    int level = 0;        // heading level
    bool ordered = false; // list item of an ordered list
    qint64 ordinal = 0;   // list item number
    QList<Run> runs;

    QString text() const;
    friend bool operator==(const Block&, const Block&) = default;
};

// Parses and styles the whole text; never fails: a text that yields no block
// comes back as one plain paragraph of the unparsed text.
QList<Block> parseBlocks(const QString& text, const Style& style);

// The blocks of one piece of a text cut where no block spans the cut (see
// IncrementalMarkdown), without the fallback: a piece may hold no block.
// Nullopt when the parser gives up. `at` is where the piece starts in the
// whole text, in bytes of its UTF-8. md4c decides whether a line after two
// blank lines still belongs to a list item by reading the record of the line
// before them as a block's, whose kind is then one of that line's offsets
// modulo 256; so the piece is read at the same offset modulo 256 (behind a
// blank line, which makes no block) and parses as it does in the whole text.
std::optional<QList<Block>> parsePiece(const QString& text, const Style& style, qsizetype at = 0);
// The fallback of parseBlocks: the whole text as one plain paragraph.
Block plainBlock(const QString& text, const Style& style);

// Writes the block's runs into an empty document with a text cursor, with the
// line spacing of the chat's text blocks (none for code blocks).
void fillDocument(QTextDocument& document, const Block& block, const Style& style);

// The URL a link may open: only http, https and mailto links with something
// after the scheme; anything else (javascript:, file:, data:, relative) is refused.
std::optional<QUrl> openableLink(const QString& href);

// Whether a link's text reads as an address (a URL, a host and path, an email
// address) other than the one the link opens: the text is then no guide to
// where a click goes, and the click asks first. A text that names no address
// ("the guide", "v1.2") reads as none.
bool textReadsAsAnotherAddress(const QString& text, const QUrl& target);

// The body font at a size, and the monospaced one.
QFont bodyFont(int pixelSize);
QFont monospaceFont(int pixelSize);

}  // namespace ChatMarkdown
}  // namespace orvel
