// Passes 2 to 4 of formatted mode: collapsed markers of headings and inline
// elements the caret does not touch, bare addresses as links, and link syntax still
// being typed marked as unfinished.

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Styling/LinkDetector.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QTextBoundaryFinder>

namespace scrivlet::MarkdownStyler {

namespace {

using MarkdownASTStyler::collapsedMarker;
using MarkdownASTStyler::Ctx;

// Both comparisons need a positive overlap, so ranges that only abut do not meet, nor does an
// empty range: {0, 3} and {3, 2} give 3 < 3, false.
bool meets(TextRange a, TextRange b) { return std::max(a.location, b.location) < std::min(a.end(), b.end()); }

bool meetsAny(TextRange range, const QList<TextRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) { return meets(range, r); });
}

// Ranges in order of their start with the largest end so far, to find in
// logarithmic time whether a range meets one of them: a whole document holds
// thousands of code spans.
class SortedRanges {
public:
    // maxEnd_[j] holds the largest end among ranges_[0..j], which never falls as j grows.
    // Overlapping or nested input is therefore fine: {0, 10}, {2, 1}, {20, 5} give 10, 10, 25. The
    // two lists stay parallel and are not changed after construction.
    explicit SortedRanges(QList<TextRange> ranges) : ranges_(std::move(ranges)) {
        std::sort(ranges_.begin(), ranges_.end(),
                  [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
        for (const TextRange& r : ranges_)
            maxEnd_.push_back(std::max(maxEnd_.empty() ? 0 : maxEnd_.back(), r.end()));
    }
    // The binary search skips the ranges that start at or after the end of `range`. The walk then
    // goes backwards and stops once no earlier range can reach past its start. With {0, 10}, {2,
    // 1}, {20, 5} and the query {5, 3}, it starts at index 1, where {2, 1} does not meet, and goes
    // on because the largest end is 10; {0, 10} then meets. Stopping at the first miss would lose
    // such an enclosing range.
    bool anyMeets(TextRange range) const {
        const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), range.end(),
                                         [](const TextRange& r, qsizetype end) { return r.location < end; });
        for (qsizetype j = qsizetype(it - ranges_.begin()) - 1; j >= 0 && maxEnd_[size_t(j)] > range.location; --j) {
            if (meets(range, ranges_[j]))
                return true;
        }
        return false;
    }

private:
    QList<TextRange> ranges_;
    std::vector<qsizetype> maxEnd_;
};

bool touches(TextRange range, const Ctx& ctx) { return MarkdownASTStyler::caretTouches(range, ctx.caret, ctx.ns); }

void collapse(TextRange range, const Ctx& ctx, StyleEntries& entries) {
    // An empty marker has no characters to carry attributes, so it gets no entry.
    if (range.length > 0)
        entries.push_back({range, collapsedMarker(range, ctx)});
}

// An image the caret is not in reads as its picture (the picture pass draws it)
// or, where there is none, as its alt text alone: its address would run into
// the alt text (and in a link's text, the address a click follows is the
// link's). Without alt text the address is all there is to read, and stays.
void hideImageSource(const InlineNode& image, const Ctx& ctx, StyleEntries& entries) {
    // Markers 2 and 3 are read below, hence the check for four. Alt text of nothing but white
    // space counts as none.
    if (image.markers.size() < 4 ||
        text::trimmed(QStringView(ctx.ns).mid(image.content.location, image.content.length)).isEmpty())
        return;
    // From the start of the third marker to the end of the fourth, with everything between them:
    // markers at {5, 1} and {9, 1} give {5, 5}.
    const TextRange source{image.markers[2].location, image.markers[3].end() - image.markers[2].location};
    entries.push_back({source, hiddenText(ctx.ns.mid(source.location, source.length), ctx.inlineMarkerFont)});
}


// The searched ranges of a pass: the scope, or the whole text without one.
QList<TextRange> searchedRanges(const Ctx& ctx) {
    // An empty scope is not an absent one: it searches nothing, while an absent one searches the
    // whole text.
    if (ctx.scopedRanges)
        return *ctx.scopedRanges;
    return {TextRange{0, ctx.ns.size()}};
}

}  // namespace

// A block that meets the scope anywhere has all its markers handled, even those outside the scope;
// the later writing of the entries clips them to the scope ranges.
void hideMarkers(const QList<BlockNode>& blocks, const Ctx& ctx, StyleEntries& entries) {
    for (const BlockNode& block : blocks) {
        if (ctx.scopedRanges && !meetsAny(block.range, *ctx.scopedRanges))
            continue;
        switch (block.kind) {
        case BlockNode::Kind::heading:
            if (!touches(block.range, ctx)) {
                for (const TextRange& marker : block.markers)
                    collapse(marker, ctx, entries);
            }
            // The heading's own state is not passed down: with the caret elsewhere in the heading
            // its markers show, yet emphasis the caret does not touch stays collapsed.
            hideInlineMarkers(block.inlines, ctx, false, entries);
            break;
        case BlockNode::Kind::paragraph:
        case BlockNode::Kind::blockquote: hideInlineMarkers(block.inlines, ctx, false, entries); break;
        case BlockNode::Kind::list:
            for (const ListItem& item : block.items)
                hideInlineMarkers(item.inlines, ctx, false, entries);
            break;
        default: break;
        }
    }
}

// Walks the inline tree depth first. `enclosingActive` carries down that the caret touches an
// element around these nodes, which keeps the markers of everything nested in it visible. In **a
// *b* c** a caret beside the a shows the inner asterisks too.
void hideInlineMarkers(const QList<InlineNode>& nodes, const Ctx& ctx, bool enclosingActive, StyleEntries& entries) {
    for (const InlineNode& node : nodes) {
        const bool active = enclosingActive || touches(node.range, ctx);
        switch (node.kind) {
        case InlineNode::Kind::emphasis:
        case InlineNode::Kind::strikethrough:
            if (!active) {
                for (const TextRange marker : node.markers)
                    collapse(marker, ctx, entries);
            }
            hideInlineMarkers(node.children, ctx, active, entries);
            break;
        case InlineNode::Kind::link: {
            const bool inside = ctx.caret >= node.range.location && ctx.caret < node.range.end();
            if (enclosingActive || inside || touches(node.range, ctx)) {
                // The whole link shows as source, so the elements in its text show their markers
                // as well, wherever in the link the caret is.
                hideInlineMarkers(node.children, ctx, true, entries);
                break;
            }
            for (const TextRange marker : node.markers)
                collapse(marker, ctx, entries);
            // A link with fewer than four markers has no separate destination to hide, only the
            // markers collapsed above.
            if (node.markers.size() >= 4) {
                const TextRange destination{node.markers[2].location, node.markers[3].end() - node.markers[2].location};
                // This must follow the marker entries. Later entries apply over earlier ones, and
                // the kern here is worked out for the whole destination including its two markers,
                // so their own kerns have to give way to it.
                entries.push_back({destination, hiddenText(ctx.ns.mid(destination.location, destination.length),
                                                           ctx.inlineMarkerFont)});
            }
            hideInlineMarkers(node.children, ctx, false, entries);
            break;
        }
        case InlineNode::Kind::image:
        case InlineNode::Kind::escape:
            if (!active) {
                for (const TextRange marker : node.markers)
                    collapse(marker, ctx, entries);
                if (node.kind == InlineNode::Kind::image)
                    hideImageSource(node, ctx, entries);
            }
            break;
        // Nothing to do here: code spans have their markers hidden in the block pass, and inline
        // math has a pass of its own.
        case InlineNode::Kind::text:
        case InlineNode::Kind::code:
        case InlineNode::Kind::inlineLatex: break;
        }
    }
}

// Descends only into emphasis, links and strikethrough, so a code span nested at any depth of
// these is found. Ranges are appended in tree order.
void collectCodeSpanRanges(const QList<InlineNode>& nodes, QList<TextRange>& ranges) {
    for (const InlineNode& node : nodes) {
        if (node.kind == InlineNode::Kind::code)
            ranges.append(node.range);
        else if (node.kind == InlineNode::Kind::emphasis || node.kind == InlineNode::Kind::link ||
                 node.kind == InlineNode::Kind::strikethrough)
            collectCodeSpanRanges(node.children, ranges);
    }
}

// Code blocks and frontmatter are excluded whole, text blocks only where they hold code spans.
// Other kinds of block add nothing, so an address in them can still become a link.
QList<TextRange> bareURLExclusions(const QList<BlockNode>& blocks) {
    QList<TextRange> ranges;
    for (const BlockNode& block : blocks) {
        switch (block.kind) {
        case BlockNode::Kind::codeBlock:
        case BlockNode::Kind::frontmatter: ranges.append(block.range); break;
        case BlockNode::Kind::paragraph:
        case BlockNode::Kind::heading:
        case BlockNode::Kind::blockquote: collectCodeSpanRanges(block.inlines, ranges); break;
        case BlockNode::Kind::list:
            for (const ListItem& item : block.items)
                collectCodeSpanRanges(item.inlines, ranges);
            break;
        default: break;
        }
    }
    return ranges;
}

// The box of a task item, "[ ]", looks like bracketed text with no "(" after it. Without these
// ranges styleIncompleteLinks would colour it as an unfinished link.
QList<TextRange> taskCheckboxRanges(const QList<BlockNode>& blocks) {
    QList<TextRange> ranges;
    for (const BlockNode& block : blocks) {
        for (const ListItem& item : block.items) {
            if (item.checkbox)
                ranges.append(*item.checkbox);
        }
    }
    return ranges;
}

// An address that overlaps an exclusion even partly is dropped whole, not cut. The exclusions are
// sorted once, before the loops, because each address found is checked against them.
void styleBareURLs(const Ctx& ctx, const QList<TextRange>& exclusions, StyleEntries& entries) {
    if (ctx.scopedRanges && ctx.scopedRanges->isEmpty())
        return;
    const SortedRanges excluded(exclusions);
    for (const TextRange& range : searchedRanges(ctx)) {
        for (const DetectedLink& link : detectLinks(ctx.ns, range)) {
            if (excluded.anyMeets(link.range))
                continue;
            TextAttributes attributes;
            attributes.link = link.url;
            entries.push_back({link.range, std::move(attributes)});
        }
    }
}

const QList<QRegularExpression>& incompleteLinkPatterns() {
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        // In order: empty brackets, empty double brackets, an unclosed "[", bracketed text without
        // "(", an unclosed destination, and an empty destination. A finished [a](b) matches none.
        // Without the multiline option "$" means the end of the searched text, and the classes
        // exclude line breaks, so unclosed syntax is found on its last line only: "[a" matches,
        // "[a" followed by another line does not.
        for (const char* source : {R"(\[\])", R"(\[\[\]\])", R"(\[[^\]\r\n]*$)", R"(\[[^\]\r\n]+\](?!\())",
                                   R"(\[[^\]\r\n]+\]\([^)\r\n]*$)", R"(\[[^\]\r\n]+\]\(\))"}) {
            QRegularExpression pattern(QString::fromLatin1(source));
            if (pattern.isValid()) {
                pattern.optimize();
                list.append(pattern);
            }
        }
        return list;
    }();
    return patterns;
}

void styleIncompleteLinks(const Ctx& ctx, const QList<TextRange>& exclusions, const QList<TextRange>& checkboxes,
                          StyleEntries& entries) {
    // Each of the patterns begins with "[", so a text or range without one cannot match and skips
    // the searches.
    if (!ctx.ns.contains(u'['))
        return;
    const MarkdownEditorTheme& theme = ctx.config.theme;
    const MarkdownColor textColor = theme.incompleteLink.withAlphaComponent(ctx.config.link.incompleteLinkAlpha);
    const MarkdownColor bracketColor = theme.mutedText;
    const QList<TextRange> searched = searchedRanges(ctx);
    const SortedRanges excluded(exclusions + checkboxes);
    for (const QRegularExpression& pattern : incompleteLinkPatterns()) {
        for (const TextRange& range : searched) {
            // Clamped because the pointer below goes straight into the text: in a text of 100
            // characters {90, 20} becomes start 90, length 10.
            const qsizetype start = std::clamp<qsizetype>(range.location, 0, ctx.ns.size());
            const qsizetype length = std::clamp<qsizetype>(range.length, 0, ctx.ns.size() - start);
            // Anchors match at the ends of the searched range, as when searching a range.
            const QString subject = QString::fromRawData(ctx.ns.constData() + start, length);
            if (!subject.contains(u'['))
                continue;
            QRegularExpressionMatchIterator it = pattern.globalMatch(subject);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                // Match offsets count from the start of the searched range, so `start` brings them
                // back to positions in the document.
                const TextRange found{start + match.capturedStart(0), match.capturedLength(0)};
                if (found.length == 0 || excluded.anyMeets(found))
                    continue;
                // Runs of brackets and of other characters, character by character.
                const QStringView view = match.capturedView(0);
                // Stepping by grapheme keeps a run from starting inside a surrogate pair or
                // between a letter and its combining mark. A bracket with a combining mark is
                // longer than one unit and counts as text.
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, view.data(), view.size());
                qsizetype runStart = 0;
                // -1 means no run is open yet, so the first character opens one without an entry
                // being written.
                int runIsBracket = -1;
                for (qsizetype at = 0; at < view.size();) {
                    finder.setPosition(at);
                    qsizetype next = finder.toNextBoundary();
                    // Without a further boundary the rest is taken as one step, so that the loop
                    // always advances and ends.
                    if (next <= at)
                        next = view.size();
                    const bool bracket = next - at == 1 && QStringView(u"[]()").contains(view[at]);
                    // A run is written when the kind changes: "[ab](" gives {0, 1} muted and {1,
                    // 2} in the link colour here, and leaves {3, 2} open.
                    if (runIsBracket >= 0 && bracket != bool(runIsBracket)) {
                        TextAttributes colour;
                        colour.foregroundColor = runIsBracket ? bracketColor : textColor;
                        entries.push_back({{found.location + runStart, at - runStart}, std::move(colour)});
                        runStart = at;
                    }
                    runIsBracket = bracket;
                    at = next;
                }
                // The last run has no change of kind after it, so it is written here, up to the
                // end of the match.
                if (runIsBracket >= 0) {
                    TextAttributes colour;
                    colour.foregroundColor = runIsBracket ? bracketColor : textColor;
                    entries.push_back({{found.location + runStart, view.size() - runStart}, std::move(colour)});
                }
            }
        }
    }
}

}  // namespace scrivlet::MarkdownStyler
