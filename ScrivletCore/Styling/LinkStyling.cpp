// Pass 8 of formatted mode: links that ask for a preview ("{.preview}", a size
// class, a width or a height) shown as a card from the link preview provider, as
// an icon before the link text ("{.icon}"), or followed by an "unavailable" badge.
// Ordinary links keep what the block passes gave them.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/LinkCards.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Styling/SymbolPictures.h"

#include <QFontMetricsF>

#include <cmath>

namespace scrivlet::MarkdownStyler {

namespace {

// Left unrounded, so 11.2 + 3.1 + 0.4 stays 14.7; the helper of the same name in
// MarkdownASTStyler.cpp rounds up.
double lineHeightOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

}  // namespace

// Walks the tokens in scope and appends entries for the links that want a preview. A link is
// dropped as soon as one condition fails, and then gets no entry at all from this pass. Without a
// provider the result is empty.
StyleEntries styleLinks(const StylingContext& context) {
    StyleEntries entries;
    const QString& text = context.nsText;
    const MarkdownEditorConfiguration& config = context.configuration;
    const LinkPreviewProvider* provider = config.services.linkPreviews.get();
    if (!provider)
        return entries;
    const QFontMetricsF metrics(context.baseFont);
    const Appearance appearance = tableAppearance(context);
    // An empty or negative range adds nothing, so callers may pass what is left after an anchor
    // without checking it first.
    const auto hide = [&](TextRange range) {
        if (range.length >= 1)
            entries.push_back({range, hiddenText(text.mid(range.location, range.length), context.latexMarkerFont)});
    };

    for (const qsizetype index : context.scopedTokens) {
        const MarkdownToken& token = context.tokens[index];
        // The code below reads marker ranges by index up to 4, so a link token with fewer than
        // five must be turned away here.
        if (token.kind != MarkdownTokenKind::link || token.markerRanges.size() < 5)
            continue;
        const TextRange L = token.range;
        if (context.codeTokens.overlaps(L))
            continue;
        // A link inside a table is passed over. The end is compared as well, so that a link
        // starting right where the table ends is not taken for part of it.
        if (const std::optional<qsizetype> table = context.tableTokens.lastHolding(L.location);
            table && L.location < context.tableTokens[*table].end())
            continue;
        const TextRange block = token.markerRanges[4];
        const std::optional<MarkdownAttributes> attributes =
            MarkdownAttributes::fromSource(QStringView(text).mid(block.location, block.length));
        if (!attributes || !attributes->wantsPreview())
            continue;
        const TextRange open = token.markerRanges[2];
        const TextRange close = token.markerRanges[3];
        // The destination is what lies between markers 2 and 3: with {20, 1} and {40, 1} it is
        // {21, 19}. An empty one is skipped before the provider is asked.
        const TextRange destinationRange{open.end(), close.location - open.end()};
        if (destinationRange.length <= 0)
            continue;
        const LinkPreviewRequest request{text.mid(destinationRange.location, destinationRange.length),
                                         text.mid(token.contentRange.location, token.contentRange.length), *attributes};
        const std::optional<LinkPreview> preview = provider->preview(request);
        if (!preview)
            continue;
        const bool active = context.isActive(index);
        const MarkdownAttributes::Size size = attributes->size().value_or(MarkdownAttributes::Size::medium);

        // Tested before the size, so an icon link whose preview is unavailable gets the badge too.
        // An active link gets neither badge nor icon.
        if (preview->status == LinkPreview::Status::unavailable) {
            if (active)
                continue;
            const QImage badge = unavailableBadgeImage(context.baseFont, config.theme, appearance);
            const QSizeF badgeSize = badge.deviceIndependentSize();
            TextAttributes gap;
            gap.kern = 4;
            // The badge takes the place of the attribute block's first character; the kern on the
            // marker range before it adds the gap between them.
            entries.push_back({close, std::move(gap)});
            // Half of the height beyond the capitals: a badge 20 high over capitals of 10 gives 5.
            // One lower than the capitals gives 0, not a negative offset.
            const double y = std::max(0.0, (badgeSize.height() - metrics.capHeight()) * 0.5);
            entries.push_back({{block.location, 1},
                               pictureAnchor(badge, QRectF(0, y, badgeSize.width(), badgeSize.height()), false,
                                             text.mid(block.location, 1), context.latexMarkerFont,
                                             badgeSize.width() + 4)});
            continue;
        }
        if (size == MarkdownAttributes::Size::icon) {
            if (active)
                continue;
            // The icon is scaled to the font's ascent plus descent, leading left out, and keeps
            // its proportions: one of 32 by 16 at an h of 20 becomes 40 wide.
            const double h = metrics.ascent() + metrics.descent();
            std::optional<QImage> icon = preview->icon;
            if (!icon)
                icon = symbolPicture(QStringLiteral("link"), h, config.theme.link.resolved(appearance));
            // The height is a divisor just below, so an icon without one must not get through.
            if (!icon || icon->deviceIndependentSize().height() <= 0)
                continue;
            const QSizeF iconSize = icon->deviceIndependentSize();
            const double iconWidth = iconSize.width() * h / iconSize.height();
            const double y = std::max(0.0, (h - metrics.capHeight()) * 0.5);
            const TextRange bracket = token.markerRanges[0];
            entries.push_back({{bracket.location, 1},
                               pictureAnchor(*icon, QRectF(0, y, iconWidth, h), false, text.mid(bracket.location, 1),
                                             context.latexMarkerFont, iconWidth + 3)});
            continue;
        }

        const double M = tableContainerWidth(context);
        const double width = linkCardWidth(config.linkPreviews, *attributes, M);
        std::optional<double> height;
        if (const std::optional<QString> declared = attributes->value(QStringLiteral("height")))
            height = MarkdownAttributes::parseLength(*declared);
        const QImage picture = linkCardImage(linkCardContent(*preview, request), size, height, config.linkPreviews,
                                             context.baseFont, width, config.theme, appearance);
        const QSizeF pictureSize = picture.deviceIndependentSize();
        const double X = imageAlignmentOffset(*attributes, M, pictureSize.width());
        // A card changes the line height and spacing of the paragraph it stands in, so a link
        // without a standalone paragraph gets none.
        const std::optional<TextRange> P = standaloneParagraphRange(text, L);
        if (!P)
            continue;
        const double lh = lineHeightOf(context.baseFont);
        const double S = config.linkPreviews.paragraphSpacing;
        QList<TextRange> markers(token.markerRanges.begin(), token.markerRanges.end());
        // While the link is active its source keeps lines of normal height, and the card goes
        // below, into the space after the paragraph. With a picture 100 high, a gap of 8, S of 10
        // and lh of 20, that space is 118 and the card starts 28 down.
        if (active) {
            TextParagraphStyle style;
            style.paragraphSpacingBefore = std::max(0.0, S);
            style.alignment = TextParagraphStyle::Alignment::left;
            style.minimumLineHeight = style.maximumLineHeight = std::max(0.0, lh);
            style.paragraphSpacing = std::max(0.0, pictureSize.height() + config.images.imageGap + S);
            TextAttributes paragraph;
            paragraph.paragraphStyle = shareParagraphStyle(style);
            entries.push_back({*P, std::move(paragraph)});
            TextAttributes card;
            card.custom.insert(MarkdownAttributeKey::latexRenderedImage, picture);
            card.custom.insert(MarkdownAttributeKey::latexImageBounds, QRectF(QPointF(0, 0), pictureSize));
            card.custom.insert(MarkdownAttributeKey::latexIsBlock, true);
            card.custom.insert(MarkdownAttributeKey::latexBlockOffsetY, config.images.imageGap + lh);
            entries.push_back({L, std::move(card)});
            mutedMarkerEntries(markers, entries, config.theme);
            continue;
        }
        TextParagraphStyle cardStyle;
        cardStyle.paragraphSpacingBefore = std::max(0.0, S);
        cardStyle.alignment = TextParagraphStyle::Alignment::left;
        cardStyle.firstLineHeadIndent = cardStyle.headIndent = X;
        // The line has to hold the whole picture but is never lower than a line of text: a picture
        // 12 high with an lh of 20 still gives 20.
        cardStyle.minimumLineHeight = cardStyle.maximumLineHeight = std::max({0.0, pictureSize.height(), lh});
        cardStyle.paragraphSpacing = std::max(0.0, S);
        cardStyle.lineBreakMode = TextParagraphStyle::LineBreakMode::byClipping;
        TextParagraphStyle collapsed;
        collapsed.maximumLineHeight = 1;
        const TextRange content = token.contentRange;
        // One character has to carry the picture. It is the first of the link text or, when that
        // is empty, the opening bracket.
        const qsizetype anchor = content.length > 0 ? content.location : token.markerRanges[0].location;
        lineParagraphStyleEntries(text, *P, anchor, shareParagraphStyle(cardStyle), shareParagraphStyle(collapsed),
                                  entries);
        entries.push_back({{anchor, 1},
                           pictureAnchor(picture, QRectF(QPointF(0, 0), pictureSize), true, text.mid(anchor, 1),
                                         context.latexMarkerFont, pictureSize.width())});
        // The anchor's character is left out because it carries the picture: content {10, 5} hides
        // {11, 4}.
        hide({anchor + 1, content.end() - anchor - 1});
        for (const TextRange& marker : markers)
            hide(marker);
        hide({P->location, L.location - P->location});
        hide(destinationRange);
    }
    return entries;
}

}  // namespace scrivlet::MarkdownStyler
