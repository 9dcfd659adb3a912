// Images, figures and link cards of the HTML export.

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Export/HTMLRenderer.h"
#include "ScrivletCore/Platform/SpaceTrimming.h"

namespace scrivlet::markdown_html {

namespace {

// The result starts with a space so it can follow a class name already written, as in "qvn-figure"
// plus " qvn-" plus the alignment's name. Without an alignment it is empty and the class list
// stays as it was.
QString alignmentClass(const MarkdownAttributes& attributes) {
    const std::optional<MarkdownAttributes::Alignment> alignment = attributes.alignment();
    return alignment ? QStringLiteral(" qvn-") + MarkdownAttributes::alignmentName(*alignment) : QString();
}

}  // namespace

MarkdownAttributes Renderer::attributes(const MarkerRanges& markers) const {
    // The attribute source is the fifth marker range, so a node with fewer ranges has no
    // attributes and gets the defaults.
    if (markers.size() < 5)
        return {};
    // Source that does not parse also ends in default attributes, which spares callers a check for
    // a missing value.
    return MarkdownAttributes::fromSource(source(markers[4])).value_or(MarkdownAttributes());
}

void Renderer::renderImage(QString& out, TextRange altRange, TextRange destination,
                           const MarkdownAttributes& attrs, bool isInline) const {
    const QString imageSource = spaces::trimmed(source(destination)).toString();
    // The alternative text is escaped once, here. Both the placeholder and the alt attribute below
    // append it as it is; escaping it there again would show entities as text.
    QString alt;
    appendEscaped(alt, source(altRange));
    // No resolver and a resolver that returns nothing are treated alike: both lead to the
    // bracketed placeholder, which falls back to the image source when there is no alternative
    // text.
    const std::optional<QString> resolved =
        options().resolveImage ? options().resolveImage(imageSource) : std::nullopt;
    if (!resolved) {
        out += QStringLiteral("<span class=\"qvn-missing\">[");
        if (alt.isEmpty())
            appendEscaped(out, imageSource);
        else
            out += alt;
        out += QStringLiteral("]</span>");
        return;
    }
    QStringList styles;
    const std::optional<double> width = attrs.width();
    const std::optional<double> height = attrs.height();
    if (width)
        styles.append(QStringLiteral("width:") + integerText(*width) + QStringLiteral("px"));
    if (height)
        styles.append(QStringLiteral("height:") + integerText(*height) + QStringLiteral("px"));
    const std::optional<MarkdownAttributes::Size> size = attrs.size();
    // A named size counts only when neither width nor height is given. With a width of 300 and the
    // size small, the style holds just the 300 pixel width.
    if (!width && !height && size) {
        // The limit is a maximum, so a smaller image is not stretched, and min(100%, …) keeps the
        // image within its container when that is narrower than the limit.
        const auto bounded = [](double limit) {
            return QStringLiteral("max-width:min(100%,") + integerText(limit) + QStringLiteral("px)");
        };
        switch (*size) {
        case MarkdownAttributes::Size::small: styles.append(bounded(options().images.smallWidth)); break;
        case MarkdownAttributes::Size::medium: styles.append(bounded(options().images.mediumWidth)); break;
        case MarkdownAttributes::Size::large: styles.append(bounded(options().images.largeWidth)); break;
        case MarkdownAttributes::Size::full: styles.append(QStringLiteral("width:100%")); break;
        case MarkdownAttributes::Size::icon: styles.append(QStringLiteral("height:1.2em;vertical-align:-0.2em")); break;
        }
    }
    // The icon size takes the inline class even when renderFigure asked for a block image. A
    // missing size compares unequal to icon, so no separate test is needed.
    const bool inlineClass = isInline || size == MarkdownAttributes::Size::icon;
    out += inlineClass ? QStringLiteral("<img class=\"qvn-inline-image\" src=\"")
                       : QStringLiteral("<img class=\"qvn-image\" src=\"");
    appendEscaped(out, *resolved);
    out += QStringLiteral("\" alt=\"") + alt + u'"';
    if (!styles.isEmpty())
        out += QStringLiteral(" style=\"") + styles.join(u';') + u'"';
    out += u'>';
}

// Succeeds only for nodes that hold a single image or preview link. All the false returns come
// before anything is appended to out, so after a false the caller can still render the same nodes
// another way.
bool Renderer::renderFigure(QString& out, const QList<InlineNode>& nodes) const {
    const InlineNode* lone = nullptr;
    for (const InlineNode& node : nodes) {
        // Blank text does not count, so an image with spaces around it is still alone. A second
        // node of another sort, or text with visible characters, ends the attempt.
        if (node.kind == InlineNode::Kind::text && text::trimmed(source(node.range)).isEmpty())
            continue;
        if (lone)
            return false;
        lone = &node;
    }
    if (!lone)
        return false;
    if (lone->kind == InlineNode::Kind::image) {
        const MarkdownAttributes attrs = attributes(lone->markers);
        out += QStringLiteral("<figure class=\"qvn-figure") + alignmentClass(attrs) + QStringLiteral("\">");
        renderImage(out, lone->content, lone->url, attrs, false);
        out += QStringLiteral("</figure>\n");
        return true;
    }
    // A link becomes a card when three things hold: a preview callback is set, the link has the
    // class "preview", and the callback returns a card. Failing one of them leaves the link to
    // ordinary inline rendering.
    if (lone->kind != InlineNode::Kind::link || !options().preview)
        return false;
    const MarkdownAttributes attrs = attributes(lone->markers);
    if (!attrs.classes().contains(QStringLiteral("preview")))
        return false;
    const QString destination = source(lone->url).toString();
    const std::optional<MarkdownHTML::LinkCard> card = options().preview(destination);
    if (!card)
        return false;
    renderCard(out, *card, destination, plainText(lone->children), attrs);
    return true;
}

void Renderer::renderCard(QString& out, const MarkdownHTML::LinkCard& card, const QString& destination,
                          const QString& label, const MarkdownAttributes& attrs) const {
    const std::optional<MarkdownAttributes::Size> size = attrs.size();
    out += QStringLiteral("<div class=\"qvn-card");
    if (size)
        out += QStringLiteral(" qvn-card-") + MarkdownAttributes::sizeName(*size);
    out += alignmentClass(attrs) + QStringLiteral("\">");
    // Icon and small cards leave out the large image. The summary is dropped for icon alone, so a
    // small card can still show one.
    const bool compact = size == MarkdownAttributes::Size::icon || size == MarkdownAttributes::Size::small;
    if (card.imageSource && !compact) {
        out += QStringLiteral("<img class=\"qvn-card-image\" src=\"");
        appendEscaped(out, *card.imageSource);
        out += QStringLiteral("\">");
    }
    out += QStringLiteral("<div class=\"qvn-card-text\">");
    if (card.iconSource) {
        out += QStringLiteral("<img class=\"qvn-card-icon\" src=\"");
        appendEscaped(out, *card.iconSource);
        out += QStringLiteral("\">");
    }
    out += QStringLiteral("<div class=\"qvn-card-title\">");
    // The label is the link's plain text, used when the card has no title of its own.
    appendEscaped(out, card.title.isEmpty() ? label : card.title);
    out += QStringLiteral("</div>");
    if (card.summary && !card.summary->isEmpty() && size != MarkdownAttributes::Size::icon) {
        out += QStringLiteral("<div class=\"qvn-card-summary\">");
        appendEscaped(out, *card.summary);
        out += QStringLiteral("</div>");
    }
    out += QStringLiteral("<div class=\"qvn-card-subtitle\">");
    appendEscaped(out, card.subtitle ? *card.subtitle : destination);
    // Closes the subtitle, the text column and the card, in that order.
    out += QStringLiteral("</div></div></div>\n");
}

}  // namespace scrivlet::markdown_html
