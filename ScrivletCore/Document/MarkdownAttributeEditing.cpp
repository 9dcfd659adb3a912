/*
 * Finds the image, link or bare address under a caret and turns a change of its attributes into
 * one text replacement. The search parses just the caret's line, walks the inline nodes first, and
 * scans for bare addresses only when the nodes give no target and the caller asked for that kind.
 * The resulting target carries the ranges and parsed attributes that the edit step needs, so the
 * two must refer to the same text. Nothing is modified here: the caller gets the range and its
 * replacement.
 */
#include "ScrivletCore/Document/MarkdownAttributeEditing.h"

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/TextSupport.h"

namespace scrivlet::MarkdownAttributeEditing {

namespace {

using Kind = MarkdownAttributeTarget::Kind;

// Both ends count: a range at 3 of length 4 covers carets 3 to 7. Two touching ranges therefore
// both cover the caret between them.
bool covers(TextRange r, qsizetype location) { return r.location <= location && r.end() >= location; }

// Leaves the last match in `result`: a later sibling overwrites an earlier one, and a node nested
// in a link overwrites the link. With both kinds asked for, a caret on an image inside a link
// gives the image.
void visit(const QList<InlineNode>& nodes, qsizetype location, QStringView text, const QList<Kind>& kinds,
           std::optional<MarkdownAttributeTarget>& result) {
    for (const InlineNode& node : nodes) {
        if (!covers(node.range, location))
            continue;
        switch (node.kind) {
        case InlineNode::Kind::emphasis:
        case InlineNode::Kind::strikethrough:
            visit(node.children, location, text, kinds, result);
            break;
        case InlineNode::Kind::image:
        case InlineNode::Kind::link: {
            const Kind kind = node.kind == InlineNode::Kind::image ? Kind::image : Kind::link;
            if (kinds.contains(kind)) {
                // Without the fourth marker there is no closing parenthesis to measure to, and
                // whatever an earlier or enclosing node left in `result` is dropped too.
                if (node.markers.size() < 4) {
                    result.reset();
                } else {
                    MarkdownAttributeTarget t;
                    t.kind = kind;
                    t.range = {node.range.location, node.markers[3].end() - node.range.location};
                    if (node.markers.size() >= 5) {
                        t.attributesRange = node.markers[4];
                        const auto block = MarkdownAttributes::fromSource(
                            text.mid(node.markers[4].location, node.markers[4].length));
                        // A block that does not parse counts as having no attributes, but its
                        // range is kept, so an edit replaces the malformed text instead of adding
                        // a second block.
                        t.attributes = block.value_or(MarkdownAttributes());
                    }
                    t.destination = text.mid(node.url.location, node.url.length).toString();
                    result = t;
                }
            }
            if (node.kind == InlineNode::Kind::link)
                visit(node.children, location, text, kinds, result);
            break;
        }
        default:
            break;
        }
    }
}

bool isAddressStop(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c == u'<' || c == u'>' || c == u'"' || c == u'`';
}

bool startsAddressAt(QStringView line, qsizetype i) {
    if (i > 0 && (line[i - 1].isLetterOrNumber() || line[i - 1] == u'/' || line[i - 1] == u'.' || line[i - 1] == u'@'))
        return false;
    const QStringView rest = line.mid(i);
    return rest.startsWith(u"http://") || rest.startsWith(u"https://") || rest.startsWith(u"www.");
}

}  // namespace

QList<TextRange> detectWebAddresses(QStringView line) {
    QList<TextRange> found;
    qsizetype i = 0;
    while (i < line.size()) {
        if (!startsAddressAt(line, i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < line.size() && !isAddressStop(line[end]))
            ++end;
        // Sentence punctuation and unbalanced closing brackets are not part of it.
        while (end > i) {
            const QChar last = line[end - 1];
            if (QStringView(u".,;:!?'*_~").contains(last)) {
                --end;
                continue;
            }
            if (last == u')' || last == u']' || last == u'}') {
                const QChar open = last == u')' ? u'(' : (last == u']' ? u'[' : u'{');
                const QStringView run = line.mid(i, end - i);
                if (run.count(open) < run.count(last)) {
                    --end;
                    continue;
                }
            }
            break;
        }
        const QStringView candidate = line.mid(i, end - i);
        const qsizetype prefix = candidate.startsWith(u"https://") ? 8 : (candidate.startsWith(u"http://") ? 7 : 4);
        if (candidate.size() > prefix)
            found.append({i, end - i});
        i = qMax(end, i + 1);
    }
    return found;
}

std::optional<MarkdownAttributeTarget> target(qsizetype location, QStringView text, const QList<Kind>& kinds) {
    if (location < 0 || location > text.size())
        return std::nullopt;
    // A caret at the end of the text has no unit under it, so the line is looked up from the last
    // unit instead.
    const qsizetype probe = text.isEmpty() ? 0 : qMin(location, text.size() - 1);
    const TextRange lineRange = text::lineRange(text, {probe, 0});
    qsizetype lineEnd = lineRange.end();
    while (lineEnd > lineRange.location && (text[lineEnd - 1] == u'\n' || text[lineEnd - 1] == u'\r'))
        --lineEnd;
    const QStringView line = text.mid(lineRange.location, lineEnd - lineRange.location);
    if (line.isEmpty())
        return std::nullopt;
    // The parser counts from the start of the line; shifting makes node ranges comparable with
    // `location` and usable on `text`.
    const QList<InlineNode> nodes = InlineParser::shifted(InlineParser::parse(line), lineRange.location);
    std::optional<MarkdownAttributeTarget> result;
    visit(nodes, location, text, kinds, result);
    if (result || !kinds.contains(Kind::bareURL))
        return result;

    QList<TextRange> excluded;
    for (const InlineNode& node : nodes) {
        if (node.kind == InlineNode::Kind::code || node.kind == InlineNode::Kind::link ||
            node.kind == InlineNode::Kind::image || node.kind == InlineNode::Kind::inlineLatex)
            excluded.append(node.range);
    }
    for (TextRange match : detectWebAddresses(line)) {
        match.location += lineRange.location;
        if (!covers(match, location))
            continue;
        bool overlapsExcluded = false;
        for (const TextRange& x : excluded) {
            // Strict comparison: ranges that only touch, such as 0 to 5 and 5 to 9, do not
            // overlap.
            if (qMin(x.end(), match.end()) > qMax(x.location, match.location))
                overlapsExcluded = true;
        }
        if (overlapsExcluded)
            continue;
        const QString address = text.mid(match.location, match.length).toString();
        if (!(address.startsWith(u"http://") || address.startsWith(u"https://") || address.startsWith(u"www.")))
            continue;
        MarkdownAttributeTarget t;
        t.kind = Kind::bareURL;
        t.range = match;
        t.destination = address;
        return t;
    }
    return std::nullopt;
}

// The change runs on a copy, and the comparison covers the items and their order. Clearing the
// size of a target with a malformed block thus gives no edit, since its attributes were empty
// already.
std::optional<MarkdownAttributeEdit> edit(const MarkdownAttributeTarget& target, const Change& change) {
    MarkdownAttributes changed = target.attributes;
    change(changed);
    if (changed == target.attributes)
        return std::nullopt;
    const QString block = changed.markdown();
    MarkdownAttributeEdit e;
    if (target.kind == Kind::bareURL) {
        if (block.isEmpty())
            return std::nullopt;
        e.range = target.range;
        e.replacement = u'[' + target.destination + QStringLiteral("](") + target.destination + u')' + block;
        e.resultRange = {target.range.location, e.replacement.size()};
        return e;
    }
    // Without a block this is an empty range after the target, hence an insertion. With one, the
    // whole block is replaced, and an empty `block` deletes it.
    e.range = target.attributesRange ? *target.attributesRange : TextRange{target.range.end(), 0};
    e.replacement = block;
    // `target.range` leaves the old block out, so its length plus the new block is right for
    // insertion and replacement alike.
    e.resultRange = {target.range.location, target.range.length + block.size()};
    return e;
}

Change setSize(std::optional<MarkdownAttributes::Size> size) {
    // The value is captured by copy, so the change may outlive this call.
    return [size](MarkdownAttributes& a) { a.setSize(size); };
}

Change setAlignment(std::optional<MarkdownAttributes::Alignment> alignment) {
    return [alignment](MarkdownAttributes& a) { a.setAlignment(alignment); };
}

Change setPreview(bool preview) {
    return [preview](MarkdownAttributes& a) { a.setPreview(preview); };
}

}  // namespace scrivlet::MarkdownAttributeEditing
