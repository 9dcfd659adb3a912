// The styling pass: base style, contexts, the order of the passes, and the two
// roads by which their entries reach the text storage.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextStorage.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Styling/MarkdownSourceStyler.h"
#include "ScrivletCore/Styling/StyledTextView.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace scrivlet::MarkdownStyler {

namespace {

// Includes the leading, which QFontMetricsF::height() leaves out. The paragraph style and the
// styling context both use it, so their line heights rest on the same figure.
double naturalLineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

// The comparison is strict: {0, 5} and {5, 3} touch but do not meet, and an empty range meets
// nothing.
bool meets(TextRange a, TextRange b) { return std::max(a.location, b.location) < std::min(a.end(), b.end()); }

// A plain sum could overflow for a range whose length stands for "to the end", so the end stops at
// the largest value. The location must not be negative, or the subtraction itself could overflow.
qsizetype saturatedEnd(TextRange range) {
    constexpr qsizetype top = std::numeric_limits<qsizetype>::max();
    return range.length > top - range.location ? top : range.location + range.length;
}

// Runs of the base attributes with the listed entries (ascending indices) added over
// them in order, within `clip`. With `fillGaps` the characters no entry covers get
// a run of the base attributes; abutting runs with equal attributes merge.
StyleEntries mergedRuns(const StyleEntries& entries, const std::vector<qsizetype>& indices, TextRange clip,
                        const TextAttributes& base, bool fillGaps) {
    // An entry gives two edges, and a sweep over the sorted edges emits one run between
    // neighbouring positions. With a clip of {0, 10}, entry 0 over {0, 6}, entry 1 over {4, 4} and
    // gaps filled, the runs are 0 to 4 with entry 0, 4 to 6 with both, 6 to 8 with entry 1, and 8
    // to 10 with the base alone.
    struct Event {
        qsizetype position;
        bool opening;
        qsizetype index;
    };
    std::vector<Event> events;
    events.reserve(indices.size() * 2);
    for (const qsizetype index : indices) {
        const TextRange range = entries[size_t(index)].range;
        // An entry from 5 to 40 under a clip from 10 to 20 gets its edges at 10 and 20; one wholly
        // outside ends with start >= end and is skipped.
        const qsizetype start = std::max(range.location, clip.location);
        const qsizetype end = std::min(saturatedEnd(range), clip.end());
        if (start >= end)
            continue;
        events.push_back({start, true, index});
        events.push_back({end, false, index});
    }
    StyleEntries runs;
    // Merging may leave far fewer runs than edges, so the space reserved up front is capped.
    runs.reserve(std::min<size_t>(events.size(), 4096));
    const auto emitRun = [&](qsizetype from, qsizetype to, TextAttributes attributes) {
        // Extends the last run only when the new one starts where it ends. Equal attributes on
        // both sides of a gap stay two runs, or the gap would be covered too.
        if (!runs.empty() && runs.back().range.end() == from && runs.back().attributes == attributes)
            runs.back().range.length = to - runs.back().range.location;
        else
            runs.push_back({{from, to - from}, std::move(attributes)});
    };
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.position != b.position)
            return a.position < b.position;
        if (a.opening != b.opening)
            return !a.opening;
        return a.index < b.index;
    });
    // Kept in ascending order of entry index, whatever the order in which entries open. Merging
    // walks it from the front, which is what lets the later entry of the list win.
    std::vector<qsizetype> open;
    // With gaps filled the sweep starts at the clip, so the part before the first edge gets its
    // base run. Without, it starts at the first edge.
    qsizetype previous = fillGaps ? clip.location : (events.empty() ? 0 : events.front().position);
    for (size_t e = 0; e < events.size();) {
        const qsizetype position = events[e].position;
        if (position > previous) {
            if (!open.empty()) {
                // Starts afresh from the base for each stretch, so a run holds complete attributes
                // and can replace what the storage had.
                TextAttributes merged = base;
                for (const qsizetype index : open)
                    merged.add(entries[size_t(index)].attributes);
                emitRun(previous, position, std::move(merged));
            } else if (fillGaps) {
                emitRun(previous, position, base);
            }
        }
        previous = position;
        // Takes the edges at one position together before anything is emitted, so no empty run
        // arises where one entry ends and the next begins.
        for (; e < events.size() && events[e].position == position; ++e) {
            const auto at = std::lower_bound(open.begin(), open.end(), events[e].index);
            if (events[e].opening)
                open.insert(at, events[e].index);
            else if (at != open.end() && *at == events[e].index)
                open.erase(at);
        }
    }
    // Covers the tail after the last edge, and the whole clip when there were no edges at all.
    if (fillGaps && previous < clip.end())
        emitRun(previous, clip.end(), base);
    return runs;
}

// Takes the runs by value so that the attributes can be moved, not copied, into the shared objects
// the storage keeps.
QList<MarkdownTextStorage::Run> storageRuns(StyleEntries runs) {
    QList<MarkdownTextStorage::Run> out;
    out.reserve(qsizetype(runs.size()));
    for (StyleEntry& run : runs)
        out.append({run.range, std::make_shared<const TextAttributes>(std::move(run.attributes))});
    return out;
}

// Passes 1 to 10 of formatted mode over `blocks`.
StyleEntries formattedEntries(const QList<BlockNode>& blocks, const MarkdownASTStyler::Ctx& ctx,
                              const StylingContext& context) {
    // The order of the calls below is the precedence of the passes: where two set the same member
    // over the same characters, the one further down wins. Moving a pass changes the look of
    // overlapping constructs.
    StyleEntries entries;
    entries.reserve(size_t(blocks.size()) * 8);
    for (const BlockNode& block : blocks) {
        // A block that only touches a scoped range is skipped, since meets() wants at least one
        // common character.
        if (ctx.scopedRanges &&
            std::none_of(ctx.scopedRanges->begin(), ctx.scopedRanges->end(),
                         [&](const TextRange& range) { return meets(block.range, range); }))
            continue;
        MarkdownASTStyler::style(block, ctx.baseFont, ctx, entries);
    }
    hideMarkers(blocks, ctx, entries);
    // Worked out once and used by both the bare URL and the incomplete link pass, so the two leave
    // out the same ranges.
    const QList<TextRange> exclusions = bareURLExclusions(blocks);
    styleBareURLs(ctx, exclusions, entries);
    styleIncompleteLinks(ctx, exclusions, taskCheckboxRanges(blocks), entries);
    // The order in this list counts as well: each pass returns its own entries, which are appended
    // behind those before it.
    for (StyleEntries (*pass)(const StylingContext&) :
         {styleBlockLatex, styleInlineLatex, styleImages, styleLinks, styleTables, styleFrontmatter}) {
        StyleEntries more = pass(context);
        entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return entries;
}

// Ranges of entries that carry "no spelling marks", for the layout's spelling marks.
QList<TextRange> noSpellingRanges(const StyleEntries& entries) {
    // The ranges are kept as they come. They may overlap, and with a scope they may reach past it;
    // applyScoped clips them before it writes to the storage.
    QList<TextRange> ranges;
    for (const StyleEntry& entry : entries) {
        if (entry.attributes.spellingState == 0)
            ranges.append(entry.range);
    }
    return ranges;
}

// Does nothing without a bridge or its layout manager, and skips a range the bridge cannot convert
// to the layout's positions.
void clearSpellingMarks(LayoutBridge* bridge, const QList<TextRange>& ranges) {
    if (!bridge || !bridge->textLayoutManager())
        return;
    for (const TextRange& range : ranges) {
        if (const std::optional<TextRange> converted = bridge->textRange(range))
            bridge->textLayoutManager()->removeSpellingMarks(*converted);
    }
}

// The redraw is asked for in any case, the layout only for the editor's own view. Layout goes down
// to the bottom of the visible part, so the callers run this after the storage has its new
// attributes.
void ensureVisibleLayout(StyledTextView& view) {
    view.setNeedsDisplayInVisibleRect();
    if (MarkdownDocumentLayout* layout = view.editorLayout())
        layout->ensureLayout(view.visibleRect().bottom());
}

}  // namespace

// --- Base style and contexts -------------------------------------------------

BaseStyle baseFontAndParagraphStyle(const QString& fontName, const MarkdownEditorConfiguration& config,
                                    double fontSize) {
    // Source mode leaves fontName aside and takes its font from the source style, or the system
    // font when that names none. The scaled size is rounded exactly as in
    // MarkdownSourceStyler::style, whose fonts have to match this one.
    QFont font;
    if (config.renderingMode == RenderingMode::source) {
        const double size = std::round(fontSize * config.source.fontScale);
        font = config.source.fontName ? MarkdownPlatform::font(*config.source.fontName, size)
                                      : MarkdownPlatform::systemFont(size, true);
    } else {
        font = MarkdownPlatform::font(fontName, fontSize);
    }
    const double h = naturalLineHeight(font);
    TextParagraphStyle style;
    // With a natural height of 18.2, an extra spacing of 4 and a factor of 0.5, the minimum line
    // height is 19 + 4 = 23 and the paragraph spacing is 9.1 rounded up to 10. The extra is added
    // after rounding, so a fraction in it is kept.
    style.minimumLineHeight = std::ceil(h) + config.paragraph.lineHeightExtraSpacing;
    style.paragraphSpacing = std::ceil(h * config.paragraph.spacingFactor);
    style.paragraphSpacingBefore = 0;
    style.lineBreakMode = TextParagraphStyle::LineBreakMode::byWordWrapping;
    // Stops lie at multiples of the list indent: an indent of 20 gives 20, 40 and so on up to 480.
    for (int k = 1; k <= 24; ++k)
        style.tabStops.append(k * config.lists.indentPerLevel);
    style.defaultTabInterval = 0;
    return {font, shareParagraphStyle(style)};
}

TextAttributes baseAttributes(const QFont& font, const SharedParagraphStyle& paragraphStyle,
                              const MarkdownEditorTheme& theme) {
    // Sets just the font, colour and paragraph style. Both roads and the typing attributes go
    // through here, so newly typed text starts out like restyled plain text.
    TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = theme.bodyText;
    attributes.paragraphStyle = paragraphStyle;
    return attributes;
}

// Finds the name behind a font by building each known name at the same size and comparing. The
// incremental road is handed a font while the passes want a name. When none matches, the family
// name is used.
QString fontNameOf(const QFont& font) {
    const double size = MarkdownPlatform::pointSize(font);
    for (const QString& name : {MarkdownFontName::system, MarkdownFontName::serif, MarkdownFontName::monospaced}) {
        if (MarkdownPlatform::font(name, size) == font)
            return name;
    }
    return font.family();
}

// Sorts the tokens into the lookups the passes share. The code, table, quote and heading lookups
// take tokens of the whole list, in scope or not; the bounds limit scopedTokens alone.
StylingContext StylingContext::make(const QString& text, QList<MarkdownToken> tokens, QSet<qsizetype> active,
                                    const QFont& baseFont, const QString& fontName, LayoutBridge* bridge,
                                    const MarkdownEditorConfiguration& config, std::optional<TextRange> scopeBounds) {
    StylingContext context;
    context.nsText = text;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        // The const access keeps Qt's implicitly shared list from making a copy of its own on
        // indexing.
        const MarkdownToken& token = std::as_const(tokens)[i];
        switch (token.kind) {
        case MarkdownTokenKind::codeBlock:
        case MarkdownTokenKind::inlineCode: context.codeTokens.add(token); break;
        case MarkdownTokenKind::table: context.tableTokens.add(token); break;
        case MarkdownTokenKind::blockquote: context.quoteTokens.add(token); break;
        case MarkdownTokenKind::heading: context.headingTokens.add(token); break;
        default: break;
        }
        // The bounds are one range around the whole scope, so a token between two scoped parts
        // passes as well. The number stored is the position in this token list, which may be a
        // selection of the document's tokens.
        if (!scopeBounds ||
            (token.range.location < scopeBounds->end() && scopeBounds->location < token.range.end()))
            context.scopedTokens.append(i);
    }
    // Runs after the last token was added and before any pass can read the lookups.
    for (TokenRanges* ranges : {&context.codeTokens, &context.tableTokens, &context.quoteTokens, &context.headingTokens})
        ranges->finish();
    // The list is moved only now, because the loop above still reads it.
    context.tokens = std::move(tokens);
    context.activeTokenIndices = std::move(active);
    context.baseFont = baseFont;
    context.layoutBridge = bridge;
    context.baseDefaultLineHeight = std::ceil(naturalLineHeight(baseFont));
    static const PlainTextSyntaxHighlighter plain;
    context.codeBackgroundColor = (config.services.syntaxHighlighter ? *config.services.syntaxHighlighter
                                                                     : static_cast<const SyntaxHighlighter&>(plain))
                                      .backgroundColor();
    context.latexMarkerFont = MarkdownPlatform::font(fontName, config.markers.hiddenMarkerFontSize);
    context.configuration = config;
    context.scopeBounds = scopeBounds;
    return context;
}

// --- The two roads -----------------------------------------------------------

namespace {

// The parts of `scope` (in text order, apart) on lines longer than
// styledLineAtMost. Only the lines the scope meets are looked at.
QList<TextRange> longLineParts(QStringView text, const QList<TextRange>& scope) {
    // A line is judged by its full length, even if the scope meets a few characters of it. If the
    // limit were 100, a scope {50, 200} over a line from 0 to 180 followed by short lines would
    // give the part {50, 130}.
    QList<TextRange> parts;
    for (const TextRange& range : scope) {
        const qsizetype end = std::min(saturatedEnd(range), text.size());
        // The search starts one character before the range, so a range that begins right after a
        // line feed starts its own line. Position 0 is handled apart because lastIndexOf reads -1
        // as the last character; with no line feed found, -1 + 1 gives 0.
        qsizetype lineStart = range.location > 0 ? text.lastIndexOf(u'\n', range.location - 1) + 1 : 0;
        while (lineStart < end) {
            // The last line may have no line feed and then ends with the text. The line feed
            // itself counts neither towards the length nor as part of the result.
            qsizetype lineEnd = text.indexOf(u'\n', lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            if (lineEnd - lineStart > styledLineAtMost) {
                const qsizetype from = std::max(lineStart, range.location);
                const qsizetype to = std::min(lineEnd, end);
                if (to > from)
                    parts.append({from, to - from});
            }
            lineStart = lineEnd + 1;
        }
    }
    // Scope ranges may be unordered or overlap, while the users of this list search it by halves.
    // Sorting and joining the parts that overlap or touch makes it ordered and apart.
    std::sort(parts.begin(), parts.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    QList<TextRange> merged;
    for (const TextRange& part : std::as_const(parts)) {
        if (!merged.isEmpty() && merged.back().end() >= part.location)
            merged.back().length = std::max(merged.back().end(), part.end()) - merged.back().location;
        else
            merged.append(part);
    }
    return merged;
}

// `ranges` with the (ordered, apart) `cuts` taken out of them.
QList<TextRange> rangesWithout(const QList<TextRange>& ranges, const QList<TextRange>& cuts) {
    // Taking {20, 10} and {90, 20} out of {0, 100} leaves {0, 20} and {30, 60}. A range that lies
    // wholly within a cut leaves nothing.
    QList<TextRange> left;
    for (const TextRange& range : ranges) {
        qsizetype from = range.location;
        const qsizetype end = saturatedEnd(range);
        // Finds the first cut that ends after the range starts. Halving works on the ends because
        // the cuts are ordered and apart, so their ends ascend too.
        auto cut = std::lower_bound(cuts.begin(), cuts.end(), from,
                                    [](const TextRange& c, qsizetype at) { return c.end() <= at; });
        for (; cut != cuts.end() && cut->location < end; ++cut) {
            if (cut->location > from)
                left.append({from, cut->location - from});
            from = std::max(from, cut->end());
        }
        if (end > from)
            left.append({from, end - from});
    }
    return left;
}

// `entries` with the plain parts cut out of them, and over each plain part one
// entry that keeps spelling off.
StyleEntries plainOver(StyleEntries entries, const QList<TextRange>& plain) {
    if (plain.isEmpty())
        return entries;
    StyleEntries kept;
    kept.reserve(entries.size() + size_t(plain.size()));
    for (StyleEntry& entry : entries) {
        // The pieces take the place of their entry in the list, so the order that decides which
        // entry wins is kept. An entry wholly on plain parts disappears. The last piece takes the
        // attributes by move, the ones before it by copy.
        const QList<TextRange> pieces = rangesWithout({entry.range}, plain);
        for (qsizetype i = 0; i < pieces.size(); ++i)
            kept.push_back({pieces[i], i + 1 < pieces.size() ? entry.attributes : std::move(entry.attributes)});
    }
    TextAttributes spellingOff;
    spellingOff.spellingState = 0;
    for (const TextRange& part : plain)
        kept.push_back({part, spellingOff});
    return kept;
}

// What the incremental road styles from: the tokens (every one, or those of the
// blocks the scope meets with their indices) and the blocks (none: the scanner's).
struct ScopeParse {
    QList<MarkdownToken> tokens;
    // Runs parallel to the tokens. Empty means that the tokens are the full list and a token's
    // position is its index.
    QList<qsizetype> tokenIndices;
    // When unset, the document parser is called without blocks and finds them in the text itself.
    std::optional<QList<Block>> blocks;
    // Set on the road that starts from a snapshot, and handed on to the formatted passes through
    // their context.
    std::optional<MarkdownSnapshot> document;
};

// `parse` without the tokens that lie wholly on the lines too long to style
// (`plain`, ordered and apart), with the indices of those it keeps: no pass
// looks at what such a line holds, an image to fetch or a formula to typeset,
// a link or a code span. A token that reaches past such a line (a code block
// around it) is kept for the rest of it.
void dropTokensOnPlainLines(ScopeParse& parse, const QList<TextRange>& plain) {
    if (plain.isEmpty() || parse.tokens.isEmpty())
        return;
    QList<MarkdownToken> kept;
    QList<qsizetype> indices;
    kept.reserve(parse.tokens.size());
    indices.reserve(parse.tokens.size());
    for (qsizetype i = 0; i < parse.tokens.size(); ++i) {
        const TextRange range = parse.tokens[i].range;
        // The part before the first one that starts after the token is the only one that can hold
        // the token's start. With plain parts {100, 100} and {300, 50}, a token from 120 to 130 is
        // dropped, while one from 190 to 210 reaches past 200 and stays.
        const auto part = std::upper_bound(plain.begin(), plain.end(), range.location,
                                           [](qsizetype at, const TextRange& p) { return at < p.location; });
        if (part != plain.begin() && std::prev(part)->location <= range.location && range.end() <= std::prev(part)->end())
            continue;
        kept.append(parse.tokens[i]);
        // Removing tokens shifts the positions of those behind them, so from here on the original
        // indices have to be carried along, even when the list was complete before.
        indices.append(parse.tokenIndices.isEmpty() ? i : parse.tokenIndices[i]);
    }
    parse.tokens = std::move(kept);
    parse.tokenIndices = std::move(indices);
}

// The entries of every pass of the mode over `styled` (the parts of a scope on
// lines short enough to style).
StyleEntries entriesOver(const QString& text, const QList<TextRange>& styled, ScopeParse parse, const QFont& baseFont,
                         const QString& fontName, double fontSize, qsizetype caret, const QSet<qsizetype>& activeTokenIndices,
                         LayoutBridge* bridge, const MarkdownEditorConfiguration& config,
                         std::optional<MarkdownASTStyler::CutBody> cutBody) {
    if (styled.isEmpty())
        return {};  // only plain lines: no pass runs (with no scope one would take the whole text)
    // Source mode needs neither the caret nor the active tokens: its styling does not depend on
    // where the cursor is.
    if (config.renderingMode == RenderingMode::source)
        return MarkdownSourceStyler::style(text, parse.tokens, styled, config, fontSize, parse.blocks);
    // The context gets one range around the styled parts, while the AST styler's context below
    // gets the parts themselves. Moving the tokens out leaves parse.blocks intact for the parser
    // call at the end.
    StylingContext context = StylingContext::make(text, std::move(parse.tokens), activeTokenIndices, baseFont, fontName,
                                                  bridge, config, scopeBounds(styled, text.size()));
    context.tokenIndices = std::move(parse.tokenIndices);
    context.document = std::move(parse.document);
    MarkdownASTStyler::Ctx ctx = MarkdownASTStyler::Ctx::make(text, fontName, baseFont, caret, config, styled);
    ctx.cutBody = std::move(cutBody);
    return formattedEntries(parse.blocks ? MarkdownDocumentParser::parse(text, *parse.blocks, styled)
                                         : MarkdownDocumentParser::parse(text, styled),
                            ctx, context);
}

// `scope` is what is restyled; `plain` the parts of it on lines too long to
// style, which take the base attributes alone (the passes see the rest).
void applyScoped(StyledTextView& view, LayoutBridge* bridge, const QList<TextRange>& scope,
                 const QList<TextRange>& plain, const QFont& baseFont,
                 const SharedParagraphStyle& baseParagraphStyle, double fontSize, qsizetype caret,
                 const QSet<qsizetype>& activeTokenIndices, ScopeParse parse, const MarkdownEditorConfiguration& config,
                 std::optional<MarkdownASTStyler::CutBody> cutBody = std::nullopt) {
    // Runs the incremental road from end to end: passes over the short lines, plain entries over
    // the long ones, spelling marks removed, runs written within the scope, then the visible part
    // laid out. The scope must already be valid, and `plain` must come from the same text and
    // scope.
    const TextAttributes base = baseAttributes(baseFont, baseParagraphStyle, config.theme);
    const QString text = view.string();
    const QList<TextRange> styled = plain.isEmpty() ? scope : rangesWithout(scope, plain);
    // Has to come before the next call, which takes the parse away by move.
    dropTokensOnPlainLines(parse, plain);
    StyleEntries entries = entriesOver(text, styled, std::move(parse), baseFont, fontNameOf(baseFont), fontSize, caret,
                                       activeTokenIndices, bridge, config, std::move(cutBody));
    entries = plainOver(std::move(entries), plain);
    const QList<TextRange> noSpelling = noSpellingRanges(entries);
    clearSpellingMarks(bridge, noSpelling);
    if (MarkdownTextStorage* storage = view.textStorage()) {
        // Puts the spelling changes and the new runs into one edit. applyStyleEntries opens a pair
        // of its own inside this one, so beginEditing and endEditing must stay balanced.
        storage->beginEditing();
        TextAttributes spelling;
        spelling.spellingState = 0;
        // Within the scope only: a code block's entry spans the block, of which a
        // key restyles a line or two, and the runs outside are left as they are.
        for (const TextRange& range : noSpelling) {
            // A code block entry from 100 to 900 with a scope from 300 to 340 touches just {300,
            // 40}.
            for (const TextRange& part : scope) {
                const qsizetype start = std::max(range.location, part.location);
                const qsizetype end = std::min(saturatedEnd(range), part.end());
                if (end > start)
                    storage->addAttributes({start, end - start}, spelling);
            }
        }
        applyStyleEntries(entries, scope, base, *storage);
        storage->endEditing();
    }
    // Also reached when the view has no storage, so the redraw is requested even though nothing
    // was written.
    ensureVisibleLayout(view);
}

// The typing attributes, and the valid scope; false (after a redraw) when none is left.
bool prepareScope(StyledTextView& view, const QList<TextRange>& scopeRanges, const QFont& baseFont,
                  const SharedParagraphStyle& baseParagraphStyle, const MarkdownEditorConfiguration& config,
                  QList<TextRange>& scope) {
    // Set before the scope is checked, so the typing attributes follow a new font or theme even
    // when there is nothing to restyle.
    view.setTypingAttributes(baseAttributes(baseFont, baseParagraphStyle, config.theme));
    scope = validScopeRanges(scopeRanges);
    if (scope.isEmpty()) {
        view.setNeedsDisplayInVisibleRect();
        return false;
    }
    return true;
}

}  // namespace

// The road for callers without a snapshot. Missing tokens are made from the whole text, and the
// blocks stay unset, so the document parser looks for them itself. The tokens are the full list,
// hence no indices.
void applyStyling(StyledTextView& view, LayoutBridge* bridge, const QList<TextRange>& scopeRanges,
                  const QFont& baseFont, const SharedParagraphStyle& baseParagraphStyle, double fontSize,
                  qsizetype caret, const QSet<qsizetype>& activeTokenIndices,
                  const std::optional<QList<MarkdownToken>>& tokens, const MarkdownEditorConfiguration& config) {
    QList<TextRange> scope;
    if (!prepareScope(view, scopeRanges, baseFont, baseParagraphStyle, config, scope))
        return;
    const QList<TextRange> plain = longLineParts(view.string(), scope);
    ScopeParse parse;
    parse.tokens = tokens ? *tokens : MarkdownTokenizer::tokenize(view.string());
    applyScoped(view, bridge, scope, plain, baseFont, baseParagraphStyle, fontSize, caret, activeTokenIndices, std::move(parse),
                config);
}

// The same road from a snapshot, which is asked just for the tokens and blocks that meet the
// styled parts, so the whole text need not be tokenized again.
void applyStyling(StyledTextView& view, LayoutBridge* bridge, const QList<TextRange>& scopeRanges,
                  const QFont& baseFont, const SharedParagraphStyle& baseParagraphStyle, double fontSize,
                  qsizetype caret, const QSet<qsizetype>& activeTokenIndices, const MarkdownSnapshot& document,
                  const MarkdownEditorConfiguration& config, std::optional<MarkdownASTStyler::CutBody> cutBody) {
    QList<TextRange> scope;
    if (!prepareScope(view, scopeRanges, baseFont, baseParagraphStyle, config, scope))
        return;
    const QList<TextRange> plain = longLineParts(view.string(), scope);
    const QList<TextRange> styled = plain.isEmpty() ? scope : rangesWithout(scope, plain);
    ScopeParse parse;
    // When the scope holds nothing but long lines, the parse stays empty; entriesOver then runs no
    // pass and the parts get their plain entries.
    if (!styled.isEmpty()) {
        MarkdownSnapshot::IndexedTokens near = document.tokensMeeting(styled);
        parse.tokens = std::move(near.tokens);
        parse.tokenIndices = std::move(near.indices);
        parse.blocks = document.blocksMeeting(styled);
    }
    parse.document = document;
    applyScoped(view, bridge, scope, plain, baseFont, baseParagraphStyle, fontSize, caret, activeTokenIndices, std::move(parse),
                config, std::move(cutBody));
}

// Gives the entries without writing them, so the text needs no view. A text with a line too long
// to style is treated as a scope with those lines cut out; any other text is styled without a
// scope, which the passes take as the whole of it.
StyleEntries wholeDocumentEntries(const QString& text, const QList<MarkdownToken>& tokens, const QString& fontName,
                                  double fontSize, qsizetype caret, const QSet<qsizetype>& activeTokenIndices,
                                  LayoutBridge* bridge, const MarkdownEditorConfiguration& config) {
    if (const QList<TextRange> plain = longLineParts(text, {{0, text.size()}}); !plain.isEmpty()) {
        // The passes over the other lines only, as the incremental road runs them.
        ScopeParse parse;
        parse.tokens = tokens;
        // The tokens came as the full list, so this also records their original indices before
        // some are removed.
        dropTokensOnPlainLines(parse, plain);
        return plainOver(entriesOver(text, rangesWithout({{0, text.size()}}, plain), std::move(parse),
                                     MarkdownPlatform::font(fontName, fontSize), fontName, fontSize, caret, activeTokenIndices, bridge, config, std::nullopt),
                         plain);
    }
    if (config.renderingMode == RenderingMode::source)
        return plainOver(MarkdownSourceStyler::style(text, tokens, std::nullopt, config, fontSize),
                         longLineParts(text, {{0, text.size()}}));
    const QFont baseFont = MarkdownPlatform::font(fontName, fontSize);
    // No bounds are given, so scopedTokens takes in the whole token list.
    const StylingContext context =
        StylingContext::make(text, tokens, activeTokenIndices, baseFont, fontName, bridge, config, std::nullopt);
    const MarkdownASTStyler::Ctx ctx = MarkdownASTStyler::Ctx::make(text, fontName, baseFont, caret, config, std::nullopt);
    return plainOver(formattedEntries(MarkdownDocumentParser::parse(text), ctx, context),
                     longLineParts(text, {{0, text.size()}}));
}

// Replaces the attributes of the whole text, with base font and paragraph style worked out anew
// from the configuration. The incremental road is handed these two instead, so its caller must
// pass values that fit the same configuration.
void restyleWholeDocument(StyledTextView& view, LayoutBridge* bridge, const QString& fontName, double fontSize,
                          qsizetype caret, const QSet<qsizetype>& activeTokenIndices,
                          const std::optional<QList<MarkdownToken>>& tokens,
                          const MarkdownEditorConfiguration& config) {
    const BaseStyle style = baseFontAndParagraphStyle(fontName, config, fontSize);
    const TextAttributes base = baseAttributes(style.font, style.paragraphStyle, config.theme);
    const QString text = view.string();
    const QList<MarkdownToken> allTokens = tokens ? *tokens : MarkdownTokenizer::tokenize(text);
    const StyleEntries entries =
        wholeDocumentEntries(text, allTokens, fontName, fontSize, caret, activeTokenIndices, bridge, config);
    clearSpellingMarks(bridge, noSpellingRanges(entries));
    if (MarkdownTextStorage* storage = view.textStorage()) {
        // The runs, with the base attributes where no entry reaches: a fresh text
        // carrying the base attributes, every run set over it.
        std::vector<qsizetype> all;
        all.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // An entry that reaches outside the text is left out whole, not shortened. The indices
            // are collected in ascending order, as mergedRuns expects.
            const TextRange r = entries[i].range;
            if (r.length > 0 && r.location >= 0 && r.location != TextRange::notFound && r.end() <= text.size())
                all.push_back(qsizetype(i));
        }
        storage->beginEditing();
        // Gaps are filled, so the runs cover the text from end to end and no attribute of the
        // earlier styling survives.
        storage->replaceRuns({0, text.size()}, storageRuns(mergedRuns(entries, all, {0, text.size()}, base, true)));
        storage->endEditing();
    }
    view.setTypingAttributes(base);
    ensureVisibleLayout(view);
}

// Turns overlapping entries into separate runs in text order, with the base merged in. Unlike the
// two roads it leaves out the stretches no entry covers, so the result may have holes.
StyleEntries flattenStyleEntries(const StyleEntries& entries, const TextAttributes& base, qsizetype textLength) {
    std::vector<qsizetype> valid;
    valid.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TextRange r = entries[i].range;
        // The length is compared with the space left, since adding it to the location could
        // overflow. In a text of 10, {8, 3} is out because 3 is more than the 2 left.
        if (r.length > 0 && r.location >= 0 && r.location != TextRange::notFound && r.length <= textLength - r.location)
            valid.push_back(qsizetype(i));
    }
    if (valid.empty())
        return {};
    return mergedRuns(entries, valid, {0, textLength}, base, false);
}

// Replaces the runs of each scope range with the base and the entries that meet it, and touches
// nothing outside. Gaps are filled with the base, which is how attributes of a construct that is
// gone disappear.
void applyStyleEntries(const StyleEntries& entries, const QList<TextRange>& scope, const TextAttributes& base,
                       MarkdownTextStorage& storage) {
    // Below the threshold each range looks through the entire entry list; from there on the index
    // is built once to avoid that product. For ranges that are not empty, both ways give the same
    // entries in the same ascending order.
    std::optional<ScopeEntryIndex> index;
    if (scope.size() >= scopeIndexThreshold)
        index = scopeEntryIndex(entries, scope);
    storage.beginEditing();
    for (qsizetype i = 0; i < scope.size(); ++i) {
        const TextRange range = scope[i];
        std::vector<qsizetype> meeting;
        if (index) {
            // Two neighbouring offsets enclose this range's slice of the index, which is why there
            // is one offset more than there are ranges.
            meeting.assign(index->entries.begin() + index->offsets[size_t(i)],
                           index->entries.begin() + index->offsets[size_t(i + 1)]);
        } else {
            for (size_t e = 0; e < entries.size(); ++e) {
                if (meets(entries[e].range, range))
                    meeting.push_back(qsizetype(e));
            }
        }
        storage.replaceRuns(range, storageRuns(mergedRuns(entries, meeting, range, base, true)));
    }
    storage.endEditing();
}

// Sweeps ranges and entries by start position to find which entries meet which range, then packs
// the pairs into one flat list with offsets. Entry indices refer to the list as passed in, and
// slices follow the order of `scope` as passed in, not the sorted one.
ScopeEntryIndex scopeEntryIndex(const StyleEntries& entries, const QList<TextRange>& scope) {
    ScopeEntryIndex index;
    // Filled with zeros first, so the early return still gives a usable index in which each range
    // has an empty slice.
    index.offsets.assign(size_t(scope.size()) + 1, 0);
    if (scope.isEmpty() || entries.empty())
        return index;
    // Positions are sorted instead of the entries, because the result must name entries by their
    // original index.
    std::vector<qsizetype> byStart(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        byStart[i] = qsizetype(i);
    std::stable_sort(byStart.begin(), byStart.end(), [&](qsizetype a, qsizetype b) {
        return entries[size_t(a)].range.location < entries[size_t(b)].range.location;
    });
    // Ranges are visited by ascending start. `next` can then only move forward, and an entry
    // dropped from `open` cannot be needed again.
    std::vector<qsizetype> scopeOrder(size_t(scope.size()));
    for (qsizetype i = 0; i < scope.size(); ++i)
        scopeOrder[size_t(i)] = i;
    std::stable_sort(scopeOrder.begin(), scopeOrder.end(),
                     [&](qsizetype a, qsizetype b) { return scope[a].location < scope[b].location; });
    std::vector<std::pair<qsizetype, qsizetype>> pairs;  // (scope index, entry index)
    std::vector<qsizetype> open;
    size_t next = 0;
    for (const qsizetype s : scopeOrder) {
        const TextRange range = scope[s];
        const qsizetype rangeEnd = saturatedEnd(range);
        while (next < byStart.size() && entries[size_t(byStart[next])].range.location < rangeEnd)
            open.push_back(byStart[next++]);
        // An entry that ends at or before this range's start cannot reach a later range, whose
        // start is no smaller.
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [&](qsizetype e) { return saturatedEnd(entries[size_t(e)].range) <= range.location; }),
                   open.end());
        for (const qsizetype e : open) {
            const TextRange entry = entries[size_t(e)].range;
            // Needed when scope ranges overlap: after {0, 100} has opened an entry at 50, the
            // range {10, 5} still finds it open though it does not meet it.
            if (entry.location < rangeEnd && entry.length > 0)
                pairs.emplace_back(s, e);
        }
    }
    // Counts are stored one place further on, so that the running sum turns them into start
    // offsets. The pairs (0, 4), (1, 2) and (0, 1) give the counts 0, 2, 1 and then the offsets 0,
    // 2, 3.
    for (const auto& pair : pairs)
        ++index.offsets[size_t(pair.first) + 1];
    for (size_t i = 1; i < index.offsets.size(); ++i)
        index.offsets[i] += index.offsets[i - 1];
    index.entries.assign(pairs.size(), 0);
    // A copy that holds the next free place of each range, so the offsets themselves stay as they
    // are. The pairs above fill the list as 4, 1, 2.
    std::vector<qsizetype> fill(index.offsets.begin(), index.offsets.end() - 1);
    for (const auto& pair : pairs)
        index.entries[size_t(fill[size_t(pair.first)]++)] = pair.second;
    for (size_t i = 0; i + 1 < index.offsets.size(); ++i) {
        // The sweep delivers entries by start position; sorting a slice brings back list order,
        // the ascending indices mergedRuns asks for. The example ends as 1, 4 for range 0 and 2
        // for range 1.
        if (index.offsets[i + 1] - index.offsets[i] >= 2)
            std::sort(index.entries.begin() + index.offsets[i], index.entries.begin() + index.offsets[i + 1]);
    }
    return index;
}

// Keeps the order of the ranges and drops exact repeats; ranges that merely overlap both stay. The
// search for repeats looks through the ranges kept so far, so its cost grows with the square of
// their number.
QList<TextRange> validScopeRanges(const QList<TextRange>& scope) {
    QList<TextRange> valid;
    for (const TextRange& range : scope) {
        if (range.location == TextRange::notFound || range.location < 0 || range.length <= 0 || valid.contains(range))
            continue;
        valid.append(range);
    }
    return valid;
}

// The smallest single range around the usable parts, with its end held to the text: {10, 5} and
// {40, 100} in a text of 60 give {10, 50}.
std::optional<TextRange> scopeBounds(const QList<TextRange>& scope, qsizetype textLength) {
    std::optional<qsizetype> low;
    qsizetype high = 0;
    for (const TextRange& range : scope) {
        if (range.length <= 0 || range.location < 0 || range.location == TextRange::notFound)
            continue;
        low = low ? std::min(*low, range.location) : range.location;
        high = std::max(high, std::min(saturatedEnd(range), textLength));
    }
    // Nothing is left when no part was usable or all of them start at or past the end of the text.
    // StylingContext::make reads a missing range as no limit, so a caller with an empty scope has
    // to stop before it gets there.
    if (!low || high <= *low)
        return std::nullopt;
    return TextRange{*low, high - *low};
}

}  // namespace scrivlet::MarkdownStyler
