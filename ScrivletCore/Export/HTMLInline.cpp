// Inline content of the HTML export: text with bare addresses and #tags, links,
// emphasis, code and math rendered to PNG images.

#include "ScrivletCore/Export/HTMLRenderer.h"
#include "ScrivletCore/Platform/SpaceTrimming.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace scrivlet::markdown_html {

namespace {

const QRegularExpression& urlPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:https?://|www\\.)[^\\s<>()]+[^\\s<>().,;:!?'\"]"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& tagPattern() {
    // The lookbehind refuses a "#" that follows a word character, a slash or another "#", so "a#b"
    // and "##b" hold no tag. A name may contain slashes and hyphens after its first character, so
    // "#work/to-do" is one tag.
    static const QRegularExpression pattern(QStringLiteral("(?<![\\w/#])#([\\p{L}\\p{N}_][\\p{L}\\p{N}_/-]*)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool allNumbers(QStringView name) {
    // Works on code points, since a number character outside the basic plane takes two UTF-16
    // units that would fail the test one by one. "2024" passes; "2024/5" does not, because of the
    // slash. An empty name would pass, but the tag pattern requires at least one character.
    for (const char32_t c : name.toUcs4()) {
        if (!QChar::isNumber(c))
            return false;
    }
    return true;
}

QString hrefFor(QStringView destination) {
    if (destination.startsWith(u"www.", Qt::CaseInsensitive))
        return QStringLiteral("https://") + destination.toString();
    return destination.toString();
}

bool isFollowed(QStringView href) {
    // Decides between an anchor and a plain span with the link's look. An ftp address or a
    // relative path gets the span. Callers keep the answer, because the closing tag has to match
    // the one that was opened.
    return href.startsWith(u"http://", Qt::CaseInsensitive) || href.startsWith(u"https://", Qt::CaseInsensitive) ||
           href.startsWith(u"mailto:", Qt::CaseInsensitive);
}

void appendAnchorOpen(QString& out, const QString& href) {
    out += QStringLiteral("<a class=\"qvn-link\" href=\"");
    appendEscaped(out, href);
    out += QStringLiteral("\">");
}

std::optional<QByteArray> pngData(const QImage& image) {
    // Nothing is returned for a null image, a failed write or empty output, so a caller holding a
    // value has bytes to embed.
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || data.isEmpty())
        return std::nullopt;
    return data;
}

// A laid-out size as whole pixels, rounded up; nothing for a size no page could
// show (not finite, negative or absurdly large): such a render counts as failed.
std::optional<qint64> wholePixels(double value) {
    // The range check has to come before the cast, because converting a double that is not finite
    // or does not fit into qint64 is undefined. 12.1 becomes 13, and 0 is accepted as 0.
    if (!std::isfinite(value) || value < 0 || value > 1e6)
        return std::nullopt;
    return qint64(std::ceil(value));
}

}  // namespace

// On success i is the node in which the reference ends and from is the offset in that node's text
// just after it. On failure neither has changed and nothing has been written, so the caller can
// render nodes[i] normally.
bool Renderer::renderSpannedReference(QString& out, const QList<InlineNode>& nodes, qsizetype& i,
                                      qsizetype& from) const {
    // A link by reference whose text holds code or emphasis: a text with a "["
    // that no "]" follows, those nodes, and a text with the "]" (then "[label]",
    // "[]" or neither), the label defined.
    const InlineNode& open = nodes[i];
    if (open.kind != InlineNode::Kind::text)
        return false;
    // Starts after whatever an earlier reference took from this text. Positions in first are
    // therefore short by from, which is added back when source locations are computed.
    const QStringView first = source(open.range).mid(from);
    const qsizetype bracket = first.lastIndexOf(u'[');
    if (bracket < 0 || first.indexOf(u']', bracket) >= 0 || (bracket > 0 && first[bracket - 1] == u'\\'))
        return false;
    // The returned flag picks the closing tag, which is written after the link's contents.
    const auto openLink = [&](const QString& href) {
        const bool followed = isFollowed(href);
        if (followed)
            appendAnchorOpen(out, href);
        else
            out += QStringLiteral("<span class=\"qvn-link\">");
        return followed;
    };
    // A "]" right before the open bracket means the form "[text][label". In "[a][" the bracket is
    // at 3, the search back from 1 finds 0, and the text has length 3 - 2 - 0 = 1. Requiring
    // bracket > 1 keeps the start of that search from going negative, which would count from the
    // end.
    const qsizetype textOpen = bracket > 1 && first[bracket - 1] == u']' ? first.lastIndexOf(u'[', bracket - 2) : -1;
    if (textOpen >= 0) {
        // "[text][label]" whose label holds code: the label ends in a later text.
        const qsizetype labelStart = open.range.location + from + bracket + 1;
        // Looks at most eight nodes ahead, which bounds the work for a bracket that is never
        // closed.
        for (qsizetype k = i + 1; k < nodes.size() && k <= i + 8; ++k) {
            if (nodes[k].kind != InlineNode::Kind::text)
                continue;
            const qsizetype end = source(nodes[k].range).indexOf(u']');
            if (end < 0)
                continue;
            // The label is cut from the source in one piece, from after the bracket to before the
            // "]", so it includes the markup of the nodes between, such as backticks. The
            // definition has to match it in that form.
            const auto found =
                references_->constFind(referenceKey(source({labelStart, nodes[k].range.location + end - labelStart})));
            if (found == references_->cend())
                return false;
            renderText(out, first.left(textOpen), false);
            const bool followed = openLink(hrefFor(*found));
            renderText(out, first.sliced(textOpen + 1, bracket - 2 - textOpen), true);
            out += followed ? QStringLiteral("</a>") : QStringLiteral("</span>");
            // The label's nodes are skipped without being shown. Rendering resumes behind the "]"
            // in node k.
            i = k;
            from = end + 1;
            return true;
        }
        return false;
    }
    for (qsizetype j = i + 1; j < nodes.size() && j <= i + 8; ++j) {
        const InlineNode& node = nodes[j];
        // A link or image within the text rules the reference out.
        if (node.kind == InlineNode::Kind::link || node.kind == InlineNode::Kind::image)
            return false;
        if (node.kind != InlineNode::Kind::text)
            continue;
        const QStringView last = source(node.range);
        const qsizetype close = last.indexOf(u']');
        // Text without brackets lies inside the link and the search goes on. A "[" ahead of the
        // first "]", or a "[" with no "]" at all, makes the nesting unclear and ends the attempt.
        if (close < 0 || last.left(close).contains(u'[')) {
            if (last.contains(u'[') || last.contains(u']'))
                return false;
            continue;
        }
        const QStringView after = last.mid(close);
        const qsizetype labelStart = open.range.location + from + bracket + 1;
        // The source between the brackets, markup included. It is the key for "[label]" and
        // "[label][]", and is replaced below when a label of its own follows.
        const QStringView inner = source({labelStart, node.range.location + close - labelStart});
        // Counts characters from the closing bracket: 1 for "]", 3 for "][]", and 5 for "][ab]",
        // where end is 4 and the key is the 2 characters from position 2.
        qsizetype used = 1;
        qsizetype endNode = j;  // the node the reference ends in
        QStringView key = inner;
        if (after.size() > 1 && after[1] == u'[') {
            qsizetype end = after.indexOf(u']', 2);
            if (end >= 0) {
                if (end > 2)
                    key = after.sliced(2, end - 2);
                used = end + 1;
            } else {
                // A label that holds code ends in a later text.
                const qsizetype labelFrom = node.range.location + close + 2;
                for (qsizetype k = j + 1; k < nodes.size() && k <= j + 8 && end < 0; ++k) {
                    if (nodes[k].kind == InlineNode::Kind::link || nodes[k].kind == InlineNode::Kind::image)
                        return false;
                    if (nodes[k].kind != InlineNode::Kind::text)
                        continue;
                    end = source(nodes[k].range).indexOf(u']');
                    if (end >= 0) {
                        key = source({labelFrom, nodes[k].range.location + end - labelFrom});
                        endNode = k;
                    }
                }
                if (end < 0)
                    return false;
                // Here end is a position in the text of endNode, so used is an offset from that
                // text's start and no longer from the closing bracket.
                used = end + 1;
            }
        } else if (after.size() > 1 && after[1] == u'(') {
            // "](" is the form of an inline link, not of a reference.
            return false;
        }
        // The lookup comes before the first output, so an undefined label leaves out untouched.
        const auto found = references_->constFind(referenceKey(key));
        if (found == references_->cend())
            return false;
        // The text before the bracket can still hold links of its own, so it is rendered as
        // outside a link. The three pieces after the opening tag are rendered as inside one, which
        // keeps anchors from nesting.
        renderText(out, first.left(bracket), false);
        const bool followed = openLink(hrefFor(*found));
        renderText(out, first.mid(bracket + 1), true);
        renderInlines(out, nodes.mid(i + 1, j - i - 1), true);
        renderText(out, last.left(close), true);
        out += followed ? QStringLiteral("</a>") : QStringLiteral("</span>");
        i = endNode;
        // When the reference ends in node j, used is relative to the closing bracket: with close 3
        // and used 5 the rest starts at 8. In a later node it is already an offset in that node's
        // text.
        from = endNode == j ? close + used : used;
        return true;
    }
    return false;
}

// insideLink is handed down through emphasis and strikethrough, so no depth of nesting opens an
// anchor within another.
void Renderer::renderInlines(QString& out, const QList<InlineNode>& nodes, bool insideLink) const {
    qsizetype from = 0;  // of nodes[i]'s text, what a link by reference ending in it took
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const InlineNode& node = nodes[i];
        if (!insideLink && !references_->isEmpty() && renderSpannedReference(out, nodes, i, from)) {
            // The loop's increment brings i back to the node the reference ended in, with from
            // marking the rest of its text. The loop still advances, since a reference always ends
            // in a later node than it began.
            --i;  // the rest of the text the link ended in, which may open another
            continue;
        }
        // Takes the offset and resets it in one step, so it applies to this node and not to the
        // next.
        const qsizetype shown = std::exchange(from, 0);
        switch (node.kind) {
        case InlineNode::Kind::text: renderText(out, source(node.range).mid(shown), insideLink); break;
        case InlineNode::Kind::code:
            out += QStringLiteral("<code>");
            appendEscaped(out, source(node.content));
            out += QStringLiteral("</code>");
            break;
        case InlineNode::Kind::emphasis: {
            static const QString open[] = {QStringLiteral("<em>"), QStringLiteral("<strong>"),
                                           QStringLiteral("<strong><em>")};
            static const QString close[] = {QStringLiteral("</em>"), QStringLiteral("</strong>"),
                                            QStringLiteral("</em></strong>")};
            // The emphasis value is the index into both arrays, so the enum's values and the order
            // of the entries have to stay in step.
            const int k = int(node.emphasis);
            out += open[k];
            renderInlines(out, node.children, insideLink);
            out += close[k];
            break;
        }
        case InlineNode::Kind::link:
            // HTML does not allow an anchor in an anchor, so an inner link shows just its
            // children.
            if (insideLink)
                renderInlines(out, node.children, true);
            else
                renderLink(out, node);
            break;
        case InlineNode::Kind::image:
            renderImage(out, node.content, node.url, attributes(node.markers), true);
            break;
        case InlineNode::Kind::strikethrough:
            out += QStringLiteral("<del>");
            renderInlines(out, node.children, insideLink);
            out += QStringLiteral("</del>");
            break;
        case InlineNode::Kind::inlineLatex: renderLatex(out, source(node.content).toString(), false); break;
        case InlineNode::Kind::escape: appendEscaped(out, source(node.content)); break;
        }
    }
}

void Renderer::renderText(QString& out, QStringView text, bool insideLink) const {
    // First stage of a chain: renderText, renderAddresses, renderTags, appendWithSafeTags. Each
    // handles its own matches and hands the text between them to the next. Text inside a link, or
    // without "[" and "<", goes straight on.
    if (insideLink || (!text.contains(u'[') && !text.contains(u'<'))) {
        renderAddresses(out, text, insideLink);
        return;
    }
    // "[text][label]", "[label][]" and "[label]" with a definition of the label;
    // "<scheme:…>" and "<name@host>".
    static const QRegularExpression linked(
        QStringLiteral("\\[([^\\[\\]]+)\\](?:\\[([^\\[\\]]*)\\])?|<((?:https?|mailto|ftp):[^\\s<>]*)>|"
                       "<([\\w.!#$%&'*+/=?^`{|}~-]+@[\\w-]+(?:\\.[\\w-]+)+)>"),
        QRegularExpression::UseUnicodePropertiesOption);
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = linked.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString href;
        QStringView label;
        if (m.capturedStart(1) >= 0) {
            // The captured length is 0 both for "[label]" and for "[label][]", so one test sends
            // both to the first group.
            const QStringView key = m.capturedLength(2) > 0 ? m.capturedView(2) : m.capturedView(1);
            const auto found = references_->constFind(referenceKey(key));
            // done stays where it is, so the brackets of an undefined label come out as ordinary
            // text with the next stretch.
            if (found == references_->cend())
                continue;
            href = hrefFor(*found);
            label = m.capturedView(1);
        } else if (m.capturedStart(3) >= 0) {
            href = m.captured(3);
            label = m.capturedView(3);
        } else {
            // The scheme goes into the target alone; the reader sees the bare mail address.
            href = QStringLiteral("mailto:") + m.captured(4);
            label = m.capturedView(4);
        }
        renderAddresses(out, text.mid(done, m.capturedStart() - done), false);
        const bool followed = isFollowed(href);
        // The pattern also accepts ftp addresses, but isFollowed does not, so those lose their
        // angle brackets and become a span.
        if (followed)
            appendAnchorOpen(out, href);
        else
            out += QStringLiteral("<span class=\"qvn-link\">");
        // The label skips renderAddresses, because an address in it would open a second anchor
        // inside this one.
        renderTags(out, label);
        out += followed ? QStringLiteral("</a>") : QStringLiteral("</span>");
        done = m.capturedEnd();
    }
    renderAddresses(out, text.mid(done), false);
}

void Renderer::renderAddresses(QString& out, QStringView text, bool insideLink) const {
    qsizetype done = 0;
    // Every address starts with "://" or "www." somewhere: most texts need no search.
    if (!insideLink && (text.contains(u"://") || text.contains(u"www."))) {
        QRegularExpressionMatchIterator it = urlPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            renderTags(out, text.mid(done, m.capturedStart() - done));
            const QStringView address = m.capturedView();
            appendAnchorOpen(out, hrefFor(address));
            appendEscaped(out, address);
            out += QStringLiteral("</a>");
            done = m.capturedEnd();
        }
    }
    // Without a match done is still 0, so this passes on the whole text. It is also the path for
    // text inside a link.
    renderTags(out, text.mid(done));
}

namespace {

// Escaped text with line feeds as breaks, and the raw HTML passed on as HTML:
// a line break and keys around text without tags, which can neither run nor
// load anything. Every other tag stays text.
void appendWithSafeTags(QString& out, QStringView text) {
    if (!text.contains(u'<')) {
        appendEscaped(out, text, true);
        return;
    }
    // The text between the kbd tags may hold no angle brackets. With another tag inside, the pair
    // does not match and is escaped like other text.
    static const QRegularExpression tag(QStringLiteral("<br\\s*/?>|<kbd>([^<>]*)</kbd>"),
                                        QRegularExpression::CaseInsensitiveOption);
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        appendEscaped(out, text.mid(done, m.capturedStart() - done), true);
        // Group 1 belongs to the kbd branch alone. Its start is tested, not its length, because
        // "<kbd></kbd>" captures an empty text that must not turn into a line break.
        if (m.capturedStart(1) < 0) {
            out += QStringLiteral("<br>");
        } else {
            out += QStringLiteral("<kbd>");
            appendEscaped(out, m.capturedView(1), true);
            out += QStringLiteral("</kbd>");
        }
        done = m.capturedEnd();
    }
    appendEscaped(out, text.mid(done), true);
}

}  // namespace

void Renderer::renderTags(QString& out, QStringView text) const {
    if (!text.contains(u'#')) {
        appendWithSafeTags(out, text);
        return;
    }
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = tagPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView name = m.capturedView(1);
        // "#123" is no tag. As done does not move, it is written as plain text together with what
        // follows.
        if (allNumbers(name))
            continue;
        appendWithSafeTags(out, text.mid(done, m.capturedStart() - done));
        // The "#" lies outside the captured name, so it is written here.
        out += QStringLiteral("<span class=\"qvn-tag\">#");
        appendEscaped(out, name);
        out += QStringLiteral("</span>");
        done = m.capturedEnd();
    }
    appendWithSafeTags(out, text.mid(done));
}

void Renderer::renderLink(QString& out, const InlineNode& link) const {
    // Formula results are looked up by the link's exact range in the source. A hit replaces the
    // whole link with the computed value, or with its error text, and no anchor is made.
    const auto formula = formulas_->find({link.range.location, link.range.length});
    if (formula != formulas_->end()) {
        out += formula->second.isError ? QStringLiteral("<span class=\"qvn-formula qvn-error\">")
                                       : QStringLiteral("<span class=\"qvn-formula\">");
        appendEscaped(out, formula->second.value);
        out += QStringLiteral("</span>");
        return;
    }
    const QString destination = spaces::trimmed(source(link.url)).toString();
    const QString href = hrefFor(destination);
    const bool followed = isFollowed(href);
    const MarkdownAttributes attrs = attributes(link.markers);
    // A preview link among other content keeps its place in the line and shows the card's title,
    // or its own plain text when the title is empty. If the callback returns no card, the link is
    // rendered as usual below.
    if (attrs.classes().contains(QStringLiteral("preview")) && options().preview) {
        if (const std::optional<MarkdownHTML::LinkCard> card = options().preview(destination)) {
            const QString label = card->title.isEmpty() ? plainText(link.children) : card->title;
            if (followed)
                appendAnchorOpen(out, href);
            else
                out += QStringLiteral("<span class=\"qvn-link\">");
            appendEscaped(out, label);
            out += followed ? QStringLiteral("</a>") : QStringLiteral("</span>");
            return;
        }
    }
    if (followed)
        appendAnchorOpen(out, href);
    else
        out += QStringLiteral("<span class=\"qvn-link\">");
    // Passing true keeps addresses, references and links among the children from opening anchors
    // of their own.
    renderInlines(out, link.children, true);
    out += followed ? QStringLiteral("</a>") : QStringLiteral("</span>");
}

// Collects the visible text without formatting marks. The result is raw source text, so it has to
// be escaped before it goes into the page, as both renderLink and renderCard do.
QString Renderer::plainText(const QList<InlineNode>& nodes) const {
    QString text;
    for (const InlineNode& node : nodes) {
        switch (node.kind) {
        case InlineNode::Kind::text: text += source(node.range); break;
        case InlineNode::Kind::emphasis:
        case InlineNode::Kind::link:
        case InlineNode::Kind::strikethrough: text += plainText(node.children); break;
        case InlineNode::Kind::code:
        case InlineNode::Kind::image:
        case InlineNode::Kind::inlineLatex:
        case InlineNode::Kind::escape: text += source(node.content); break;
        }
    }
    return text;
}

void Renderer::renderLatex(QString& out, const QString& math, bool block) const {
    if (options().latex) {
        // Block math is set a fifth larger than the body text: a body size of 20 gives 24.
        const double size = options().bodyFontSize * (block ? 1.2 : 1.0);
        if (const std::optional<LatexRenderResult> result = options().latex->render(math, size, options().theme)) {
            const std::optional<qint64> w = wholePixels(result->size.width());
            const std::optional<qint64> h = wholePixels(result->size.height());
            // Both sizes and the offset have to be usable before the image is encoded, which also
            // keeps values that are not finite out of the style. The offset is tested by its
            // magnitude because it may be negative, which wholePixels refuses.
            const std::optional<QByteArray> png =
                w && h && wholePixels(std::fabs(result->baselineOffset)) ? pngData(result->image) : std::nullopt;
            if (png) {
                // The image is embedded as base64 data, so the page needs no separate file for it.
                out += QStringLiteral("<img class=\"qvn-latex\" src=\"data:image/png;base64,") +
                       QString::fromLatin1(png->toBase64()) + QStringLiteral("\" style=\"width:") +
                       QString::number(*w) + QStringLiteral("px;height:") + QString::number(*h) + QStringLiteral("px");
                if (!block) {
                    // Below the baseline is a negative alignment; an image raised
                    // above it (a negative offset) gets a positive one.
                    const double offset = result->baselineOffset;
                    // The sign is written by hand: an offset of 3 becomes a minus followed by the
                    // formatted 3, and an offset of -2 becomes the formatted 2 without a sign.
                    out += QStringLiteral(";vertical-align:") +
                           (offset >= 0 ? u'-' + fixedText(offset, 1) : fixedText(-offset, 1)) + QStringLiteral("px");
                }
                out += QStringLiteral("\" alt=\"");
                appendEscaped(out, math);
                out += QStringLiteral("\">");
                return;
            }
        }
    }
    // Reached when there is no renderer, no result, an unusable size or a failed encoding. The
    // reader then sees the math source instead of a gap.
    out += QStringLiteral("<code class=\"qvn-latex-source\">");
    appendEscaped(out, math);
    out += QStringLiteral("</code>");
}

}  // namespace scrivlet::markdown_html
