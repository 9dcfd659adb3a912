/*
 * Turns parsed Markdown blocks into style entries, which pair ranges of the source with fonts,
 * colours, paragraph styles and custom attributes; the text itself is not changed. Ctx::make works
 * out once what the passes share, such as line heights, the code font and the caret. The style
 * function then picks a pass by block kind, and styleInlines goes down through nested inline nodes
 * with the font it is handed. The passes append to one list, a block's wide entries before the
 * narrow ones of its inline nodes, and that order has to be kept. In several passes the caret
 * decides whether markers are shown or hidden.
 */
#include "ScrivletCore/Styling/MarkdownASTStyler.h"

#include "ScrivletCore/Document/CodeFence.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/FragmentGeometry.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace scrivlet::MarkdownASTStyler {

namespace {

// The fallback is static, so the reference stays valid after the call. A reference to a configured
// highlighter is good only as long as that highlighter lives.
const SyntaxHighlighter& highlighterOf(const MarkdownEditorConfiguration& config) {
    static const PlainTextSyntaxHighlighter plain;
    return config.services.syntaxHighlighter ? *config.services.syntaxHighlighter : plain;
}

// Rounded up to a whole number, so 14.7 gives 15; the fixed line heights set below are built on
// this value.
double lineHeightOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

QString textOf(const Ctx& ctx, TextRange range) { return ctx.ns.mid(range.location, range.length); }

// A code body's text: the one cut already when it is this body's.
QString bodyText(const Ctx& ctx, TextRange body) {
    // The size is compared as well as the range, so a stored text that does not fill the body is
    // not used and a fresh cut is made.
    if (ctx.cutBody && ctx.cutBody->body == body && ctx.cutBody->text.size() == body.length)
        return ctx.cutBody->text;
    return textOf(ctx, body);
}

void add(StyleEntries& entries, TextRange range, TextAttributes attributes) {
    entries.push_back({range, std::move(attributes)});
}

TextAttributes foreground(const MarkdownColor& color) {
    TextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

TextAttributes noSpelling() {
    TextAttributes attributes;
    attributes.spellingState = 0;
    return attributes;
}

// The range without its trailing line feeds and carriage returns.
TextRange withoutLineBreaks(TextRange range, QStringView text) {
    // Takes off a pair as well as a single break: {0, 4} over "ab\r\n" becomes {0, 2}. A range of
    // nothing but breaks ends up empty at its own start.
    while (range.length > 0 && isLineBreak(text[range.end() - 1]))
        --range.length;
    return range;
}

bool touches(TextRange range, const Ctx& ctx) { return caretTouches(range, ctx.caret, ctx.ns); }

}  // namespace

// Fills in the values in the order they depend on each other: the base line height before the
// paragraph spacing, and the code font before the code paragraph style measured from it. Leaving
// out scopedRanges means no limit, and styleCodeBlock then highlights the whole body.
Ctx Ctx::make(const QString& text, const QString& fontName, const QFont& baseFont, qsizetype caret,
              const MarkdownEditorConfiguration& config, std::optional<QList<TextRange>> scopedRanges) {
    Ctx ctx;
    ctx.ns = text;
    ctx.fontName = fontName;
    ctx.baseFont = baseFont;
    ctx.baseLineHeight = lineHeightOf(baseFont);
    // Rounded up like the line height: a factor of 0.5 on a line of 17 gives 9, not 8.5.
    ctx.baseParagraphSpacing = std::ceil(config.paragraph.spacingFactor * ctx.baseLineHeight);
    const SyntaxHighlighter& highlighter = highlighterOf(config);
    // The scaled size is rounded to a whole point before the highlighter is asked for a font: 15
    // at a scale of 0.9 is 13.5, which becomes 14.
    ctx.codeFont = highlighter.codeFont(std::round(MarkdownPlatform::pointSize(baseFont) * config.codeBlock.fontSizeScale));
    ctx.codeBackground = highlighter.backgroundColor();
    TextParagraphStyle code;
    code.lineBreakMode = TextParagraphStyle::LineBreakMode::byCharWrapping;
    code.lineSpacing = 0;
    code.paragraphSpacingBefore = config.codeBlock.paragraphSpacing;
    code.paragraphSpacing = config.codeBlock.paragraphSpacing;
    code.headIndent = config.codeBlock.horizontalIndent;
    code.firstLineHeadIndent = config.codeBlock.horizontalIndent;
    code.tailIndent = -config.codeBlock.horizontalIndent;
    // Equal minimum and maximum pin the line height, here to that of the code font and not the
    // base font. The other passes use the same means.
    code.minimumLineHeight = code.maximumLineHeight = lineHeightOf(ctx.codeFont);
    ctx.codeParagraphStyle = shareParagraphStyle(code);
    ctx.inlineMarkerFont = MarkdownPlatform::font(fontName, config.markers.hiddenMarkerFontSize);
    ctx.caret = caret;
    ctx.config = config;
    ctx.scopedRanges = std::move(scopedRanges);
    return ctx;
}

// Tells whether the caret is in the range or right behind it. For {5, 3} the positions 5, 6 and 7
// count, and 8 counts unless the character at 7 is a line break, since the caret then stands on
// the next line. A negative caret touches nothing, and neither does any caret touch an empty
// range.
bool caretTouches(TextRange range, qsizetype caret, QStringView text) {
    if (caret < 0)
        return false;
    if (caret >= range.location && caret < range.end())
        return true;
    // The caret is checked against both ends of the text before the character in front of it is
    // read.
    return range.length > 0 && caret == range.end() && caret > 0 && caret <= text.size() && !isLineBreak(text[caret - 1]);
}

// Makes a marker take next to no room while its characters stay in the text: a tiny font, and a
// kern worked out for the marker's text in that font, line terminator left out. No colour is set,
// so callers add a clear or a faint one.
TextAttributes collapsedMarker(TextRange range, const Ctx& ctx) {
    TextAttributes attributes;
    attributes.font = ctx.inlineMarkerFont;
    attributes.kern = MarkdownStyler::cancellingKern(text::withoutTerminator(QStringView(ctx.ns).mid(range.location, range.length)).toString(),
                                                     ctx.inlineMarkerFont);
    return attributes;
}

// Traits are added and never taken away, so italic text inside a bold heading comes out bold and
// italic.
QFont fontAddingTraits(const QFont& font, bool bold, bool italic) {
    QFont result = font;
    if (bold)
        result.setBold(true);
    if (italic)
        result.setItalic(true);
    return result;
}

// Holds for a comment on a single line; a paragraph with a line feed between the two marks is
// styled as ordinary inline text.
bool isCommentLine(QStringView text) {
    const QStringView trimmed = text::trimmed(text);
    return trimmed.startsWith(u"<!--") && trimmed.endsWith(u"-->") && !trimmed.contains(u'\n');
}

// The font is the one the inline nodes start from; a heading replaces it with its own. Block
// LaTeX, tables, blank blocks and front matter get no entries here.
void style(const BlockNode& block, const QFont& font, const Ctx& ctx, StyleEntries& entries) {
    switch (block.kind) {
    case BlockNode::Kind::paragraph:
        if (isCommentLine(QStringView(ctx.ns).mid(block.range.location, block.range.length)))
            styleComment(block.range, ctx, entries);
        else
            styleInlines(block.inlines, font, ctx, entries);
        break;
    case BlockNode::Kind::heading: {
        const HeadingStyle& headings = ctx.config.headings;
        const QString name = ctx.config.theme.headingFontName ? *ctx.config.theme.headingFontName : ctx.fontName;
        // The size follows the base font, so a base of 16 with a multiplier of 2 gives 32. The
        // heading font goes on to styleInlines, where emphasis builds on it and keeps its size.
        const QFont heading = fontAddingTraits(
            MarkdownPlatform::font(name, MarkdownPlatform::pointSize(ctx.baseFont) * headings.fontMultiplier(block.level)),
            true, false);
        TextParagraphStyle style;
        style.minimumLineHeight = style.maximumLineHeight = lineHeightOf(heading) + 1;
        style.paragraphSpacingBefore = MarkdownPlatform::pointSize(heading) * headings.topSpacing(block.level);
        style.paragraphSpacing = ctx.baseParagraphSpacing;
        TextAttributes paragraph;
        paragraph.paragraphStyle = shareParagraphStyle(style);
        add(entries, text::paragraphRange(ctx.ns, block.range), std::move(paragraph));
        TextAttributes fontOnly;
        fontOnly.font = heading;
        add(entries, block.range, std::move(fontOnly));
        if (ctx.config.theme.headingText)
            add(entries, block.range, foreground(*ctx.config.theme.headingText));
        // Added after the heading text colour, whose range covers the markers too, so that the
        // markers have the last word on their own colour.
        for (const TextRange& marker : block.markers)
            add(entries, marker, foreground(ctx.config.theme.headingMarker));
        styleInlines(block.inlines, heading, ctx, entries);
        break;
    }
    case BlockNode::Kind::blockquote:
        styleBlockquote(block.range, ctx, entries);
        styleInlines(block.inlines, font, ctx, entries);
        break;
    case BlockNode::Kind::list:
        for (const ListItem& item : block.items) {
            styleListItem(item, ctx, entries);
            styleInlines(item.inlines, font, ctx, entries);
        }
        // The scanner sees just the list's slice and answers in offsets from its start: a fence at
        // 30 in a list at 100 stands at 130. Fences come after the items, so code styling follows
        // the item styling it overlaps.
        for (const TextRange& fence :
             MarkdownBlockScanner::fencesInList(QStringView(ctx.ns).mid(block.range.location, block.range.length)))
            styleCodeBlock({block.range.location + fence.location, fence.length}, ctx, entries);
        break;
    case BlockNode::Kind::codeBlock: styleCodeBlock(block.range, ctx, entries); break;
    case BlockNode::Kind::thematicBreak: styleThematicBreak(block.range, ctx, entries); break;
    case BlockNode::Kind::blockLatex:
    case BlockNode::Kind::table:
    case BlockNode::Kind::blank:
    case BlockNode::Kind::frontmatter: break;
    }
}

// Under the caret the comment is readable, muted and at 0.8 of the base size, 12 for 15. Elsewhere
// it is clear and collapsed, and its paragraph is pressed to a line height of 1.
void styleComment(TextRange range, const Ctx& ctx, StyleEntries& entries) {
    if (touches(range, ctx)) {
        TextAttributes shown = foreground(ctx.config.theme.mutedText);
        shown.font = MarkdownPlatform::font(ctx.fontName, 0.8 * MarkdownPlatform::pointSize(ctx.baseFont));
        shown.spellingState = 0;
        add(entries, range, std::move(shown));
        return;
    }
    TextParagraphStyle line;
    line.minimumLineHeight = line.maximumLineHeight = 1;
    TextAttributes paragraph;
    paragraph.paragraphStyle = shareParagraphStyle(line);
    add(entries, text::paragraphRange(ctx.ns, range), std::move(paragraph));
    TextAttributes hidden = collapsedMarker(range, ctx);
    hidden.foregroundColor = MarkdownColor::clearColor();
    hidden.spellingState = 0;
    add(entries, range, std::move(hidden));
}

// Works line by line, because the depth may change from one line to the next and the caret reveals
// the markers of its own line alone.
void styleBlockquote(TextRange range, const Ctx& ctx, StyleEntries& entries) {
    const QStringView text(ctx.ns);
    for (qsizetype lineStart = range.location; lineStart < range.end();) {
        const TextRange line = text::lineRange(text, {lineStart, 0});
        // The step is at least one character, so the loop ends even if a line range comes back
        // empty.
        const qsizetype next = std::max(line.end(), lineStart + 1);
        const qsizetype contentEnd = withoutLineBreaks({lineStart, line.end() - lineStart}, text).end();
        qsizetype i = lineStart;
        // Up to three blanks may stand before the first marker. With a fourth, the next test finds
        // no ">" and the line counts as level 0.
        for (int skipped = 0; skipped < 3 && i < contentEnd && (text[i] == u' ' || text[i] == u'\t'); ++skipped)
            ++i;
        const qsizetype markerStart = i;
        int level = 0;
        // Each ">" takes one following blank with it. For "> > hi" the level is 2 and i stops at
        // 4, so the markers are {0, 4} and the quoted text starts at "hi".
        while (i < contentEnd && text[i] == u'>') {
            ++level;
            ++i;
            if (i < contentEnd && (text[i] == u' ' || text[i] == u'\t'))
                ++i;
        }
        // A line without a marker, such as one that carries on a quoted paragraph, gets no entries
        // from this pass.
        if (level > 0) {
            const TextRange whole{lineStart, contentEnd - lineStart};
            TextParagraphStyle style;
            // The indent stops growing at the deepest level shown; level 2 gives 2 * 18 + 9 = 45.
            // The level attribute added below keeps the real depth.
            style.firstLineHeadIndent = style.headIndent =
                std::min(level, FragmentGeometry::blockquoteLevelsShownAtMost) * 18.0 + 9;
            style.minimumLineHeight = style.maximumLineHeight = ctx.baseLineHeight;
            // Only the last line has space after it, so the lines of one quote stay together.
            style.paragraphSpacing = line.end() >= range.end() ? ctx.baseParagraphSpacing : 0;
            TextAttributes paragraph;
            paragraph.paragraphStyle = shareParagraphStyle(style);
            add(entries, text::paragraphRange(text, whole), std::move(paragraph));
            if (contentEnd > i)
                add(entries, {i, contentEnd - i},
                    foreground(ctx.config.theme.blockquoteText ? *ctx.config.theme.blockquoteText
                                                               : ctx.config.theme.mutedText));
            const TextRange markers{markerStart, i - markerStart};
            // The whole line is tested, not just the markers, so they show while the caret is
            // anywhere in the quoted text of that line.
            if (touches(whole, ctx)) {
                add(entries, markers, foreground(ctx.config.theme.mutedText));
            } else {
                TextAttributes hidden = collapsedMarker(markers, ctx);
                hidden.foregroundColor = MarkdownColor::clearColor();
                add(entries, markers, std::move(hidden));
            }
            TextAttributes levelAttribute;
            levelAttribute.custom.insert(MarkdownAttributeKey::blockquoteLevel, level);
            add(entries, whole, std::move(levelAttribute));
        }
        lineStart = next;
    }
}

// Finds where an item's marker and its text start, counted from the left. The parent's place comes
// from a call to itself, which ends because a parent is indented by strictly fewer units and an
// item with none looks for no parent.
ItemPlace placeOf(const ListItem& item, const Ctx& ctx) {
    const ListStyle& lists = ctx.config.lists;
    const QStringView text(ctx.ns);
    const auto unitsOf = [&](TextRange line) {
        qsizetype blanks = 0;
        while (blanks < line.length && (text[line.location + blanks] == u' ' || text[line.location + blanks] == u'\t'))
            ++blanks;
        return MarkdownFormatting::indentLevel(text.mid(line.location, blanks));
    };
    // The parent is the nearest line above, in the same run of list lines, that
    // is indented less; siblings and their children are passed over.
    double marker = lists.indentPerLevel;
    const int units = unitsOf(item.range);
    // Goes up one line at a time: end - 1 lies in the line above, whose start becomes the next
    // end. A line that is no list item ends the search, and the item then stands at the first
    // level.
    for (qsizetype end = item.range.location; units > 0 && end > 0;) {
        const TextRange line = text::lineRange(text, {end - 1, 0});
        if (!MarkdownBlockScanner::isListItemLine(text.mid(line.location, line.length)))
            break;
        if (unitsOf(line) < units) {
            const ItemPlace parent = placeOf(MarkdownDocumentParser::listItem(text, line, false), ctx);
            // A child stands one step in from its parent's marker, but never left of the parent's
            // text. With steps of 20 and a parent at 20 whose text starts at 45, the child goes to
            // 45, not 40.
            marker = std::max(parent.marker + lists.indentPerLevel, parent.content);
            break;
        }
        end = line.location;
    }
    // Past twenty steps in, an item stands where the twentieth level does, as a deep
    // quote does: further in, its text would have no room left on any window.
    marker = std::min(marker, lists.indentPerLevel * FragmentGeometry::blockquoteLevelsShownAtMost);
    double extra = 0;
    // Just an unchecked box gets extra room. At 15 points, a fraction of 0.3 and a minimum of 4
    // give 5, as 4.5 is rounded up.
    if (item.checkbox && !item.checked)
        extra = std::max(ctx.config.checkbox.minimumExtraSpacing,
                         std::ceil(MarkdownPlatform::pointSize(ctx.baseFont) * ctx.config.checkbox.extraSpacingPerFontPointFraction));
    // Measured from the marker to the start of the text, so the blanks between them, and a
    // checkbox if there is one, are part of the width.
    const double markerWidth =
        measuredTextWidth(textOf(ctx, {item.marker.location, item.contentRange.location - item.marker.location}), ctx.baseFont);
    return {marker, marker + markerWidth + extra};
}

// Places the item and, with the caret away from the marker, hides the typed marker and flags it
// with a custom attribute for a bullet or a checkbox. With list helpers off, the item gets no
// entries here.
void styleListItem(const ListItem& item, const Ctx& ctx, StyleEntries& entries) {
    const ListStyle& lists = ctx.config.lists;
    if (!lists.helpersEnabled)
        return;
    const QStringView text(ctx.ns);
    const TextRange itemText = withoutLineBreaks(item.range, text);
    const ItemPlace place = placeOf(item, ctx);
    TextParagraphStyle style;
    style.minimumLineHeight = style.maximumLineHeight = ctx.baseLineHeight + lists.extraLineHeight;
    style.paragraphSpacing = ctx.baseParagraphSpacing;
    // The head indents place the item; a tab of its indentation takes no room.
    style.defaultTabInterval = 1;
    // The first line starts at the marker, and wrapped lines line up with the item's text.
    style.firstLineHeadIndent = place.marker;
    style.headIndent = place.content;
    TextAttributes paragraph;
    paragraph.paragraphStyle = shareParagraphStyle(style);
    add(entries, itemText, std::move(paragraph));
    // The indentation's own blanks take no room: the head indent places the marker.
    if (item.marker.location > item.range.location) {
        TextAttributes blanks = collapsedMarker({item.range.location, item.marker.location - item.range.location}, ctx);
        blanks.foregroundColor = MarkdownColor::clearColor();
        add(entries, {item.range.location, item.marker.location - item.range.location}, std::move(blanks));
    }

    const qsizetype caret = ctx.caret;
    if (!item.checkbox) {
        // The typed marker comes back while the caret is on it: for "- item" at 0, carets 0 and 1
        // show the dash and 2 shows the bullet. A numbered item keeps its number as typed.
        if (!item.ordered && (caret < item.marker.location || caret >= item.contentRange.location)) {
            TextAttributes bullet = foreground(MarkdownColor::clearColor());
            bullet.custom.insert(MarkdownAttributeKey::bulletListMarker, true);
            add(entries, item.marker, std::move(bullet));
        }
        return;
    }
    const TextRange box = *item.checkbox;
    // The end of the box counts as inside: with a marker at 0 and a box of {2, 3}, carets 0 to 5
    // leave the source as typed. The item is then not struck through either, even when checked.
    if (caret >= item.marker.location && caret <= box.end())
        return;
    add(entries, item.marker, foreground(MarkdownColor::clearColor()));
    if (box.location > item.marker.end())
        add(entries, {item.marker.end(), box.location - item.marker.end()}, foreground(MarkdownColor::clearColor()));
    // The marker and the gap before the box are just made clear. The box alone carries the
    // attribute, whose value is the checked state.
    TextAttributes checkbox = foreground(MarkdownColor::clearColor());
    checkbox.custom.insert(MarkdownAttributeKey::taskCheckbox, item.checked);
    add(entries, box, std::move(checkbox));
    // The line runs through the words, not the blanks between the box and them.
    qsizetype words = item.contentRange.location;
    while (words < item.contentRange.end() && (text[words] == u' ' || text[words] == u'\t'))
        ++words;
    // A checked item with nothing but blanks after its box has no words to strike.
    if (item.checked && words < item.contentRange.end()) {
        TextAttributes struck;
        struck.strikethroughStyle = 1;
        struck.strikethroughColor = ctx.config.theme.strikethroughColor;
        add(entries, {words, item.range.end() - words}, std::move(struck));
    }
}

// Splits a fenced block into its parts, in positions of the whole text. For "```\nx\n```" at 0 the
// opening line is {0, 4}, the body {4, 2}, the closing fence {6, 3} and the span {0, 9}.
CodeFenceParts codeFenceParts(TextRange block, QStringView text) {
    CodeFenceParts parts;
    const qsizetype lineFeed = text.mid(block.location, block.length).indexOf(u'\n');
    // The opening line keeps its line feed. A block without one is all opening line, which leaves
    // the body empty.
    parts.openingLine = {block.location, lineFeed < 0 ? block.length : lineFeed + 1};
    const QStringView opening = text.mid(parts.openingLine.location, parts.openingLine.length);
    const std::optional<code_fence::PlacedFence> fence = code_fence::placedOpening(opening);
    const TextRange lastLine = text::lineRange(text, {std::max(block.location, block.end() - 1), 0});
    // A closing run is looked for only on a later line than the opening, so a lone fence does not
    // close itself. The last line is cut at the block's end, as the line may run on past it.
    const std::optional<TextRange> run =
        fence && lastLine.location > block.location
            ? code_fence::placedClosingRun(
                  text.mid(lastLine.location, std::min(lastLine.end(), block.end()) - lastLine.location), *fence)
            : std::nullopt;
    if (!run) {
        // A block still waiting for its closing fence: everything after the opening
        // line is code, and the fence to come is empty at the block's end.
        parts.closingFence = {block.end(), 0};
        parts.body = {parts.openingLine.end(), std::max<qsizetype>(0, block.end() - parts.openingLine.end())};
        parts.span = block;
    } else {
        parts.closingFence = {lastLine.location + run->location, run->length};
        parts.body = {parts.openingLine.end(), std::max<qsizetype>(0, lastLine.location - parts.openingLine.end())};
        // The span ends with the closing run, so anything after it on that line gets no code
        // styling.
        parts.span = {block.location, parts.closingFence.end() - block.location};
    }
    if (fence && fence->fence.info.length > 0)
        parts.language = opening.mid(fence->fence.info.location, fence->fence.info.length).toString();
    return parts;
}

// Lays the code look over the whole span first, then adds the highlighter's colours for the body
// and last the fence lines, which have a colour of their own.
void styleCodeBlock(TextRange range, const Ctx& ctx, StyleEntries& entries) {
    const CodeFenceParts parts = codeFenceParts(range, ctx.ns);
    TextAttributes code;
    code.font = ctx.codeFont;
    code.backgroundColor = ctx.codeBackground;
    code.paragraphStyle = ctx.codeParagraphStyle;
    add(entries, parts.span, std::move(code));
    add(entries, parts.span, noSpelling());
    // A body above the limit keeps the code font and background but is not sent to the
    // highlighter.
    if (parts.body.length > 0 && parts.body.length <= MarkdownStyler::highlightedCodeAtMost) {
        // Only the runs in the scope: a key in a long block restyles a few of its
        // lines, and the highlighter need not answer for the rest.
        QList<TextRange> within;
        for (const TextRange& range : ctx.scopedRanges.value_or(QList<TextRange>{parts.body})) {
            // Each range is cut to the body and counted from its start: a scope of {90, 30} over a
            // body of {100, 50} becomes {0, 20}. Ranges outside the body drop out.
            const qsizetype start = std::max(range.location, parts.body.location);
            const qsizetype end = std::min(range.end(), parts.body.end());
            if (end > start)
                within.append({start - parts.body.location, end - start});
        }
        // The search in codeColours relies on ranges that are in order and do not overlap.
        const QList<TextRange> merged = text::united(std::move(within));
        const std::optional<AttributedText> highlighted =
            highlighterOf(ctx.config).highlightWithin(bodyText(ctx, parts.body), parts.language, merged);
        if (highlighted) {
            // The colours come back counted from the body's start and are moved to their place in
            // the text. If the highlighter gives no answer, the code stays uncoloured.
            for (const CodeColour& colour : codeColours(*highlighted, parts.body.length, merged))
                add(entries, {parts.body.location + colour.range.location, colour.range.length}, foreground(colour.color));
        }
    }
    // The caret anywhere in the block shows both fences. Hidden ones are only made clear and keep
    // the code font, so their lines keep their height.
    TextAttributes fence = foreground(touches(range, ctx) ? ctx.config.theme.mutedText : MarkdownColor::clearColor());
    fence.font = ctx.codeFont;
    add(entries, parts.openingLine, fence);
    if (parts.closingFence.length > 0)
        add(entries, parts.closingFence, fence);
}

// Picks the coloured runs that meet one of the given ranges. A run that does is returned whole,
// not cut to the range, and with no ranges at all the result is empty.
QList<CodeColour> codeColours(const AttributedText& highlighted, qsizetype bodyLength, const QList<TextRange>& within) {
    QList<CodeColour> colours;
    colours.reserve(highlighted.runs.size());
    for (const AttributedText::Run& run : highlighted.runs) {
        // A run reaching past the body is cut to it: {40, 20} with a body of 50 becomes 40 to 50.
        // The end is held at or above the start, so a run wholly outside comes out empty and is
        // skipped.
        const qsizetype start = std::clamp<qsizetype>(run.range.location, 0, bodyLength);
        const qsizetype end = std::clamp<qsizetype>(run.range.end(), start, bodyLength);
        if (end <= start)
            continue;
        // The last range starting before the run's end is the only one that may meet it.
        const auto after = std::upper_bound(within.begin(), within.end(), end - 1,
                                            [](qsizetype at, const TextRange& range) { return at < range.location; });
        // With ranges {0, 10} and {30, 10}, a run from 12 to 20 finds {0, 10} as the last one
        // starting before its end; that ends at 10, so the run is skipped.
        if (after == within.begin() || std::prev(after)->end() <= start)
            continue;
        // One look-up of the property (a long block has thousands of runs).
        if (const QVariant brush = run.format.property(QTextFormat::ForegroundBrush); brush.isValid())
            colours.append({{start, end - start}, MarkdownColor(brush.value<QBrush>().color())});
    }
    return colours;
}

// Hides the typed rule and flags it with a custom attribute. With the caret on it, either end
// included, nothing is added and the characters stay visible.
void styleThematicBreak(TextRange range, const Ctx& ctx, StyleEntries& entries) {
    const TextRange rule = withoutLineBreaks(range, ctx.ns);
    if (rule.length == 0 || (ctx.caret >= rule.location && ctx.caret <= rule.end()))
        return;
    TextAttributes hidden = foreground(MarkdownColor::clearColor());
    hidden.custom.insert(MarkdownAttributeKey::thematicBreak, true);
    add(entries, rule, std::move(hidden));
    TextAttributes paragraph;
    paragraph.paragraphStyle = shareParagraphStyle(TextParagraphStyle());
    add(entries, rule, std::move(paragraph));
}

// The font is what the enclosing nodes have built up so far. A node's own entries go in before
// those of its children, so the inner styling comes later in the list.
void styleInlines(const QList<InlineNode>& nodes, const QFont& font, const Ctx& ctx, StyleEntries& entries) {
    const MarkdownEditorTheme& theme = ctx.config.theme;
    for (const InlineNode& node : nodes) {
        switch (node.kind) {
        case InlineNode::Kind::code: {
            TextAttributes code;
            code.font = ctx.codeFont;
            code.backgroundColor = ctx.codeBackground;
            add(entries, node.content, std::move(code));
            if (theme.inlineCodeText)
                add(entries, node.content, foreground(*theme.inlineCodeText));
            add(entries, node.range, noSpelling());
            // The ticks are what the node's range has beyond its content: with a range of {0, 5}
            // and content {2, 1}, they are {0, 2} and {3, 2}.
            const TextRange opening{node.range.location, node.content.location - node.range.location};
            const TextRange closing{node.content.end(), node.range.end() - node.content.end()};
            const bool shown = touches(node.range, ctx);
            for (const TextRange& ticks : {opening, closing}) {
                if (ticks.length <= 0)
                    continue;
                // Away from the caret the ticks are collapsed but keep a faint colour, where other
                // hidden markers are made clear.
                TextAttributes marker = shown ? TextAttributes() : collapsedMarker(ticks, ctx);
                marker.foregroundColor =
                    shown ? theme.mutedText : theme.mutedText.withAlphaComponent(ctx.config.markers.inlineCodeMarkerAlpha);
                if (shown)
                    marker.font = ctx.codeFont;
                add(entries, ticks, std::move(marker));
            }
            break;
        }
        case InlineNode::Kind::emphasis: {
            // Written as two exclusions, so a kind that is neither plain italic nor plain bold
            // gets both traits.
            const QFont emphasis = fontAddingTraits(font, node.emphasis != EmphasisKind::italic,
                                                    node.emphasis != EmphasisKind::bold);
            // The entry covers the text between the first two markers and needs both to know its
            // bounds. The children are styled in any case.
            if (node.markers.size() >= 2) {
                TextAttributes inner;
                inner.font = emphasis;
                add(entries, {node.markers[0].end(), node.markers[1].location - node.markers[0].end()}, std::move(inner));
            }
            styleInlines(node.children, emphasis, ctx, entries);
            break;
        }
        case InlineNode::Kind::link: {
            add(entries, node.range, noSpelling());
            QString destination = text::trimmed(QStringView(ctx.ns).mid(node.url.location, node.url.length)).toString();
            // Such an address has no scheme, and QUrl would read it as a relative path.
            if (destination.startsWith(u"www.", Qt::CaseInsensitive))
                destination.prepend(QStringLiteral("https://"));
            const QUrl url(destination, QUrl::StrictMode);
            if (!destination.isEmpty() && url.isValid()) {
                // With the caret in the link, its text gets a fainter link colour and neither the
                // link nor the underline. An empty or invalid destination skips both cases, while
                // the markers and children are still styled.
                if (touches(node.range, ctx)) {
                    add(entries, node.content, foreground(theme.link.withAlphaComponent(ctx.config.link.activeLinkAlpha)));
                } else {
                    TextAttributes linked = foreground(theme.link);
                    linked.link = url;
                    linked.underlineStyle = 1;
                    add(entries, node.content, std::move(linked));
                }
            }
            for (const TextRange marker : node.markers)
                add(entries, marker, foreground(theme.mutedText));
            styleInlines(node.children, font, ctx, entries);
            break;
        }
        case InlineNode::Kind::strikethrough: {
            if (node.markers.size() >= 2) {
                TextAttributes struck;
                struck.strikethroughStyle = 1;
                struck.strikethroughColor = theme.strikethroughColor;
                add(entries, {node.markers[0].end(), node.markers[1].location - node.markers[0].end()}, std::move(struck));
            }
            styleInlines(node.children, font, ctx, entries);
            break;
        }
        // These kinds get no entries from this pass.
        case InlineNode::Kind::text:
        case InlineNode::Kind::image:
        case InlineNode::Kind::inlineLatex:
        case InlineNode::Kind::escape: break;
        }
    }
}

}  // namespace scrivlet::MarkdownASTStyler
