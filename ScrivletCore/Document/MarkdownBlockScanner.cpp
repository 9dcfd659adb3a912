#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include "ScrivletCore/Document/BlockIndex.h"
#include "ScrivletCore/Document/BlockScan.h"
#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/LastResultCache.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <memory>
#include <optional>
#include <utility>

namespace scrivlet {

namespace {

bool startsWithFence(QStringView line) { return code_fence::opening(line).has_value(); }

bool isBlank(QStringView line) { return text::trimmed(line).isEmpty(); }

// A quote line's content: without its leading blanks and every ">" with the
// blank after it.
QStringView quoteContent(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    while (i < line.size() && line[i] == u'>') {
        ++i;
        if (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
    }
    return line.mid(i);
}

bool closesFrontmatter(QStringView line) {
    const QStringView t = text::trimmed(line);
    return t == u"---" || t == u"...";
}

// How many cells a row line holds as the pipe-table readers split it: the
// pipes at its ends are optional, and a line of one pipe holds none.
qsizetype rowCells(QStringView trimmedLine) {
    if (trimmedLine.isEmpty() || trimmedLine == u"|")
        return 0;
    return MarkdownTable::cellCount(trimmedLine);
}

// Whether the line holds a pipe that divides cells (one no backslash escapes).
bool holdsDividingPipe(QStringView line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\' && i + 1 < line.size() && line[i + 1] == u'|')
            ++i;
        else if (line[i] == u'|')
            return true;
    }
    return false;
}

// Whether a trimmed line starts a block that the list item, heading and rule
// tests below leave out, but at which a pipe-table reader ends a table's rows:
// an item or a heading with no text yet ("-", "1.", "##"), or a rule written
// with blanks ("_ _ _").
bool isBareBlockStart(QStringView t) {
    if (t == u"-" || t == u"+" || t == u"*")
        return true;
    qsizetype digits = 0;
    while (digits < t.size() && t[digits] >= u'0' && t[digits] <= u'9')
        ++digits;
    if (digits >= 1 && digits <= 9 && digits + 1 == t.size() && (t.back() == u'.' || t.back() == u')'))
        return true;
    if (!t.isEmpty() && t.size() <= 6 && t.count(u'#') == t.size())
        return true;
    const QChar mark = t.isEmpty() ? QChar() : t.front();
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return false;
    qsizetype marks = 0;
    for (const QChar c : t) {
        if (c == mark)
            ++marks;
        else if (c != u' ' && c != u'\t')
            return false;
    }
    return marks >= 3;
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Whether a line starts a block of raw HTML as the common readers have it: a
// comment, a processing instruction, a declaration, CDATA, an element of the
// block kinds (or script, pre, style, textarea), or a lone whole tag of any
// other element. The export shows such HTML as text; the line still ends a
// table's rows, as it does in those readers.
bool startsHtmlBlock(QStringView t) {
    if (t.size() < 2 || t[0] != u'<')
        return false;
    if (t.startsWith(u"<!--") || t.startsWith(u"<?") || t.startsWith(u"<![CDATA[") ||
        (t[1] == u'!' && t.size() > 2 && isAsciiLetter(t[2])))
        return true;
    const bool closing = t[1] == u'/';
    qsizetype end = closing ? 2 : 1;
    while (end < t.size() && (isAsciiLetter(t[end]) || (end > 1 && t[end].isDigit()) || t[end] == u'-'))
        ++end;
    const QString name = t.mid(closing ? 2 : 1, end - (closing ? 2 : 1)).toString().toLower();
    if (name.isEmpty() || !isAsciiLetter(name[0]))
        return false;
    const bool nameEnds = end == t.size() || t[end] == u' ' || t[end] == u'\t' || t[end] == u'>' ||
                          t.mid(end).startsWith(u"/>");
    static const QStringList verbatim = {"script", "pre", "style", "textarea"};
    static const QStringList blocks = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
        "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
        "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
        "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot",
        "th", "thead", "title", "tr", "track", "ul"};
    if (nameEnds && ((!closing && verbatim.contains(name)) || blocks.contains(name)))
        return true;
    // Any other element: one whole tag and nothing after it.
    return t.endsWith(u'>') && t.indexOf(u'<', 1) < 0;
}

}  // namespace

namespace MarkdownBlockScanner {

qsizetype indentColumns(QStringView line) {
    qsizetype columns = 0;
    for (QChar c : line) {
        if (c == u' ')
            ++columns;
        else if (c == u'\t')
            columns += 4 - columns % 4;
        else
            break;
    }
    return columns;
}

qsizetype listContentColumn(QStringView line) {
    qsizetype i = 0;
    qsizetype columns = 0;
    for (; i < line.size() && (line[i] == u' ' || line[i] == u'\t'); ++i)
        columns += line[i] == u'\t' ? 4 - columns % 4 : 1;
    while (i < line.size() && line[i] != u' ' && line[i] != u'\t' && line[i] != u'\n' && line[i] != u'\r') {
        ++i;
        ++columns;
    }
    qsizetype spaces = 0;
    for (qsizetype j = i; j < line.size() && (line[j] == u' ' || line[j] == u'\t'); ++j)
        spaces += line[j] == u'\t' ? 4 - (columns + spaces) % 4 : 1;
    const bool empty = i + (spaces > 0 ? 1 : 0) >= line.size() || isBlank(line.mid(i));
    // Five or more spaces after the marker start indented code: the content is one space in.
    return columns + (spaces == 0 || spaces > 4 || empty ? 1 : spaces);
}

QStringView withoutColumns(QStringView line, qsizetype columns) {
    qsizetype i = 0;
    qsizetype at = 0;
    while (i < line.size() && at < columns && (line[i] == u' ' || line[i] == u'\t')) {
        at += line[i] == u'\t' ? 4 - at % 4 : 1;
        ++i;
    }
    return line.mid(i);
}

void OpenListItems::item(QStringView itemLine) {
    const qsizetype indent = indentColumns(itemLine);
    while (!columns_.isEmpty() && columns_.back() > indent)
        columns_.removeLast();
    columns_.append(listContentColumn(itemLine));
}

bool OpenListItems::reach(qsizetype indent) {
    if (indent < columns_.front())
        return false;
    while (columns_.back() > indent)
        columns_.removeLast();
    return true;
}

QList<TextRange> fencesInList(QStringView list) {
    // The walk the scanner's list takes: an item line sets the column its
    // content starts at (a line after a blank line may go back to an enclosing
    // item's); a line of that content may open a fence, which holds every line
    // indented as far (or blank) up to its closing line.
    QList<TextRange> fences;
    if (!list.contains(u"```") && !list.contains(u"~~~"))
        return fences;
    std::optional<OpenListItems> items;
    qsizetype column = 0;
    std::optional<CodeFence> open;
    qsizetype openedAt = 0;
    qsizetype lastInside = 0;  // end of the open fence's last line that is not blank
    bool afterBlank = false;
    for (const TextRange& l : text::lines(list)) {
        const QStringView raw = list.mid(l.location, l.length);
        const bool blankBefore = std::exchange(afterBlank, isBlank(raw));
        bool within = isBlank(raw) || indentColumns(raw) >= column;
        if (open && within) {
            if (!isBlank(raw))
                lastInside = l.end();
            if (code_fence::closes(withoutColumns(raw, column), *open)) {
                fences.append({openedAt, l.end() - openedAt});
                open.reset();
            }
            continue;
        }
        if (open) {
            fences.append({openedAt, lastInside - openedAt});
            open.reset();
        }
        if (isListItemLine(raw)) {
            if (items)
                items->item(raw);
            else
                items.emplace(raw);
            column = items->column();
            continue;
        }
        if (blankBefore && items && !isBlank(raw) && items->reach(indentColumns(raw))) {
            column = items->column();
            within = true;
        }
        if (within && (open = code_fence::opening(withoutColumns(raw, column)))) {
            openedAt = l.location;
            lastInside = l.end();
        }
    }
    if (open)
        fences.append({openedAt, lastInside - openedAt});
    return fences;
}

bool isThematicBreakLine(QStringView line) {
    const QStringView t = text::trimmed(line);
    if (t.size() <= 2)
        return false;
    const QChar first = t.front();
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (QChar c : t) {
        if (c != first)
            return false;
    }
    return true;
}

bool isHeadingLine(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6 || i + hashes >= line.size())
        return false;
    return line[i + hashes] == u' ';
}

bool isBlockquoteLine(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && i < 3 && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i < line.size() && line[i] == u'>';
}

bool isListItemLine(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i >= line.size())
        return false;
    const QChar c = line[i];
    if (c == u'-' || c == u'*' || c == u'+') {
        ++i;
    } else {
        int digits = 0;
        while (i < line.size()) {
            qsizetype width = 1;
            const char32_t cp = text::codePointAt(line, i, &width);
            if (!QChar::isNumber(cp))
                break;
            ++digits;
            i += width;
            if (digits > 9)
                return false;
        }
        if (digits == 0 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return false;
        ++i;
    }
    return i < line.size() && (line[i] == u' ' || line[i] == u'\t');
}

bool isTableRowLine(QStringView line) {
    // Any line of text is a row, its edge pipes or none, unless it starts a
    // block of another kind: that, a blank line or a line of one pipe ends a
    // table's rows. An attribute line ends them too: it is the table's own.
    const QStringView t = text::trimmed(line);
    return rowCells(t) > 0 && !startsWithFence(line) && !isThematicBreakLine(line) && !isHeadingLine(line) &&
           !isBlockquoteLine(line) && !isListItemLine(line) && !isBareBlockStart(t) && !t.startsWith(u"$$") &&
           !startsHtmlBlock(t) && !MarkdownAttributes::parseLine(line);
}

bool isTableSeparatorLine(QStringView line) {
    // Without a pipe, only a colon tells a delimiter row from a line of dashes
    // under a heading or a rule; one that starts a list item is the item.
    const QStringView t = text::trimmed(line);
    for (const QChar c : t) {
        if (c != u'|' && c != u':' && c != u'-' && c != u' ' && c != u'\t')
            return false;
    }
    return (holdsDividingPipe(t) || t.contains(u':')) && !isListItemLine(line) &&
           MarkdownTable::parseAlignmentRow(t).has_value();
}

bool opensTable(QStringView header, QStringView separator) {
    // As every pipe-table reader has it: a header whose cells the delimiter row
    // does not match one for one is text, so that "| a | b |" over "| --- |"
    // stays a paragraph while the person is still typing the delimiters.
    if (!isTableSeparatorLine(separator) || !isTableRowLine(header))
        return false;
    return rowCells(text::trimmed(header)) == MarkdownTable::cellCount(text::trimmed(separator));
}

bool editTouchesFenceOrMath(QStringView units, qsizetype start, qsizetype end) {
    const qsizetype from = qMax<qsizetype>(0, start - 3);
    const qsizetype to = qMin(end + 3, units.size());
    for (qsizetype i = from; i + 1 < to; ++i) {
        if (units[i] == u'$' && units[i + 1] == u'$')
            return true;
        if (i + 2 < to && (units[i] == u'`' || units[i] == u'~') && units[i + 1] == units[i] && units[i + 2] == units[i])
            return true;
    }
    return false;
}

QList<Block> scanLines(QStringView text, bool detectFrontmatter) {
    QList<Block> blocks;
    block_scan::Walk walk(text, 0, detectFrontmatter);
    while (const auto b = walk.next())
        blocks.append(b->block);
    return blocks;
}

namespace {

LastResultCache<std::shared_ptr<const BlockIndex>>& lastScan() {
    static auto* cache = new LastResultCache<std::shared_ptr<const BlockIndex>>;  // kept for the life of the process
    return *cache;
}

}  // namespace

QList<Block> scan(const QString& text) {
    std::shared_ptr<const BlockIndex> index;
    if (const auto last = lastScan().read()) {
        if (text::sameText(last->text, text))
            return last->result->blocks();
        index = last->result->updated(text);
    } else {
        index = BlockIndex::build(text, BlockIndex::Tokens::none);
    }
    lastScan().store(text, index);
    return index->blocks();
}

}  // namespace MarkdownBlockScanner

namespace block_scan {

using namespace MarkdownBlockScanner;

Walk::Walk(QStringView text, qsizetype start, bool detectFrontmatter)
    : text_(text), frontier_(start), frontmatter_(detectFrontmatter) {}

bool Walk::hasLine(qsizetype i, bool counts) {
    while (base_ + qsizetype(lines_.size()) <= i) {
        const qsizetype start = frontier_;
        const qsizetype n = text_.size();
        if (start >= n) {
            if (counts)
                reach_ = qMax(reach_, n + 1);
            return false;
        }
        const char16_t* units = text_.utf16();
        const qsizetype p = text::findLineBreak(units, start, n);
        Line line{start, n, n + 1};
        if (p < n) {
            if (units[p] == u'\r') {
                const bool pair = p + 1 < n && units[p + 1] == u'\n';
                line.end = pair ? p + 2 : p + 1;
                line.dependsUntil = p + 2;  // the unit after a CR decides where the line ends
            } else {
                line.end = p + 1;
                line.dependsUntil = p + 1;
            }
        }
        lines_.push_back(line);
        frontier_ = line.end;
    }
    return true;
}

QStringView Walk::line(qsizetype i) {
    const Line& l = lines_[i - base_];
    reach_ = qMax(reach_, l.dependsUntil);
    return QStringView(text_.utf16() + l.start, l.end - l.start);
}

QStringView Walk::peekLine(qsizetype i) {
    const Line& l = lines_[i - base_];
    return QStringView(text_.utf16() + l.start, l.end - l.start);
}

TextRange Walk::span(qsizetype first, qsizetype last) const {
    const qsizetype from = lines_[first - base_].start;
    return {from, lines_[last - base_].end - from};
}

std::optional<qsizetype> Walk::frontmatterClose() {
    if (!hasLine(0, true) || !hasLine(1, true) || text::trimmed(line(0)) != u"---")
        return std::nullopt;
    // Up to the first line with content every line counts; after it only a
    // closing line matters, and finding none is an open search.
    bool sawContent = false;
    for (qsizetype i = 1; hasLine(i, !sawContent); ++i) {
        const QStringView raw = sawContent ? peekLine(i) : line(i);
        const QStringView t = text::trimmed(raw);
        if (t == u"---" || t == u"...") {
            line(i);
            return i;
        }
        if (!sawContent && !t.isEmpty()) {
            if (!(t.startsWith(u'#') || t.startsWith(u"- ") || t.contains(u':')))
                return std::nullopt;
            sawContent = true;
        }
    }
    if (sawContent)
        open_ |= openFrontmatter;
    return std::nullopt;
}

// Four columns in, a row is indented code or a line of a paragraph, as a
// fence is; so is a delimiter row.
namespace {
bool isPlacedRow(QStringView raw) { return indentColumns(raw) < 4 && isTableRowLine(raw); }
}  // namespace

bool Walk::opensTable(qsizetype i) {
    // The delimiter row decides first: few lines could be one.
    return hasLine(i + 1, true) && indentColumns(line(i + 1)) < 4 && indentColumns(line(i)) < 4 &&
           MarkdownBlockScanner::opensTable(line(i), line(i + 1));
}

std::optional<qsizetype> Walk::opensBlockLatex(qsizetype i) {
    const QStringView t = text::trimmed(line(i));
    if (!t.startsWith(u"$$"))
        return std::nullopt;
    if (t.mid(2).contains(u"$$"))
        return i;
    for (qsizetype j = i + 1; hasLine(j, false); ++j) {
        if (peekLine(j).contains(u"$$")) {
            line(j);
            return j;
        }
    }
    open_ |= openLatex;
    return std::nullopt;
}

qsizetype Walk::quoteEnd(qsizetype i) {
    // Quote lines, and lazy lines that go on the paragraph a quote line holds.
    std::optional<CodeFence> fence;  // open in the quote's content
    bool inParagraph = false;
    const auto read = [&](QStringView content) {
        if (fence) {
            if (code_fence::closes(content, *fence))
                fence.reset();
            inParagraph = false;
        } else {
            fence = code_fence::opening(content);
            inParagraph = !fence && !isBlank(content) && !isHeadingLine(content) && !isThematicBreakLine(content);
        }
    };
    qsizetype last = i;
    read(quoteContent(line(i)));
    while (hasLine(last + 1, true)) {
        const QStringView next = line(last + 1);
        if (isBlockquoteLine(next)) {
            ++last;
            read(quoteContent(next));
        } else if (inParagraph && !interruptsParagraph(last + 1)) {
            ++last;
        } else {
            break;
        }
    }
    return last;
}

qsizetype Walk::listEnd(qsizetype i) {
    // The lines of an item's content follow it: those indented to its content,
    // blank lines before more of them, and lazy lines that go on its paragraph.
    // A fence there runs to its closing line or to the item's end.
    qsizetype last = i;
    OpenListItems items(line(i));
    bool inParagraph = true;
    bool afterBlank = false;
    while (hasLine(last + 1, true)) {
        const QStringView next = line(last + 1);
        if (isListItemLine(next)) {
            ++last;
            items.item(next);
            inParagraph = true;
            afterBlank = false;
            continue;
        }
        if (isBlank(next)) {
            qsizetype j = last + 2;
            while (hasLine(j, true) && isBlank(line(j)))
                ++j;
            if (!hasLine(j, true) || indentColumns(line(j)) < items.outermost())
                break;
            last = j - 1;
            inParagraph = false;
            afterBlank = true;
            continue;
        }
        if (std::exchange(afterBlank, false))
            items.reach(indentColumns(next));
        const qsizetype column = items.column();
        if (indentColumns(next) >= column) {
            ++last;
            inParagraph = true;
            if (const auto fence = code_fence::opening(withoutColumns(next, column))) {
                qsizetype j = last + 1;
                while (hasLine(j, true) && (isBlank(line(j)) || indentColumns(line(j)) >= column) &&
                       !code_fence::closes(withoutColumns(line(j), column), *fence))
                    ++j;
                const bool closed = hasLine(j, true) && !isBlank(line(j)) && indentColumns(line(j)) >= column;
                last = closed ? j : j - 1;
                // Blank lines the item ended on belong to what follows it.
                while (!closed && last > i && isBlank(line(last)))
                    --last;
                inParagraph = false;
            }
            continue;
        }
        if (inParagraph && !interruptsParagraph(last + 1)) {
            ++last;
            continue;
        }
        break;
    }
    return last;
}

bool Walk::interruptsParagraph(qsizetype i) {
    const QStringView raw = line(i);
    return isBlank(raw) || startsWithFence(raw) || isThematicBreakLine(raw) || isHeadingLine(raw) ||
           isBlockquoteLine(raw) || isListItemLine(raw) || opensTable(i) || opensBlockLatex(i).has_value();
}

std::optional<ScannedBlock> Walk::next() {
    // Lines before the next block are never read again.
    if (current_ - base_ > 1024) {
        lines_.erase(lines_.begin(), lines_.begin() + (current_ - base_));
        base_ = current_;
    }
    const auto finish = [this](BlockKind kind, qsizetype first, qsizetype last) {
        ScannedBlock b{{kind, span(first, last)}, reach_, open_};
        reach_ = 0;
        open_ = 0;
        current_ = last + 1;
        return b;
    };
    if (frontmatter_) {
        frontmatter_ = false;
        if (const auto close = frontmatterClose())
            return finish(BlockKind::frontmatter, 0, *close);
        // Without frontmatter what the search read still decided the first block.
    }
    const qsizetype i = current_;
    if (!hasLine(i, true))
        return std::nullopt;
    const QStringView raw = line(i);
    qsizetype last = i;
    BlockKind kind = BlockKind::paragraph;
    if (isBlank(raw)) {
        kind = BlockKind::blank;
        while (hasLine(last + 1, true) && isBlank(line(last + 1)))
            ++last;
    } else if (const auto fence = code_fence::opening(raw)) {
        kind = BlockKind::fencedCode;
        qsizetype j = i + 1;
        while (hasLine(j, true) && !code_fence::closes(line(j), *fence))
            ++j;
        last = hasLine(j, true) ? j : j - 1;
    } else if (isThematicBreakLine(raw)) {
        kind = BlockKind::thematicBreak;
    } else if (isHeadingLine(raw)) {
        kind = BlockKind::heading;
    } else if (isBlockquoteLine(raw)) {
        kind = BlockKind::blockquote;
        last = quoteEnd(i);
    } else if (isListItemLine(raw)) {
        kind = BlockKind::list;
        last = listEnd(i);
    } else if (opensTable(i)) {
        kind = BlockKind::table;
        last = i + 1;
        while (hasLine(last + 1, true) && isPlacedRow(line(last + 1)))
            ++last;
        if (hasLine(last + 1, true) && MarkdownAttributes::parseLine(line(last + 1)))
            ++last;
    } else if (const auto close = opensBlockLatex(i)) {
        kind = BlockKind::blockLatex;
        last = *close;
    } else {
        while (hasLine(last + 1, true) && !interruptsParagraph(last + 1))
            ++last;
    }
    return finish(kind, i, last);
}

bool touchedLinesClose(QStringView text, qsizetype from, qsizetype to, quint8 openSearches) {
    if (openSearches == 0 || text.isEmpty())
        return false;
    from = qBound<qsizetype>(0, from, text.size() - 1);
    to = qBound(from, to, text.size() - 1);
    const TextRange covered = text::lineRange(text, {from, to + 1 - from});
    const QStringView region = text.mid(covered.location, covered.length);
    for (const TextRange& l : text::lines(region)) {
        const QStringView raw = region.mid(l.location, l.length);
        if ((openSearches & openLatex) && raw.contains(u"$$"))
            return true;
        if ((openSearches & openFrontmatter) && closesFrontmatter(raw))
            return true;
    }
    return false;
}

}  // namespace block_scan

}  // namespace scrivlet
