/*
 * Turns Markdown into a flat list of styled blocks, writes a block into a QTextDocument, and
 * judges links. Parsing has two stages: md4c's callbacks track the open blocks and spans in a
 * Collector and record each text with its look and the key of its block; parsePiece then joins
 * neighbouring runs of equal key into one Block, with formats from a FormatCache. parseBlocks
 * falls back to plain text when that gives nothing. Links are judged apart from parsing:
 * openableLink limits the schemes, and textReadsAsAnotherAddress compares what a link shows with
 * where it leads.
 */
#include "OrvelBramil/ChatInterface/ChatMarkdown.h"

#include "OrvelBramil/ChatInterface/HtmlEntities.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <md4c.h>

#include <algorithm>
#include <vector>

namespace orvel::ChatMarkdown {

namespace {

// Single bits, so one run can carry several; FormatCache uses the same three bits in its key.
enum InlineFlag { Emphasized = 1, Strong = 2, Code = 4 };

enum class ElementKind { Paragraph, Header, ListItem, OrderedList, UnorderedList, CodeBlock, Quote, Other };

// One open block of the parse. The identity is a running number that tells two blocks of the same
// kind apart.
struct Element {
    ElementKind kind = ElementKind::Other;
    int identity = 0;
    int level = 0;       // header
    qint64 ordinal = 0;  // list item
    qint64 nextOrdinal = 1;  // list: ordinal of its next item
};

// Says which output block a run goes to. Runs are joined only while the whole key stays equal, and
// the identity keeps two paragraphs in a row from becoming one.
struct Key {
    enum class Kind { Paragraph, Heading, ListItem, CodeBlock, Quote } kind = Kind::Paragraph;
    int level = 0;
    bool ordered = false;
    qint64 ordinal = 0;
    int identity = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

struct RawRun {
    QString text;
    int flags = 0;
    QString link;
    bool hasLink = false;
    Key key;
};

// Declared ahead because Collector::addText calls it.
Key keyOf(const std::vector<Element>& stack);

// Decodes one entity as md4c reports it ("&amp;", "&#39;", "&#x1F600;"); an
// entity we do not know stays as written.
QString decodeEntity(const QString& entity) {
    if (entity.startsWith(QLatin1String("&#"))) {
        const bool hex = entity.size() > 2 && (entity.at(2) == u'x' || entity.at(2) == u'X');
        bool ok = false;
        const QString digits = entity.mid(hex ? 3 : 2).chopped(1);
        const uint code = digits.toUInt(&ok, hex ? 16 : 10);
        // Zero, values past the end of Unicode and the surrogates D800 to DFFF are no characters,
        // so they become the replacement character, as do digits that do not parse.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        // Converted from UCS-4 because a code above FFFF needs two QChars: "&#x1F600;" gives a
        // surrogate pair.
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // "&name;": every named reference of HTML; an unknown name stays as written.
    if (entity.size() > 2 && entity.startsWith(u'&') && entity.endsWith(u';')) {
        if (auto text = htmlNamedCharacter(QStringView(entity).sliced(1, entity.size() - 2)))
            return *text;
    }
    return entity;
}

QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString result;
    if (attribute.size == 0)
        return result;
    // Piece i runs from offset i to offset i + 1, and the last offset equals the size, which ends
    // the loop. For "a?x=1&amp;y" the offsets are 0, 5, 10 and 11, and only the middle piece is
    // decoded.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET from = attribute.substr_offsets[i];
        const MD_OFFSET to = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + from, qsizetype(to - from));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY: result += decodeEntity(piece); break;
        case MD_TEXT_NULLCHAR: result += QChar(0xFFFD); break;
        default: result += piece; break;
        }
    }
    return result;
}

// The state of one parse, handed to the callbacks as md4c's user pointer. Spans are counted rather
// than flagged, so that leaving an inner emphasis does not end the one around it.
struct Collector {
    std::vector<Element> stack;  // outermost first
    std::vector<RawRun> runs;
    std::vector<QString> links;  // hrefs of the open link spans
    int emphasis = 0;
    int strong = 0;
    int code = 0;
    int counter = 0;

    void enterBlock(MD_BLOCKTYPE type, void* detail) {
        Element e;
        e.identity = ++counter;
        switch (type) {
        case MD_BLOCK_P: e.kind = ElementKind::Paragraph; break;
        case MD_BLOCK_H:
            e.kind = ElementKind::Header;
            e.level = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_QUOTE: e.kind = ElementKind::Quote; break;
        case MD_BLOCK_CODE: e.kind = ElementKind::CodeBlock; break;
        case MD_BLOCK_UL: e.kind = ElementKind::UnorderedList; break;
        case MD_BLOCK_OL:
            e.kind = ElementKind::OrderedList;
            e.nextOrdinal = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            break;
        case MD_BLOCK_LI:
            e.kind = ElementKind::ListItem;
            // A list item opens directly inside its list, so the top of the stack is that list,
            // and its counter moves on here. A list starting at 3 gives its items 3 and 4; a
            // bullet list counts from 1 in the same way.
            if (!stack.empty())
                e.ordinal = stack.back().nextOrdinal++;
            break;
        default: e.kind = ElementKind::Other; break;
        }
        stack.push_back(e);
    }

    void leaveBlock() {
        if (!stack.empty())
            stack.pop_back();
    }

    void addText(const QString& text) {
        if (text.isEmpty())
            return;
        RawRun run;
        run.text = text;
        run.flags = (emphasis > 0 ? Emphasized : 0) | (strong > 0 ? Strong : 0) | (code > 0 ? Code : 0);
        if (!links.empty()) {
            run.hasLink = true;
            run.link = links.back();
        }
        // The key is taken now, while the block is still open; by the second stage the stack has
        // been emptied.
        run.key = keyOf(stack);
        runs.push_back(std::move(run));
    }
};

int onEnterBlock(MD_BLOCKTYPE type, void* detail, void* user) {
    // Returning 0 tells md4c to go on; any other value would stop the parse and make md_parse
    // report a failure.
    static_cast<Collector*>(user)->enterBlock(type, detail);
    return 0;
}

int onLeaveBlock(MD_BLOCKTYPE, void*, void* user) {
    static_cast<Collector*>(user)->leaveBlock();
    return 0;
}

int onEnterSpan(MD_SPANTYPE type, void* detail, void* user) {
    auto* c = static_cast<Collector*>(user);
    switch (type) {
    case MD_SPAN_EM: ++c->emphasis; break;
    case MD_SPAN_STRONG: ++c->strong; break;
    case MD_SPAN_CODE: ++c->code; break;
    // The address is decoded from its pieces first, so an "&amp;" in it reaches the link as a
    // plain ampersand.
    case MD_SPAN_A: c->links.push_back(attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)); break;
    default: break;
    }
    return 0;
}

int onLeaveSpan(MD_SPANTYPE type, void*, void* user) {
    auto* c = static_cast<Collector*>(user);
    switch (type) {
    case MD_SPAN_EM: --c->emphasis; break;
    case MD_SPAN_STRONG: --c->strong; break;
    case MD_SPAN_CODE: --c->code; break;
    case MD_SPAN_A:
        if (!c->links.empty())
            c->links.pop_back();
        break;
    default: break;
    }
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    auto* c = static_cast<Collector*>(user);
    const QString piece = QString::fromUtf8(text, qsizetype(size));
    switch (type) {
    case MD_TEXT_NULLCHAR: c->addText(QString(QChar(0xFFFD))); break;
    // A hard break becomes a line separator, which breaks the line without starting a new text
    // block in the document; a soft break is only a space.
    case MD_TEXT_BR: c->addText(QString(QChar::LineSeparator)); break;
    case MD_TEXT_SOFTBR: c->addText(QStringLiteral(" ")); break;
    case MD_TEXT_ENTITY: c->addText(decodeEntity(piece)); break;
    default: c->addText(piece); break;
    }
    return 0;
}

// The block a run belongs to, from the open elements (outermost first): for each
// kind the outermost element decides, and a heading beats a list item, which
// beats a code block, a quote and a paragraph in that order.
Key keyOf(const std::vector<Element>& stack) {
    if (stack.empty())
        return Key{};
    std::optional<Element> header, item, codeBlock, paragraph, quote;
    std::optional<bool> ordered;
    // Walks from the innermost element outwards and overwrites as it goes, so the outermost of
    // each kind remains. For an ordered list nested in a bullet item, the text gets the bullet
    // item's identity and ordinal, with ordered false.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Element& e = *it;
        switch (e.kind) {
        case ElementKind::Header: header = e; break;
        case ElementKind::ListItem: item = e; break;
        case ElementKind::CodeBlock: codeBlock = e; break;
        case ElementKind::Paragraph: paragraph = e; break;
        case ElementKind::OrderedList: ordered = true; break;
        case ElementKind::UnorderedList: ordered = false; break;
        case ElementKind::Quote: quote = e; break;
        case ElementKind::Other: break;
        }
    }
    Key key;
    if (header) {
        key.kind = Key::Kind::Heading;
        key.level = header->level;
        key.identity = header->identity;
    } else if (item) {
        key.kind = Key::Kind::ListItem;
        key.ordered = ordered.value_or(false);
        key.ordinal = item->ordinal;
        key.identity = item->identity;
    } else if (codeBlock) {
        key.kind = Key::Kind::CodeBlock;
        key.identity = codeBlock->identity;
    } else if (quote) {
        key.kind = Key::Kind::Quote;
        key.identity = quote->identity;
    } else {
        key.kind = Key::Kind::Paragraph;
        // Text may lie in no paragraph, as in a table cell, whose elements are all Other; the
        // innermost open element then gives the identity, so each cell becomes a block of its own.
        key.identity = paragraph ? paragraph->identity : stack.back().identity;
    }
    return key;
}

// The formats of one parse, built once per combination of flags: a long reply
// has thousands of runs but only a handful of distinct looks.
class FormatCache {
public:
    explicit FormatCache(const Style& style) : style_(style) {}

    QTextCharFormat format(const RawRun& run, bool heading) {
        // The three flag bits, then 8 for a heading and 16 for a link: a strong link in a heading
        // is 2 + 8 + 16 = 26. The address stays out of the key, so all links of one look share an
        // entry.
        const int key = (run.flags & 7) | (heading ? 8 : 0) | (run.hasLink ? 16 : 0);
        auto it = cache_.find(key);
        if (it == cache_.end())
            it = cache_.insert(key, build(run.flags, heading, run.hasLink));
        if (!run.hasLink)
            return *it;
        // The address goes on a copy, leaving the cached format free of it. It also makes the
        // formats of two adjoining links differ, so parsePiece does not merge them.
        QTextCharFormat linked = *it;
        linked.setAnchorHref(run.link);
        return linked;
    }

private:
    QTextCharFormat build(int flags, bool heading, bool link) const {
        QTextCharFormat format;
        // Code keeps its own font even inside a heading or strong text; weight and slant apply
        // only to body text.
        if (flags & Code) {
            format.setFont(monospaceFont(style_.size - 1));
            format.setBackground(style_.codeFill);
        } else {
            QFont font = bodyFont(style_.size);
            font.setWeight(heading || (flags & Strong) ? QFont::DemiBold : QFont::Normal);
            font.setItalic(flags & Emphasized);
            format.setFont(font);
        }
        if (link) {
            format.setForeground(style_.accent);
            format.setFontUnderline(true);
            format.setAnchor(true);
        } else {
            format.setForeground(style_.foreground);
        }
        return format;
    }

    // Held by reference, so the style has to outlive the cache; in parsePiece both last no longer
    // than the call.
    const Style& style_;
    QHash<int, QTextCharFormat> cache_;
};

Block plainParagraph(const QString& text, const Style& style) {
    Block block;
    QTextCharFormat format;
    format.setFont(bodyFont(style.size));
    format.setForeground(style.foreground);
    block.runs.append(Run{text, format});
    return block;
}

}  // namespace

QString Block::text() const {
    QString result;
    for (const Run& run : runs)
        result += run.text;
    return result;
}

QFont bodyFont(int pixelSize) {
    QFont font = QGuiApplication::font();
    // Callers pass size - 1 for code, which can reach zero; Qt takes only pixel sizes above zero.
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont monospaceFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

QList<Block> parseBlocks(const QString& text, const Style& style) {
    std::optional<QList<Block>> blocks = parsePiece(text, style);
    // Some input parses well and still yields no text, such as "---", which is only a rule. It is
    // then shown as written instead of leaving the message blank.
    if (!blocks || blocks->isEmpty())
        return {plainParagraph(text, style)};
    return std::move(*blocks);
}

Block plainBlock(const QString& text, const Style& style) { return plainParagraph(text, style); }

std::optional<QList<Block>> parsePiece(const QString& text, const Style& style, qsizetype at) {
    Collector collector;
    MD_PARSER parser{};
    parser.abi_version = 0;
    // Without HTML support, tags in a reply arrive as ordinary text. Strikethrough is recognised,
    // but the span callbacks give it no look of its own.
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    parser.enter_block = onEnterBlock;
    parser.leave_block = onLeaveBlock;
    parser.enter_span = onEnterSpan;
    parser.leave_span = onLeaveSpan;
    parser.text = onText;
    // One line of spaces: a blank line makes no block and ends none, and md4c
    // reads its spaces faster than as many empty lines.
    QByteArray utf8(at % 256, ' ');
    // The line break is the last character of the prefix, not an addition to it: an offset of 300
    // gives 44 characters, 43 spaces and the break. A multiple of 256 gives no prefix.
    if (!utf8.isEmpty())
        utf8.back() = '\n';
    utf8 += text.toUtf8();
    // The callbacks here return only 0, so a failure comes from md4c itself. What was collected by
    // then is dropped, and the caller gets nullopt rather than half a text.
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector) != 0)
        return std::nullopt;

    QList<Block> blocks;
    FormatCache formats(style);
    const QFont codeBlockFont = monospaceFont(style.size - 1);
    std::optional<Key> current;
    // Points into collector.runs, which must not grow from here on, or the pointers would dangle.
    std::vector<const RawRun*> pending;
    auto close = [&] {
        if (!current)
            return;
        qsizetype length = 0;
        for (const RawRun* r : pending)
            length += r->text.size();
        if (length > 0) {
            Block block;
            const bool heading = current->kind == Key::Kind::Heading;
            // Runs are compared by their finished format, so pieces md4c cut apart for its own
            // reasons become one run again, while a change of look starts a new one.
            for (const RawRun* r : pending) {
                QTextCharFormat format = formats.format(*r, heading);
                // md4c reports text in pieces (line by line in code); equal neighbours join.
                if (!block.runs.isEmpty() && block.runs.last().format == format)
                    block.runs.last().text += r->text;
                else
                    block.runs.append(Run{r->text, std::move(format)});
            }
            switch (current->kind) {
            case Key::Kind::Paragraph: block.kind = Block::Kind::Paragraph; break;
            case Key::Kind::Heading:
                block.kind = Block::Kind::Heading;
                block.level = current->level;
                break;
            case Key::Kind::ListItem:
                block.kind = Block::Kind::ListItem;
                block.ordered = current->ordered;
                block.ordinal = current->ordinal;
                break;
            case Key::Kind::CodeBlock: {
                block.kind = Block::Kind::CodeBlock;
                // The runs were formatted as body text, since a code block sets no inline Code
                // flag; the fixed font goes on after joining and leaves the colour as it is.
                for (Run& run : block.runs)
                    run.format.setFont(codeBlockFont);
                // The fence's last line break would leave an empty line in the box.
                if (!block.runs.isEmpty() && block.runs.last().text.endsWith(u'\n'))
                    block.runs.last().text.chop(1);
                break;
            }
            case Key::Kind::Quote: block.kind = Block::Kind::Quote; break;
            }
            blocks.append(std::move(block));
        }
        pending.clear();
    };
    for (const RawRun& run : collector.runs) {
        // On the first run there is no key yet, and close() returns without making a block.
        if (!current || !(*current == run.key)) {
            close();
            current = run.key;
        }
        pending.push_back(&run);
    }
    // A block is otherwise closed only when the next one begins, so the last one needs this call.
    close();
    return blocks;
}

// Replaces whatever the document held, so one document can be filled again with another block.
void fillDocument(QTextDocument& document, const Block& block, const Style& style) {
    document.clear();
    document.setDocumentMargin(0);
    document.setDefaultFont(block.kind == Block::Kind::CodeBlock ? monospaceFont(style.size - 1) : bodyFont(style.size));
    QTextCursor cursor(&document);
    QTextBlockFormat blockFormat;
    // Adds 4 pixels between the lines of prose; code keeps the font's own line spacing.
    if (block.kind != Block::Kind::CodeBlock)
        blockFormat.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(blockFormat);
    for (const Run& run : block.runs)
        cursor.insertText(run.text, run.format);
    if (block.kind != Block::Kind::CodeBlock && document.blockCount() > 1) {
        // Line breaks in the runs opened new text blocks; each gets the same spacing.
        QTextCursor all(&document);
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(blockFormat);
    }
}

// Only web addresses with a host and mail addresses with a recipient pass. "example.org" without a
// scheme, "http:page" and a bare "mailto:" all give nullopt.
std::optional<QUrl> openableLink(const QString& href) {
    const QUrl url(href.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    if (scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return url;
    return std::nullopt;
}

namespace {

// A host a person reads as a site: an IP address, localhost, or names ending
// in a label of letters ("example.org", not "v1.2").
bool readsAsHost(const QString& host) {
    if (host.isEmpty())
        return false;
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    // A colon can only belong to an IPv6 address here, as QUrl keeps the port apart from the host.
    if (host == QLatin1String("localhost") || host.contains(QLatin1Char(':')) || ipv4.match(host).hasMatch())
        return true;
    const QString last = host.section(QLatin1Char('.'), -1);
    if (!host.contains(QLatin1Char('.')) || last.size() < 2)
        return false;
    // An encoded international label may hold digits and hyphens, so it is recognised by its
    // prefix instead of by its letters.
    return std::all_of(last.cbegin(), last.cend(), [](QChar c) { return c.isLetter(); }) || last.startsWith(QLatin1String("xn--"));
}

// An address as compared: host in lower case, no trailing slash, no fragment.
QString comparable(QUrl url, bool withScheme) {
    url.setHost(url.host().toLower());
    url = url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments | QUrl::RemoveFragment);
    if (url.path() == QLatin1String("/"))
        url.setPath(QString());
    if (!withScheme)
        url.setScheme(QString());
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

// True only when the shown text itself reads as an address and that address is not the target.
// Ordinary words give false, wherever the link leads.
bool textReadsAsAnotherAddress(const QString& text, const QUrl& target) {
    const QString shown = text.trimmed();
    // An address holds no spaces, so a phrase such as "see example.org" counts as prose.
    if (shown.isEmpty() || std::any_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.isSpace(); }))
        return false;
    const bool hasScheme = shown.contains(QLatin1String("://")) || shown.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
    // An email address reads as the mail it opens.
    if (!hasScheme && shown.contains(QLatin1Char('@'))) {
        const QString mailbox = shown.section(QLatin1Char('@'), -1);
        if (!readsAsHost(mailbox.toLower()))
            return false;
        return target.scheme().toLower() != QLatin1String("mailto") || target.path().compare(shown, Qt::CaseInsensitive) != 0;
    }
    // The added scheme only lets QUrl find the host; it takes no part in the comparison below.
    const QUrl read = hasScheme ? QUrl(shown) : QUrl(QStringLiteral("https://") + shown);
    if (!read.isValid())
        return false;
    if (read.scheme().toLower() == QLatin1String("mailto"))
        return comparable(read, true) != comparable(target, true);
    if (!readsAsHost(read.host().toLower()))
        return false;
    return comparable(read, hasScheme) != comparable(target, hasScheme);
}

}  // namespace orvel::ChatMarkdown
