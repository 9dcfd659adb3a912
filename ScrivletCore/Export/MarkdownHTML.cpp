/*
 * Turns a parsed Markdown document into HTML text, appending everything to one output string. The
 * constructor collects link reference definitions and formula results first, because rendering is
 * const and only looks them up. The document pass then goes through the parsed blocks in order,
 * and some steps take several blocks at once and report how many, so the loop can skip them.
 * Quotes and the content between details lines are cut out as text of their own and rendered by a
 * nested renderer that shares the outer one's reference definitions. Block ranges index the
 * renderer's own text, so inlines parsed from a piece of it are shifted back before use. Text
 * written here goes through the escaping routine, which also serves the public escape function.
 */
#include "ScrivletCore/Export/MarkdownHTML.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Export/HTMLRenderer.h"
#include "ScrivletCore/Platform/SpaceTrimming.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace scrivlet {

namespace markdown_html {

namespace {

// Characters an HTML document may not contain (a parse error in every parser).
bool isForbidden(char16_t c) {
    // Of the controls below the space, tab, line feed, form feed and carriage return pass.
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r';
    return (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE || c == 0xFFFF;
}

// Expects a valid surrogate pair. U+1FFFE, for example, is 0xD83F 0xDFFE: the low six bits of the
// high half are all set, and the low half is one of the last two values.
bool isNoncharacterPair(char16_t high, char16_t low) {
    // U+nFFFE and U+nFFFF of the supplementary planes.
    return (low == 0xDFFE || low == 0xDFFF) && (high & 0x3F) == 0x3F;
}

// "'x'" and "\"x\"" lose their quotes; anything else stays.
QStringView unquoted(QStringView text) {
    // The size check keeps a lone quote character from being taken for both ends of a pair. One
    // pair is removed at most.
    if (text.size() > 1 && text.front() == text.back() && (text.front() == u'"' || text.front() == u'\''))
        return text.mid(1, text.size() - 2);
    return text;
}

void appendTagChip(QStringList& chips, QStringView raw) {
    // Blanks go first, then quotes, then the "#" signs, so that "\"#work\"" and "work" both give
    // the chip "#work". The sign is written again below, outside the escaped text.
    QStringView tag = unquoted(spaces::trimmed(raw));
    while (!tag.isEmpty() && tag.front() == u'#')
        tag = tag.mid(1);
    while (!tag.isEmpty() && tag.back() == u'#')
        tag.chop(1);
    if (tag.isEmpty()) {
        chips.append(QString());
        return;
    }
    QString chip = QStringLiteral("<span class=\"qvn-chip qvn-tag\">#");
    appendEscaped(chip, tag);
    chip += QStringLiteral("</span>");
    chips.append(chip);
}

}  // namespace

// Copies unchanged characters in runs: plainStart marks the first one not yet written, and a run
// is flushed only when a character needs replacing or the text ends. For "a<b" the "<" flushes
// "a", appends "&lt;" and moves plainStart to the "b", which the last flush writes.
void appendEscaped(QString& out, QStringView text, bool lineBreaks) {
    const qsizetype n = text.size();
    const QChar* data = text.data();
    qsizetype plainStart = 0;
    const auto flush = [&](qsizetype i) {
        if (i > plainStart)
            out.append(data + plainStart, i - plainStart);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        // Shortcut for letters and most other ASCII: nothing between "?" and "~" needs an entity
        // or a replacement.
        if (c > u'>' && c < 0x7F)
            continue;
        const char* entity = nullptr;
        switch (c) {
        case u'\n': entity = lineBreaks ? "<br>" : nullptr; break;
        case u'&': entity = "&amp;"; break;
        case u'<': entity = "&lt;"; break;
        case u'>': entity = "&gt;"; break;
        case u'"': entity = "&quot;"; break;
        default: break;
        }
        if (entity) {
            flush(i);
            out.append(QLatin1String(entity));
            plainStart = i + 1;
            continue;
        }
        // A valid pair has to be recognised before the surrogate test below, which would otherwise
        // replace both halves. It stays in the plain run unless it is a noncharacter; then one
        // U+FFFD stands for its two units, hence plainStart at i + 2. The extra step of i passes
        // the low half.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(data[i + 1].unicode())) {
            if (isNoncharacterPair(c, data[i + 1].unicode())) {
                flush(i);
                out.append(QChar(QChar::ReplacementCharacter));
                plainStart = i + 2;
            }
            ++i;
            continue;
        }
        // A surrogate that gets here has no partner, so it is replaced like a forbidden character.
        if (isForbidden(c) || QChar::isSurrogate(c)) {
            flush(i);
            out.append(QChar(QChar::ReplacementCharacter));
            plainStart = i + 1;
        }
    }
    flush(n);
}

// 12.9 gives "12" and -12.9 gives "-12"; infinities end at the limits. Not a number must be caught
// first, since clamping lets it through and its conversion to an integer is undefined.
QString integerText(double value) {
    if (std::isnan(value))
        return QStringLiteral("0");
    // Far beyond any real length, and still exact as an integer.
    constexpr double limit = 1e15;
    return QString::number(qint64(std::trunc(std::clamp(value, -limit, limit))));
}

// std::to_chars ignores the locale, so the decimal separator is always a point. A result too long
// for the buffer, such as 1e70 with two decimals, is reported as an error and gives "0".
QString fixedText(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Callers pass the length `html` had when the element's content began, so the size check keeps the
// comparison within that content and earlier output is not touched.
void removeTrailingBreaks(QString& html, qsizetype from) {
    while (html.size() - from >= 4 && QStringView(html).sliced(html.size() - 4) == u"<br>")
        html.chop(4);
}

// Blanks at both ends vanish as well, because empty parts are skipped: "  My \t Docs " gives "my
// docs". Definitions and lookups must both build their keys here, or they would not meet.
QString referenceKey(QStringView label) {
    QString key;
    for (QStringView word : label.split(u' ', Qt::SkipEmptyParts)) {
        for (QStringView piece : word.split(u'\t', Qt::SkipEmptyParts)) {
            if (!key.isEmpty())
                key += u' ';
            key += piece.toString().toCaseFolded();
        }
    }
    return key;
}

std::optional<std::pair<QString, QString>> referenceDefinition(QStringView line) {
    // Group 1 is the label, without brackets and with at least one character that is not a blank;
    // group 2 is the destination without its angle brackets. A title in quotes or parentheses may
    // follow but is not captured, and anything else after the destination makes the line no
    // definition. `[My  Docs]: <guide.md> "Guide"` gives "my docs" and "guide.md".
    static const QRegularExpression definition(
        QStringLiteral("^ {0,3}\\[([^\\[\\]]*[^\\[\\]\\s][^\\[\\]]*)\\]:[ \\t]*<?([^\\s<>]+)>?"
                       "(?:[ \\t]+(?:\"[^\"]*\"|'[^']*'|\\([^()]*\\)))?[ \\t]*$"));
    // A cheap test that spares most lines the pattern.
    if (!line.contains(u"]:"))
        return std::nullopt;
    const QRegularExpressionMatch m = definition.match(text::withoutTerminator(line));
    if (!m.hasMatch())
        return std::nullopt;
    return std::pair{referenceKey(m.capturedView(1)), m.captured(2)};
}

// Keeps references to `text` and `options`, and pointers to the maps handed in, so all of them
// must outlive the renderer.
Renderer::Renderer(const QString& text, const MarkdownHTML::Options& options, const FormulaMap* formulas,
                   int quoteDepth, const References* references)
    : text_(text), options_(options), formulas_(formulas), references_(references), quoteDepth_(quoteDepth) {
    if (!references_) {
        // Definitions count wherever they stand, in quotes and list items too.
        if (text.contains(u"]:")) {
            for (const TextRange& line : text::lines(text)) {
                QStringView raw = QStringView(text).mid(line.location, line.length);
                // Drops any mix of quote marks and indentation, so the pattern sees the definition
                // at the start of the line.
                while (!raw.isEmpty() && (raw.front() == u'>' || raw.front() == u' ' || raw.front() == u'\t'))
                    raw = raw.mid(1);
                // The test for an existing key lets the first definition of a label win over later
                // ones.
                if (const auto found = referenceDefinition(raw); found && !ownReferences_.contains(found->first))
                    ownReferences_.insert(found->first, found->second);
            }
        }
        // The pointer now leads into this object, as formulas_ may below. A copied renderer would
        // still point into the one it was copied from.
        references_ = &ownReferences_;
    }
    if (!formulas_) {
        // Keyed by location and length, the range of the result in `text`; the keys mean nothing
        // for a text cut out of it.
        for (const MarkdownFormulas::FormulaResult& result : MarkdownFormulas::evaluate(text, {4, false}))
            ownFormulas_[{result.range.location, result.range.length}] = result;
        formulas_ = &ownFormulas_;
    }
    for (const auto& [key, result] : *formulas_)
        longestFormula_ = std::max(longestFormula_, key.second);
}

void Renderer::renderDocument(QString& out) const {
    // The raw HTML passed on as HTML: a details element and its summary, which
    // can neither run nor load anything. It closes where the document does.
    int openDetails = 0;
    const QList<BlockNode> blocks = MarkdownDocumentParser::parse(text_);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const BlockNode& block = blocks[i];
        if (block.kind == BlockNode::Kind::paragraph) {
            // Indented code is tried before headings and details lines, so four columns of
            // indentation win over both. The count returned includes the current block, and the
            // loop adds one itself, hence taken - 1.
            if (const qsizetype taken = renderIndentedCode(out, blocks, i)) {
                i += taken - 1;
                continue;
            }
            const BlockNode* next = i + 1 < blocks.size() ? &blocks[i + 1] : nullptr;
            if (const int taken = renderUnderlinedHeading(out, block, next)) {
                i += taken - 1;
                continue;
            }
        }
        if (block.kind == BlockNode::Kind::list) {
            // Blank lines between items of one kind keep them in one list.
            TextRange list = block.range;
            // Compares with the first item of the first block, not with the block joined last. A
            // deeper list joins whatever its marks are; at the same indent both must be ordered or
            // both not, with the same last character of the marker, so the numbers themselves may
            // differ.
            const auto sameList = [&](const BlockNode& next) {
                if (next.kind != BlockNode::Kind::list || next.items.isEmpty() || block.items.isEmpty())
                    return false;
                const ListItem& a = block.items.front();
                const ListItem& b = next.items.front();
                const bool sameMark = a.ordered == b.ordered && source(a.marker).right(1) == source(b.marker).right(1);
                return b.indent > a.indent || (b.indent == a.indent && sameMark);
            };
            // Takes a blank block and a list block at a time and stretches the range over both, so
            // renderList sees the blank lines between the items too.
            while (i + 2 < blocks.size() && blocks[i + 1].kind == BlockNode::Kind::blank && sameList(blocks[i + 2])) {
                list.length = blocks[i + 2].range.end() - list.location;
                i += 2;
            }
            renderList(out, list);
            continue;
        }
        if (block.kind != BlockNode::Kind::paragraph || !renderDetailsLines(out, block, openDetails))
            renderBlock(out, block);
    }
    // Closes what the document left open, so that the elements after a nested document stay
    // outside its details.
    for (; openDetails > 0; --openDetails)
        out += QStringLiteral("</details>\n");
}

// Peels opening lines off the top and closing lines off the bottom, and renders what remains as a
// document of its own. With "<details>", "<summary>Notes</summary>" and "text" as lines, the first
// two go to `opening`, "text" is the rest, and openDetails stays at 1 until a later paragraph
// closes it.
bool Renderer::renderDetailsLines(QString& out, const BlockNode& block, int& openDetails) const {
    QStringView paragraph = source(block.range);
    if (!paragraph.contains(u"details>", Qt::CaseInsensitive))
        return false;
    // Without this, the split would yield an empty last line and a closing tag before it would not
    // be found.
    while (paragraph.endsWith(u'\n') || paragraph.endsWith(u'\r'))
        paragraph.chop(1);
    const QList<QStringView> lines = paragraph.split(u'\n');
    const auto is = [](QStringView line, QStringView tag) { return text::trimmed(line).compare(tag, Qt::CaseInsensitive) == 0; };
    qsizetype first = 0;
    QString opening;
    while (first < lines.size() && (is(lines[first], u"<details>") || is(lines[first], u"<details open>"))) {
        opening += is(lines[first], u"<details>") ? QStringLiteral("<details>\n") : QStringLiteral("<details open>\n");
        ++openDetails;
        ++first;
        // A summary is one only as the first child of its details.
        const QStringView summary = first < lines.size() ? text::trimmed(lines[first]) : QStringView();
        // 19 is the length of both tags together, 9 and 10; the minimum keeps them from
        // overlapping. The text between them starts at 9 and is 19 shorter than the line.
        if (summary.size() >= 19 && summary.startsWith(u"<summary>", Qt::CaseInsensitive) &&
            summary.endsWith(u"</summary>", Qt::CaseInsensitive)) {
            opening += QStringLiteral("<summary>");
            renderText(opening, summary.sliced(9, summary.size() - 19), false);
            opening += QStringLiteral("</summary>\n");
            ++first;
        }
    }
    qsizetype last = lines.size();
    int closing = 0;
    // Stops at the number of open elements, which already includes those opened above. A closing
    // line too many stays in the content and is not written as a tag.
    while (last > first && closing < openDetails && is(lines[last - 1], u"</details>")) {
        --last;
        ++closing;
    }
    // No line was taken, so openDetails is unchanged and the caller renders the block as usual.
    // This also makes the nested rendering below end: its text is always at least one line
    // shorter.
    if (first == 0 && last == lines.size())
        return false;
    out += opening;
    QStringList rest;
    for (qsizetype i = first; i < last; ++i)
        rest.append(lines[i].toString());
    // Formulas are passed as null, so they are evaluated anew from `inner`, whose positions differ
    // from this text's. The depth stays the same.
    if (const QString inner = rest.join(u'\n'); !text::trimmed(QStringView(inner)).isEmpty())
        Renderer(inner, options_, nullptr, quoteDepth_, references_).renderDocument(out);
    // The count goes down only here, after the content, because the end tags must follow it.
    for (; closing > 0; --closing, --openDetails)
        out += QStringLiteral("</details>\n");
    return true;
}

namespace {

// Allows up to three spaces before the marks and blanks after them, but nothing between them: "
// ===" is an underline, "= =" and a line indented by four are not. The loop runs to four so that
// the fourth space can be noticed.
bool isUnderline(QStringView line, QChar mark) {
    line = text::withoutTerminator(line);
    qsizetype i = 0;
    while (i < line.size() && i < 4 && line[i] == u' ')
        ++i;
    if (i > 3 || i >= line.size() || line[i] != mark)
        return false;
    while (i < line.size() && line[i] == mark)
        ++i;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    return i == line.size();
}

bool isBlankLine(QStringView line) { return text::trimmed(line).isEmpty(); }

}  // namespace

int Renderer::renderUnderlinedHeading(QString& out, const BlockNode& paragraph, const BlockNode* next) const {
    // Lines over a line of "=" are a heading of the first level (and the lines
    // after it another block); over a line of "-", which the blocks take for a
    // rule after the paragraph, of the second.
    const QStringView whole = source(paragraph.range);
    const QList<TextRange> lines = text::lines(whole);
    // Starts at the second line, since an underline needs text above it.
    qsizetype underline = 1;
    while (underline < lines.size() && !isUnderline(whole.mid(lines[underline].location, lines[underline].length), u'='))
        ++underline;
    const bool first = underline < lines.size();
    // The rule must be an unbroken run of "-"; one written with "*" or with spaces between its
    // marks stays a rule.
    const bool ruled = next && next->kind == BlockNode::Kind::thematicBreak && isUnderline(source(next->range), u'-');
    if (!first && !ruled)
        return 0;
    // Everything above the underline is the heading's content, which may be several lines.
    const TextRange content = {paragraph.range.location, first ? lines[underline].location : paragraph.range.length};
    BlockNode heading;
    heading.kind = BlockNode::Kind::heading;
    heading.level = first ? 1 : 2;
    heading.range = content;
    // The parser counts from the start of the piece it is given. The shift makes the ranges index
    // text_ again, as source() expects.
    heading.inlines =
        InlineParser::shifted(InlineParser::parse(text::withoutTerminator(source(content))), content.location);
    renderBlock(out, heading);
    if (!first)
        return 2;
    // The underline was the last line. Only the paragraph is taken, so a rule after it is still
    // rendered as one.
    if (underline + 1 >= lines.size())
        return 1;
    const qsizetype from = paragraph.range.location + lines[underline + 1].location;
    BlockNode rest;
    rest.kind = BlockNode::Kind::paragraph;
    rest.range = {from, paragraph.range.end() - from};
    rest.inlines = InlineParser::shifted(InlineParser::parse(source(rest.range)), from);
    // The lines after the underline may form another heading. "A", "===", "B" followed by a "---"
    // rule gives a first level heading A and then B at the second level, and the 2 returned here
    // covers the rule as well.
    if (const int taken = renderUnderlinedHeading(out, rest, next))
        return taken;
    renderParagraph(out, rest);
    return 1;
}

// Example: a paragraph "    a", a blank line, then a paragraph of "    b" and "c" give the code
// "a", an empty line and "b", then "c" as a paragraph, with 3 blocks taken.
qsizetype Renderer::renderIndentedCode(QString& out, const QList<BlockNode>& blocks, qsizetype first) const {
    // Lines indented four columns or more after a block are code, over blank
    // lines to the first line indented less; the rest of that paragraph is one.
    QStringList code;
    qsizetype taken = 0;
    qsizetype blanks = 0;  // blank lines held back until more code follows
    TextRange rest;
    for (qsizetype i = first; i < blocks.size(); ++i) {
        const BlockNode& block = blocks[i];
        // Blank blocks count only once code has begun, and `taken` does not move here. Blank lines
        // with no code after them are thus left to the caller.
        if (block.kind == BlockNode::Kind::blank && taken > 0) {
            blanks += text::lines(source(block.range)).size();
            continue;
        }
        if (block.kind != BlockNode::Kind::paragraph)
            break;
        const QStringView text = source(block.range);
        const QList<TextRange> lines = text::lines(text);
        if (lines.isEmpty() || MarkdownBlockScanner::indentColumns(text.mid(lines[0].location)) < 4)
            break;
        // More code follows, so the blank lines held back belong to it and are written as empty
        // lines.
        for (; blanks > 0; --blanks)
            code.append(QString());
        qsizetype l = 0;
        for (; l < lines.size(); ++l) {
            const QStringView line = text.mid(lines[l].location, lines[l].length);
            if (!isBlankLine(line) && MarkdownBlockScanner::indentColumns(line) < 4)
                break;
            // Removes just the four columns that mark the code; deeper indentation is part of it
            // and stays.
            code.append(MarkdownBlockScanner::withoutColumns(text::withoutTerminator(line), 4).toString());
        }
        taken = i - first + 1;
        if (l < lines.size()) {
            const qsizetype restStart = block.range.location + lines[l].location;
            rest = {restStart, block.range.end() - restStart};
            break;
        }
    }
    if (taken == 0)
        return 0;
    // A paragraph may itself end in lines of blanks, which would show as empty lines at the end of
    // the code.
    while (!code.isEmpty() && text::trimmed(QStringView(code.back())).isEmpty())
        code.removeLast();
    out += QStringLiteral("<pre class=\"qvn-code\"><code>");
    appendEscaped(out, code.join(u'\n'));
    out += QStringLiteral("</code></pre>\n");
    if (rest.length > 0) {
        BlockNode paragraph;
        paragraph.kind = BlockNode::Kind::paragraph;
        paragraph.range = rest;
        paragraph.inlines = InlineParser::shifted(InlineParser::parse(source(rest)), rest.location);
        renderParagraph(out, paragraph);
    }
    return taken;
}

void Renderer::renderBlock(QString& out, const BlockNode& block) const {
    switch (block.kind) {
    case BlockNode::Kind::heading: {
        // The clamp keeps the tag within h1 to h6 whatever level the block carries.
        const QString n = QString::number(std::clamp(block.level, 1, 6));
        out += QStringLiteral("<h") + n + u'>';
        const qsizetype start = out.size();
        renderInlines(out, block.inlines);
        removeTrailingBreaks(out, start);
        out += QStringLiteral("</h") + n + QStringLiteral(">\n");
        return;
    }
    case BlockNode::Kind::paragraph: renderParagraph(out, block); return;
    case BlockNode::Kind::blockquote: renderQuote(out, block); return;
    case BlockNode::Kind::list: renderList(out, block.range); return;
    case BlockNode::Kind::codeBlock: renderCodeBlock(out, source(block.range)); return;
    case BlockNode::Kind::blockLatex: {
        QStringView math = text::trimmed(source(block.range));
        // The marks are taken off one after the other, so a block of "$$" alone becomes empty at
        // the first step and the second finds nothing to chop.
        if (math.startsWith(u"$$"))
            math = math.mid(2);
        if (math.endsWith(u"$$"))
            math.chop(2);
        out += QStringLiteral("<div class=\"qvn-math\">");
        renderLatex(out, text::trimmed(math).toString(), true);
        out += QStringLiteral("</div>\n");
        return;
    }
    case BlockNode::Kind::table: renderTable(out, block.range); return;
    case BlockNode::Kind::thematicBreak: out += QStringLiteral("<hr>\n"); return;
    case BlockNode::Kind::blank: return;
    case BlockNode::Kind::frontmatter:
        if (options_.showsProperties)
            renderProperties(out, source(block.range));
        return;
    }
}

void Renderer::renderParagraph(QString& out, const BlockNode& block) const {
    const QStringView trimmed = text::trimmed(source(block.range));
    // A paragraph that is an HTML comment from start to end gives no output.
    if (trimmed.startsWith(u"<!--") && trimmed.endsWith(u"-->"))
        return;
    if (!references_->isEmpty() && trimmed.startsWith(u'[')) {
        // Link reference definitions that open a paragraph show nothing.
        qsizetype defined = 0;
        for (const TextRange& line : text::lines(source(block.range))) {
            // Only the form of the line counts here, so a repeated definition is hidden too,
            // although its destination was not kept. The first other line ends the run.
            if (!referenceDefinition(source(block.range).mid(line.location, line.length)))
                break;
            defined = line.end();
        }
        if (defined > 0) {
            // `defined` counts from the start of the paragraph. When it reaches the end there was
            // nothing but definitions, and no empty paragraph is written.
            if (defined >= block.range.length)
                return;
            BlockNode rest;
            rest.kind = BlockNode::Kind::paragraph;
            rest.range = {block.range.location + defined, block.range.length - defined};
            rest.inlines = InlineParser::shifted(InlineParser::parse(source(rest.range)), rest.range.location);
            // The rest goes through this method again, so it can still turn out to be a comment or
            // a figure. Its first line is no definition, so this does not repeat.
            renderParagraph(out, rest);
            return;
        }
    }
    // Comes before the opening tag because a figure replaces the paragraph element and is written
    // by the call itself.
    if (renderFigure(out, block.inlines))
        return;
    out += QStringLiteral("<p>");
    const qsizetype start = out.size();
    renderInlines(out, block.inlines);
    removeTrailingBreaks(out, start);
    out += QStringLiteral("</p>\n");
}

// Takes one level of quoting off each line: leading spaces, one ">" and one space after it. ">> a"
// becomes "> a", which the nested renderer finds as a quote again. A line without the mark loses
// only its leading spaces.
void Renderer::renderQuote(QString& out, const BlockNode& block) const {
    QStringList lines = source(block.range).toString().split(u'\n');
    for (QString& line : lines) {
        qsizetype i = 0;
        while (i < line.size() && line[i] == u' ')
            ++i;
        if (i < line.size() && line[i] == u'>') {
            ++i;
            if (i < line.size() && line[i] == u' ')
                ++i;
            line.remove(0, i);
        } else {
            line.remove(0, i);
        }
    }
    const QString content = lines.join(u'\n');
    out += QStringLiteral("<blockquote>");
    // At the last level the content is written as escaped text, without parsing its Markdown,
    // which ends the recursion.
    if (quoteDepth_ + 1 >= maxNestingDepth) {
        out += QStringLiteral("<p>");
        appendEscaped(out, text::trimmed(content));
        out += QStringLiteral("</p>\n");
    } else {
        // An empty map, not null: null would make the nested renderer evaluate formulas from the
        // quote's text. It must live until renderDocument returns, since the renderer only keeps
        // its address.
        const FormulaMap none;
        Renderer(content, options_, &none, quoteDepth_ + 1, references_).renderDocument(out);
    }
    out += QStringLiteral("</blockquote>\n");
}

// Reads the frontmatter line by line, without regard to nesting. currentKey remembers the last key
// seen, so that "- " lines below "tags:" become tags; blank lines and comments between them do not
// end the list.
void Renderer::renderProperties(QString& out, QStringView frontmatter) const {
    QStringList chips;
    QString currentKey;
    for (QStringView line : frontmatter.split(u'\n')) {
        // A CR LF document's lines end in CR: it belongs to the line break.
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = spaces::trimmed(line);
        if (line == u"---" || line == u"..." || line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u"- ") && currentKey == u"tags") {
            appendTagChip(chips, line.mid(2));
            continue;
        }
        // Splits at the first colon, so "time: 10:30" keeps "10:30" as its value.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView key = spaces::trimmed(line.left(colon));
        QStringView value = spaces::trimmed(line.mid(colon + 1));
        currentKey = key.toString().toLower();
        if (currentKey == u"tags") {
            // Both "tags: a, b" and "tags: [a, b]" give two chips. An empty value gives none here
            // and leaves the tags to the "- " lines that follow.
            if (value.startsWith(u'[') && value.endsWith(u']') && value.size() >= 2)
                value = value.mid(1, value.size() - 2);
            for (QStringView piece : value.split(u',', Qt::SkipEmptyParts))
                appendTagChip(chips, piece);
        } else if (currentKey == u"pinned") {
            // Any other value shows nothing, not even a plain chip.
            if (value.toString().toLower() == u"true")
                chips.append(QStringLiteral("<span class=\"qvn-chip qvn-pin\">\U0001F4CC Pinned</span>"));
        } else if (!value.isEmpty()) {
            QString chip = QStringLiteral("<span class=\"qvn-chip\"><b>");
            // Shows the key as it was written; the lower case form serves only for comparing.
            appendEscaped(chip, key);
            chip += QStringLiteral("</b> ");
            appendEscaped(chip, unquoted(value));
            chip += QStringLiteral("</span>");
            chips.append(chip);
        }
    }
    if (chips.isEmpty())
        return;
    out += QStringLiteral("<div class=\"qvn-properties\">") + chips.join(u' ') + QStringLiteral("</div>\n");
}

}  // namespace markdown_html

namespace MarkdownHTML {

QString body(const QString& markdown, const Options& options) {
    QString out;
    // A first guess to save reallocations; the string still grows if the markup needs more.
    out.reserve(markdown.size() * 2);
    markdown_html::Renderer(markdown, options, nullptr).renderDocument(out);
    return out;
}

QString escape(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Line breaks are off, so "\n" stays a line feed.
    markdown_html::appendEscaped(out, text);
    return out;
}

}  // namespace MarkdownHTML

}  // namespace scrivlet
