/*
 * Colours Markdown source in place: it walks the parsed blocks and their inline nodes and appends
 * overlapping attribute entries to one list. The order of appending carries meaning, since a later
 * entry wins where two set the same member: a block's plain text colour comes first, then its own
 * style, then markers and nested inlines. A context built once per call carries the text, the
 * resolved font and colours, the highlighter and the output list through the helpers. A scope
 * narrows the parse and filters blocks and tokens, but the entries may still reach past it, so the
 * caller clips them. Frontmatter comes last and is styled from its tokens, not from its block.
 */
#include "ScrivletCore/Styling/MarkdownSourceStyler.h"

#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Formula/FormulaParser.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <cmath>

namespace scrivlet::MarkdownSourceStyler {

namespace {

// Borrows the text, theme, style, highlighter and output list by reference, so it must not outlive
// the style() call that builds it. The methods are const and still append, because constness does
// not reach through the reference to the list.
struct Ctx {
    const QString& ns;
    QFont font;
    MarkdownColor accent;
    const MarkdownEditorTheme& theme;
    const SourceModeStyle& style;
    MarkdownColor codeBackground;
    const SyntaxHighlighter& highlighter;
    StyleEntries& entries;

    MarkdownColor marker() const { return style.markerColor.value_or(theme.mutedText); }
    // Falls back to the heading colour, which itself falls back to the theme's link colour.
    MarkdownColor listMarker() const { return style.listMarkerColor.value_or(accent); }
    MarkdownColor link() const { return style.linkColor.value_or(theme.link); }
    MarkdownColor url() const { return style.urlColor.value_or(theme.mutedText); }

    // Empty ranges are dropped here, so the helpers may pass a trimmed or clamped range without
    // testing it first.
    void add(TextRange range, TextAttributes attributes) const {
        if (range.length > 0)
            entries.push_back({range, std::move(attributes)});
    }
    void color(TextRange range, const MarkdownColor& c) const {
        TextAttributes attributes;
        attributes.foregroundColor = c;
        add(range, std::move(attributes));
    }
    // Sets nothing but the spelling state, so fonts and colours from other entries stay. The
    // styling pass looks for this 0 to find where spelling marks must be removed.
    void noSpelling(TextRange range) const {
        TextAttributes attributes;
        attributes.spellingState = 0;
        add(range, std::move(attributes));
    }
    void colorWithoutSpelling(TextRange range, const MarkdownColor& c) const {
        TextAttributes attributes;
        attributes.foregroundColor = c;
        attributes.spellingState = 0;
        add(range, std::move(attributes));
    }
};

// Shortened at its end while it ends in CR or LF.
TextRange trimmedRange(TextRange range, const QString& text) {
    // A range over "ab\r\n" goes from length 4 to 2. One made of line breaks alone reaches 0,
    // which ends the loop before it reads in front of the range.
    while (range.length > 0) {
        const QChar last = text[range.end() - 1];
        if (last != u'\r' && last != u'\n')
            break;
        --range.length;
    }
    return range;
}

// Shared by links and images. A fifth marker, where the node has one, is coloured as an attribute
// with spelling off; the others take the marker colour. A node without a destination gets its
// markers and nothing more.
void styleDestination(const InlineNode& node, const Ctx& ctx) {
    for (qsizetype i = 0; i < node.markers.size(); ++i) {
        if (i == 4)
            ctx.colorWithoutSpelling(node.markers[i], ctx.style.attributeColor);
        else
            ctx.color(node.markers[i], ctx.marker());
    }
    if (node.url.length <= 0)
        return;
    const QStringView destination = QStringView(ctx.ns).mid(node.url.location, node.url.length);
    // A leading # is not enough: the rest must parse as a formula, or the destination keeps the
    // URL colour.
    const bool formula = destination.startsWith(u'#') && FormulaParser::parse(destination.mid(1));
    ctx.colorWithoutSpelling(node.url, formula ? ctx.style.codeColor : ctx.url());
}

// Recurses with the font of the enclosing node, so traits add up: italic inside bold is built on
// the bold font and gets both. A node's own entries go in before those of its markers and
// children, which therefore win over it.
void styleInlines(const QList<InlineNode>& nodes, const QFont& font, const Ctx& ctx) {
    for (const InlineNode& node : nodes) {
        switch (node.kind) {
        case InlineNode::Kind::text: break;
        // The whole node takes the code colour, with no separate entry for its markers.
        case InlineNode::Kind::code: {
            TextAttributes code;
            code.foregroundColor = ctx.style.codeColor;
            code.backgroundColor = ctx.codeBackground;
            code.spellingState = 0;
            ctx.add(node.range, std::move(code));
            break;
        }
        case InlineNode::Kind::emphasis: {
            // Whatever is not plain italic adds bold, and whatever is not plain bold adds italic,
            // so the combined kind passes true twice.
            const QFont emphasized = MarkdownASTStyler::fontAddingTraits(font, node.emphasis != EmphasisKind::italic,
                                                                         node.emphasis != EmphasisKind::bold);
            TextAttributes attributes;
            attributes.font = emphasized;
            ctx.add(node.range, std::move(attributes));
            // Without a set emphasis colour no colour entry is made, and emphasised words in a
            // heading keep the heading's colour.
            if (ctx.style.emphasisColor)
                ctx.color(node.range, *ctx.style.emphasisColor);
            for (const TextRange marker : node.markers)
                ctx.color(marker, ctx.marker());
            styleInlines(node.children, emphasized, ctx);
            break;
        }
        case InlineNode::Kind::link:
            ctx.color(node.content, ctx.link());
            styleDestination(node, ctx);
            styleInlines(node.children, font, ctx);
            break;
        // Unlike a link, an image does not have its children styled: its content keeps one colour
        // throughout.
        case InlineNode::Kind::image:
            ctx.color(node.content, ctx.link());
            styleDestination(node, ctx);
            break;
        case InlineNode::Kind::strikethrough: {
            TextAttributes attributes;
            attributes.strikethroughStyle = 1;
            attributes.strikethroughColor = ctx.theme.mutedText;
            ctx.add(node.range, std::move(attributes));
            for (const TextRange marker : node.markers)
                ctx.color(marker, ctx.marker());
            styleInlines(node.children, font, ctx);
            break;
        }
        case InlineNode::Kind::inlineLatex:
            ctx.colorWithoutSpelling(node.range, ctx.style.codeColor);
            for (const TextRange marker : node.markers)
                ctx.color(marker, ctx.marker());
            break;
        // Just the marker is recoloured; the escaped character keeps the look of the text around
        // it.
        case InlineNode::Kind::escape:
            for (const TextRange marker : node.markers)
                ctx.color(marker, ctx.marker());
            break;
        }
    }
}

// Goes line by line, because each line has its own quote signs. In "> > hi" the signs at 0 and 2
// take the list marker colour and the text from 4 on is muted. A continuation line without a sign
// is muted from its first character that is not a space or tab.
void styleQuoteLines(TextRange range, const Ctx& ctx) {
    for (qsizetype location = range.location; location < range.end();) {
        const TextRange line = text::lineRange(ctx.ns, {location, 0});
        qsizetype i = line.location;
        for (; i < line.end(); ++i) {
            const QChar c = ctx.ns[i];
            if (c == u'>')
                ctx.color({i, 1}, ctx.listMarker());
            else if (c != u' ' && c != u'\t')
                break;
        }
        const TextRange rest = trimmedRange({i, line.end() - i}, ctx.ns);
        ctx.color(rest, ctx.theme.mutedText);
        // Moves on by at least one character, so the loop ends even if a line range came back
        // empty.
        location = std::max(location + 1, line.end());
    }
}

// Lays the background over the whole block first, then colours the fence lines, then the
// highlighted body. The highlighter gets the body alone, so its positions start at 0 and are
// shifted by bodyStart on the way back.
void styleCodeBlock(TextRange r, const Ctx& ctx) {
    const MarkdownASTStyler::CodeFenceParts parts = MarkdownASTStyler::codeFenceParts(r, ctx.ns);
    TextAttributes band;
    band.backgroundColor = ctx.codeBackground;
    band.spellingState = 0;
    ctx.add(r, std::move(band));
    ctx.color(trimmedRange(parts.openingLine, ctx.ns), ctx.marker());
    // The length is 0 when no closing fence was found. Otherwise the fence is widened to its whole
    // line, less the line break.
    if (parts.closingFence.length > 0)
        ctx.color(trimmedRange(text::lineRange(ctx.ns, parts.closingFence), ctx.ns), ctx.marker());
    const qsizetype bodyStart = parts.body.location;
    const qsizetype bodyEnd = parts.body.end();
    // An empty body, or one above the limit, keeps the background and fence colours but is not
    // sent to the highlighter.
    if (bodyEnd <= bodyStart || bodyEnd - bodyStart > MarkdownStyler::highlightedCodeAtMost)
        return;
    const QString language = parts.language.value_or(QString());
    const std::optional<AttributedText> highlighted =
        ctx.highlighter.highlight(ctx.ns.mid(bodyStart, bodyEnd - bodyStart),
                                  language.isEmpty() ? std::nullopt : std::optional<QString>(language));
    if (!highlighted)
        return;
    const qsizetype length = bodyEnd - bodyStart;
    for (const AttributedText::Run& run : highlighted->runs) {
        // Nothing but the foreground colour is taken over, so a font or background in the
        // highlighter's result has no effect here.
        if (!run.format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        // Keeps a run inside the body: with a length of 10, a run from 8 to 15 becomes 8 to 10,
        // and one starting at 12 becomes empty and is dropped by add().
        const qsizetype start = std::clamp<qsizetype>(run.range.location, 0, length);
        const qsizetype end = std::clamp<qsizetype>(run.range.end(), start, length);
        ctx.color({bodyStart + start, end - start}, MarkdownColor(run.format.foreground().color()));
    }
}

// Finds formula anchors in one table line, cell by cell. The plain search for "](#" spares lines
// without an anchor the scan and the regular expression.
void styleFormulaCells(TextRange line, const Ctx& ctx) {
    const QStringView text = QStringView(ctx.ns).mid(line.location, line.length);
    if (!text.contains(u"](#"))
        return;
    qsizetype cellStart = 0;
    // The index goes one past the last character so that the end of the line can close a cell, as
    // a bar does.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // Skips the character after a backslash, so an escaped bar does not end the cell.
        if (i < text.size() && text[i] == u'\\') {
            ++i;
            continue;
        }
        if (i < text.size() && text[i] != u'|')
            continue;
        const qsizetype end = std::min(i, text.size());
        if (end > cellStart) {
            const QStringView cell = text.mid(cellStart, end - cellStart);
            const QRegularExpressionMatch match = MarkdownFormulas::anchorRegex().match(cell);
            if (match.hasMatch()) {
                const QStringView formula = match.capturedView(1);
                const std::optional<std::vector<FormulaParser::Token>> tokens = FormulaParser::tokenize(formula);
                // The anchor is coloured only when its text both yields tokens and parses as a
                // formula.
                if (tokens && !tokens->empty() && FormulaParser::parse(formula)) {
                    const qsizetype base = line.location + cellStart;
                    // The whole match is coloured as a marker first and the formula over it
                    // second; swapped, the marker colour would hide the formula's. Offsets add up:
                    // line at 100, cell at 7 and match at 2 give 109.
                    ctx.color({base + match.capturedStart(), match.capturedLength()}, ctx.marker());
                    ctx.colorWithoutSpelling({base + match.capturedStart(1), match.capturedLength(1)},
                                             ctx.style.codeColor);
                }
            }
        }
        cellStart = i + 1;
    }
}

// Row 0 is the header and goes bold, row 1 is the delimiter row and is coloured as one marker, and
// the other rows get coloured bars and formulas. Spelling is off for the whole table.
void styleTable(TextRange r, const Ctx& ctx) {
    ctx.noSpelling(r);
    qsizetype index = 0;
    for (qsizetype location = r.location; location < r.end(); ++index) {
        const TextRange line = text::lineRange(ctx.ns, {location, 0});
        const TextRange trimmed = trimmedRange(line, ctx.ns);
        if (index == 1) {
            ctx.color(trimmed, ctx.marker());
        } else {
            for (qsizetype p = line.location; p < line.end(); ++p) {
                if (ctx.ns[p] == u'|')
                    ctx.color({p, 1}, ctx.marker());
            }
            if (index == 0) {
                TextAttributes bold;
                bold.font = MarkdownASTStyler::fontAddingTraits(ctx.font, true, false);
                ctx.add(trimmed, std::move(bold));
            }
            styleFormulaCells(trimmed, ctx);
        }
        location = std::max(location + 1, line.end());
    }
}

// Chooses the styling by block kind. Frontmatter adds nothing here, because style() handles it
// from the tokens afterwards.
void styleBlock(const BlockNode& block, const Ctx& ctx) {
    switch (block.kind) {
    case BlockNode::Kind::paragraph: styleInlines(block.inlines, ctx.font, ctx); break;
    case BlockNode::Kind::heading: {
        // Bold is passed on to the inlines as well: their font entries come later and would
        // otherwise replace the heading's bold with a plain italic.
        const QFont bold = MarkdownASTStyler::fontAddingTraits(ctx.font, true, false);
        TextAttributes heading;
        heading.font = bold;
        heading.foregroundColor = ctx.accent;
        ctx.add(trimmedRange(block.range, ctx.ns), std::move(heading));
        for (const TextRange& marker : block.markers)
            ctx.color(marker, ctx.accent.withAlphaComponent(0.6));
        styleInlines(block.inlines, bold, ctx);
        break;
    }
    case BlockNode::Kind::blockquote:
        styleQuoteLines(block.range, ctx);
        styleInlines(block.inlines, ctx.font, ctx);
        break;
    case BlockNode::Kind::list:
        for (const ListItem& item : block.items) {
            ctx.color(item.marker, ctx.listMarker());
            if (item.checkbox)
                ctx.color(*item.checkbox, ctx.listMarker());
            // Muted before the inlines are styled, so links and code in a finished item keep their
            // own colours.
            if (item.checked && item.contentRange.length > 0)
                ctx.color(item.contentRange, ctx.theme.mutedText);
            styleInlines(item.inlines, ctx.font, ctx);
        }
        break;
    case BlockNode::Kind::codeBlock: styleCodeBlock(block.range, ctx); break;
    case BlockNode::Kind::blockLatex: ctx.colorWithoutSpelling(block.range, ctx.style.codeColor); break;
    case BlockNode::Kind::table: styleTable(block.range, ctx); break;
    case BlockNode::Kind::thematicBreak: ctx.color(trimmedRange(block.range, ctx.ns), ctx.marker()); break;
    case BlockNode::Kind::blank:
    case BlockNode::Kind::frontmatter: break;
    }
}

// Ranges that only touch do not count, but an empty scope range counts when it lies inside. For a
// block from 10 to 20, a scope {20, 5} misses, {10, 0} hits and {20, 0} misses.
bool inScope(TextRange range, const std::optional<QList<TextRange>>& scope) {
    if (!scope)
        return true;
    for (const TextRange& s : *scope) {
        const qsizetype overlap = std::min(range.end(), s.end()) - std::max(range.location, s.location);
        if (overlap > 0 || (s.length == 0 && range.location <= s.location && s.location < range.end()))
            return true;
    }
    return false;
}

}  // namespace

StyleEntries style(const QString& text, const QList<MarkdownToken>& tokens, const std::optional<QList<TextRange>>& scope,
                   const MarkdownEditorConfiguration& config, double fontSize,
                   const std::optional<QList<Block>>& blocks) {
    StyleEntries entries;
    const SourceModeStyle& source = config.source;
    // Must stay the same calculation as in baseFontAndParagraphStyle, or bold and italic text
    // would differ in size from the text around it. A size of 15 at a scale of 0.9 gives 13.5,
    // rounded to 14.
    const double size = std::round(fontSize * source.fontScale);
    // Static, because the context keeps a reference to whichever highlighter is chosen.
    static const PlainTextSyntaxHighlighter plain;
    const SyntaxHighlighter& highlighter =
        config.services.syntaxHighlighter ? *config.services.syntaxHighlighter : static_cast<const SyntaxHighlighter&>(plain);
    // Filled by position, so the values must follow the order of the fields in Ctx.
    const Ctx ctx{text,
                  source.fontName ? MarkdownPlatform::font(*source.fontName, size) : MarkdownPlatform::systemFont(size, true),
                  source.headingColor.value_or(config.theme.link),
                  config.theme,
                  source,
                  highlighter.backgroundColor(),
                  highlighter,
                  entries};
    for (const BlockNode& block : blocks ? MarkdownDocumentParser::parse(text, *blocks, scope)
                                         : MarkdownDocumentParser::parse(text, scope)) {
        if (!inScope(block.range, scope))
            continue;
        // Comes before the block's own entries, so that any colour they set wins over it.
        if (source.textColor)
            ctx.color(block.range, *source.textColor);
        styleBlock(block, ctx);
    }
    for (const MarkdownToken& token : tokens) {
        if (token.kind != MarkdownTokenKind::frontmatter || !inScope(token.range, scope))
            continue;
        // Receives one range that covers the whole scope, not its separate parts.
        StyleEntries frontmatter = MarkdownStyler::frontmatterSourceEntries(
            token.contentRange.location, token.contentRange.length, token.markerRanges, text, config.theme, source,
            scope ? MarkdownStyler::scopeBounds(*scope, text.size()) : std::nullopt);
        entries.insert(entries.end(), frontmatter.begin(), frontmatter.end());
        ctx.noSpelling(token.range);
    }
    return entries;
}

}  // namespace scrivlet::MarkdownSourceStyler
