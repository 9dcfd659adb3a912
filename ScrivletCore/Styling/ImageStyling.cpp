// Pass 7 of formatted mode: Markdown images shown as pictures from the image
// provider, inline ("icon" size, or in a sentence no taller than its line) or as
// blocks in a paragraph of their own; while the caret is in the source, the
// source stays (and a block's picture is drawn below it). An
// image that is a link's text (a README's badge) is that link's picture: a block
// when the link stands alone in its paragraph, else inline, no taller than a line;
// every other character of the link is hidden, and the link's text, which the
// picture's character belongs to, carries the address a click follows.

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"

#include <QFontMetricsF>

namespace scrivlet::MarkdownStyler {

namespace {

double maximalWidth(const StylingContext& context) {
    const ImageStyle& images = context.configuration.images;
    double width = images.fallbackMaxWidth;
    if (context.layoutBridge && context.layoutBridge->textLayoutManager()) {
        const MarkdownDocumentLayout* layout = context.layoutBridge->textLayoutManager();
        const double available = layout->containerWidth() - 2 * layout->lineFragmentPadding();
        if (available > 0 && available < images.unreasonableMaxWidth)
            width = available;
    }
    return width;
}

MarkdownAttributes attributesOf(const MarkdownToken& token, const QString& text) {
    if (token.markerRanges.size() < 5)
        return {};
    const TextRange block = token.markerRanges[4];
    const QStringView source = QStringView(text).mid(block.location, block.length);
    if (source.size() < 2 || !source.startsWith(u'{') || !source.endsWith(u'}'))
        return {};
    if (const std::optional<QList<MarkdownAttributes::Item>> items = MarkdownAttributes::parseItems(source.mid(1, source.size() - 2)))
        return MarkdownAttributes(*items);
    return {};
}

// Whether the link token `link` holds the image `image` in its text.
bool holds(const MarkdownToken& link, TextRange image) {
    const TextRange text = link.contentRange;
    return text.location <= image.location && image.end() <= text.end();
}

// Whether the image is all of the link's text but white space.
bool isWholeText(const QString& text, const MarkdownToken& link, TextRange image) {
    const TextRange content = link.contentRange;
    return text::trimmed(QStringView(text).mid(content.location, image.location - content.location)).isEmpty() &&
           text::trimmed(QStringView(text).mid(image.end(), content.end() - image.end())).isEmpty();
}

}  // namespace

StyleEntries styleImages(const StylingContext& context) {
    StyleEntries entries;
    const QString& text = context.nsText;
    const MarkdownEditorTheme& theme = context.configuration.theme;
    const ImageStyle& style = context.configuration.images;
    const QFont& marker = context.latexMarkerFont;
    // The last link met: links do not nest, and a link's token comes before those
    // of its text.
    std::optional<qsizetype> lastLink;
    for (const qsizetype i : context.scopedTokens) {
        const MarkdownToken& token = context.tokens[i];
        if (token.kind == MarkdownTokenKind::link)
            lastLink = i;
        if (token.kind != MarkdownTokenKind::imageLink)
            continue;
        const TextRange l = token.range;
        // A table draws its cells' text itself.
        const std::optional<qsizetype> table = context.tableTokens.lastHolding(l.location);
        const bool inTable = table && l.location < context.tableTokens[*table].end();
        // The link whose text the image is, or -1: a plain index, as GCC 12's
        // release build wrongly warns that an optional's value here may be unset.
        const qsizetype link = lastLink && !inTable && holds(context.tokens[*lastLink], l) ? *lastLink : -1;
        if (context.codeTokens.overlaps(l))
            continue;
        const MarkerRanges& markers = token.markerRanges;
        if (markers.isEmpty())
            continue;
        const QList<TextRange> markerList(markers.begin(), markers.end());
        if (markers.size() < 4) {
            mutedMarkerEntries(markerList, entries, theme);
            continue;
        }
        const TextRange source{markers[2].end(), markers[3].location - markers[2].end()};
        if (source.length <= 0) {
            mutedMarkerEntries(markerList, entries, theme);
            continue;
        }
        const MarkdownAttributes attributes = attributesOf(token, text);
        // The caret anywhere in a link shows the whole link's source.
        const bool active = context.isActive(i) || (link >= 0 && context.isActive(link));
        const ImageProvider* provider = context.configuration.services.images.get();
        const std::optional<QImage> image =
            provider ? provider->image(ImageRequest{text.mid(source.location, source.length), attributes}) : std::nullopt;
        if (!image) {
            mutedMarkerEntries(markerList, entries, theme);
            continue;
        }
        const double maxWidth = maximalWidth(context);
        const QFontMetricsF metrics(context.baseFont);
        const QString alt = text.mid(token.contentRange.location, token.contentRange.length);
        const QSizeF size = style.displaySize(image->deviceIndependentSize(), attributes, ImageStyle::widthHint(alt),
                                              maxWidth, metrics.ascent() + metrics.descent());
        const double w = size.width();
        const double h = size.height();

        // A linked picture that shares its paragraph (a row of badges, a link in a
        // sentence) flows with the text.
        const MarkdownToken* outer = link >= 0 ? &context.tokens[link] : nullptr;
        const std::optional<TextRange> alone =
            outer && isWholeText(text, *outer, l) ? standaloneParagraphRange(text, outer->range) : std::nullopt;
        // So does a picture in a sentence that is no link's text.
        const bool inSentence = !outer && !inTable && attributes.size() != MarkdownAttributes::Size::icon &&
                                !standaloneParagraphRange(text, l);
        if ((outer && (!alone || attributes.size() == MarkdownAttributes::Size::icon)) || inSentence) {
            if (active) {
                mutedMarkerEntries(markerList, entries, theme);
                continue;
            }
            // As large as it would be shown, but no taller than the line, so the
            // lines around it keep their places; centred on the line's text.
            const double line = metrics.ascent() + metrics.descent();
            const double scale = h > line ? line / h : 1;
            const double shownWidth = w * scale;
            const double shownHeight = h * scale;
            entries.push_back({{l.location, 1},
                               pictureAnchor(*image,
                                             QRectF(0, metrics.descent() - (line - shownHeight) / 2, shownWidth,
                                                    shownHeight),
                                             false, text.mid(l.location, 1), marker, shownWidth)});
            if (l.length > 1)
                entries.push_back({{l.location + 1, l.length - 1}, hiddenText(text.mid(l.location + 1, l.length - 1), marker)});
            continue;
        }

        if (attributes.size() == MarkdownAttributes::Size::icon) {
            if (active) {
                mutedMarkerEntries(markerList, entries, theme);
                continue;
            }
            entries.push_back({{l.location, 1}, pictureAnchor(*image, QRectF(0, metrics.descent(), w, h), false,
                                                              text.mid(l.location, 1), marker, w)});
            if (l.length > 1)
                entries.push_back({{l.location + 1, l.length - 1}, hiddenText(text.mid(l.location + 1, l.length - 1), marker)});
            continue;
        }

        const double offsetX = imageAlignmentOffset(attributes, maxWidth, w);
        // A linked picture takes the link's place.
        const TextRange shown = outer ? TextRange(outer->range) : l;
        const std::optional<TextRange> paragraph = outer ? alone : standaloneParagraphRange(text, l);
        if (!paragraph) {
            mutedMarkerEntries(markerList, entries, theme);
            continue;
        }
        const double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
        if (active) {
            TextParagraphStyle below;
            below.paragraphSpacingBefore = std::max(0.0, style.paragraphSpacing);
            below.alignment = TextParagraphStyle::Alignment::left;
            below.minimumLineHeight = below.maximumLineHeight = std::max(0.0, lineHeight);
            below.paragraphSpacing = std::max(0.0, h + style.imageGap + style.paragraphSpacing);
            TextAttributes paragraphStyle;
            paragraphStyle.paragraphStyle = shareParagraphStyle(below);
            entries.push_back({*paragraph, std::move(paragraphStyle)});
            TextAttributes drawn;
            drawn.custom.insert(MarkdownAttributeKey::latexRenderedImage, *image);
            drawn.custom.insert(MarkdownAttributeKey::latexImageBounds, QRectF(0, 0, w, h));
            drawn.custom.insert(MarkdownAttributeKey::latexIsBlock, true);
            drawn.custom.insert(MarkdownAttributeKey::latexBlockOffsetY, lineHeight + style.imageGap);
            entries.push_back({l, std::move(drawn)});
            mutedMarkerEntries(markerList, entries, theme);
            continue;
        }

        TextParagraphStyle line;
        line.paragraphSpacingBefore = std::max(0.0, style.paragraphSpacing);
        line.alignment = TextParagraphStyle::Alignment::left;
        line.firstLineHeadIndent = line.headIndent = offsetX;
        line.minimumLineHeight = line.maximumLineHeight = std::max({0.0, h, lineHeight});
        line.paragraphSpacing = std::max(0.0, style.paragraphSpacing);
        line.lineBreakMode = TextParagraphStyle::LineBreakMode::byClipping;
        TextParagraphStyle collapsed;
        collapsed.maximumLineHeight = 1;
        const TextRange alt_ = token.contentRange;
        const qsizetype anchor = alt_.length > 0 ? alt_.location : alt_.location - 1;
        lineParagraphStyleEntries(text, *paragraph, anchor, shareParagraphStyle(line), shareParagraphStyle(collapsed),
                                  entries);
        entries.push_back({{anchor, 1}, pictureAnchor(*image, QRectF(0, 0, w, h), true, text.mid(anchor, 1), marker, w)});
        const auto hide = [&](TextRange range, const QString& measured) {
            if (range.length > 0)
                entries.push_back({range, hiddenText(measured, marker)});
        };
        hide({anchor + 1, alt_.end() - anchor - 1}, text.mid(anchor + 1, alt_.end() - anchor - 1));
        static const QString fixed[] = {QStringLiteral("!["), QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")")};
        for (qsizetype m = 0; m < markers.size(); ++m)
            hide(markers[m], m < 4 ? fixed[m] : text.mid(markers[m].location, markers[m].length));
        hide({paragraph->location, l.location - paragraph->location}, text.mid(paragraph->location, l.location - paragraph->location));
        hide(source, text.mid(source.location, source.length));
        // The link's closing bracket, address and attributes.
        hide({l.end(), shown.end() - l.end()}, text.mid(l.end(), shown.end() - l.end()));
    }
    return entries;
}

}  // namespace scrivlet::MarkdownStyler
