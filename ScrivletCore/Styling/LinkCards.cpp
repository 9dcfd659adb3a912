/*
 * Builds link cards in three steps: the content is chosen from a preview and its request, the
 * layout turns that content and a width into rectangles, and the painter fills those rectangles.
 * The drawing function runs the layout itself, with fonts derived from the same base, so text is
 * painted in the sizes it was measured in. A rectangle left unset in the geometry means that part
 * is not drawn. The width has to be settled first, because text wraps to it and the larger cards
 * grow with their text.
 */
#include "ScrivletCore/Styling/LinkCards.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/PictureDrawing.h"
#include "ScrivletCore/Styling/PictureText.h"

#include "ScrivletCore/Document/TextSupport.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <cmath>

namespace scrivlet::MarkdownStyler {

namespace {

struct CardFonts {
    QFont title;
    QFont summary;
    QFont subtitle;
};

// Layout and painting both call this with the same base font; a change here moves both together. A
// 15 point base gives a 13.5 point summary and a 12 point subtitle.
CardFonts cardFonts(const QFont& base) {
    const double size = MarkdownPlatform::pointSize(base);
    return {MarkdownASTStyler::fontAddingTraits(base, true, false), MarkdownPlatform::withPointSize(base, size * 0.9),
            MarkdownPlatform::withPointSize(base, size * 0.8)};
}

// Rounded up, so that a multiple of it holds that many full lines without cutting the last one.
double lineHeightOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

// The colour only completes the text run; it has no effect on the height.
double measured(const QString& text, const QFont& font, double width) {
    return std::ceil(wrappedTextHeight({{text, font, Qt::black}}, width));
}

// Keeps the proportions and centres the image. A 200 x 100 image in a 50 x 50 rectangle is drawn
// 100 x 50 when filling, so the caller must clip, and 50 x 25 when fitting.
void drawImageScaled(QPainter& painter, const QRectF& rect, const QImage& image, bool fill) {
    const QSizeF size = image.deviceIndependentSize();
    // An empty image would divide by zero below.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const double scale = fill ? std::max(rect.width() / size.width(), rect.height() / size.height())
                              : std::min(rect.width() / size.width(), rect.height() / size.height());
    const QSizeF drawn = size * scale;
    painter.drawImage(QRectF(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
}

}  // namespace

double linkCardWidth(const LinkPreviewStyle& style, const MarkdownAttributes& attributes, double maxWidth) {
    std::optional<double> width;
    if (const std::optional<QString> declared = attributes.value(QStringLiteral("width")))
        width = MarkdownAttributes::parseLength(*declared);
    // A usable "width" attribute wins over the size class, which is looked at only from here on.
    if (!width) {
        width = style.mediumWidth;
        if (const std::optional<MarkdownAttributes::Size> size = attributes.size()) {
            switch (*size) {
            case MarkdownAttributes::Size::small: width = style.smallWidth; break;
            case MarkdownAttributes::Size::large: width = style.largeWidth; break;
            case MarkdownAttributes::Size::full: width = maxWidth; break;
            // Both keep the medium width set above.
            case MarkdownAttributes::Size::medium:
            case MarkdownAttributes::Size::icon: break;
            }
        }
    }
    // The lower bound is applied last, so a zero or negative maxWidth still gives 1.
    return std::max(1.0, std::min(maxWidth, *width));
}

QString linkHostLabel(const QString& destination) {
    const QUrl url(destination, QUrl::StrictMode);
    // A relative path can be a valid URL too, so the host must also be present before it is used.
    if (url.isValid() && !url.host().isEmpty()) {
        const QString host = url.host();
        return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
    }
    // Decoding comes before the split, so an escaped slash separates components as well.
    // "docs/My%20File/" becomes "docs/My File/", loses its last slash and yields "My File".
    QString decoded = QUrl::fromPercentEncoding(destination.toUtf8());
    if (decoded.isEmpty())
        decoded = destination;
    // Stops at one character, so a destination of "/" stays "/" and is returned whole below.
    while (decoded.size() > 1 && decoded.endsWith(u'/'))
        decoded.chop(1);
    const qsizetype slash = decoded.lastIndexOf(u'/');
    return slash >= 0 && slash + 1 < decoded.size() ? decoded.mid(slash + 1) : decoded;
}

LinkCardContent linkCardContent(const LinkPreview& preview, const LinkPreviewRequest& request) {
    LinkCardContent content;
    const QString text = text::trimmedBlanks(request.text).toString();
    if (preview.title && !preview.title->isEmpty())
        content.title = *preview.title;
    else if (!text.isEmpty())
        content.title = text;
    else
        content.title = request.destination;
    if (preview.status != LinkPreview::Status::loading)
        content.summary = preview.summary;
    // Only an absent subtitle falls back to the host label; an empty one is kept. The content made
    // here therefore has a subtitle in every case.
    content.subtitle = preview.subtitle ? preview.subtitle : std::optional<QString>(linkHostLabel(request.destination));
    content.icon = preview.icon;
    content.image = preview.image;
    return content;
}

// W is the card's fixed width and C the height each layout works out. The title gets a rectangle
// in every layout, the other parts only when their content exists and the layout has a place for
// them.
LinkCardGeometry linkCardGeometry(const LinkCardContent& content, MarkdownAttributes::Size size,
                                  std::optional<double> height, const LinkPreviewStyle& style, const QFont& baseFont,
                                  double W) {
    const CardFonts fonts = cardFonts(baseFont);
    const double p = style.padding;
    const double LT = lineHeightOf(fonts.title);
    const double LS = lineHeightOf(fonts.summary);
    const double LU = lineHeightOf(fonts.subtitle);
    LinkCardGeometry g;
    double C = 0;
    switch (size) {
    case MarkdownAttributes::Size::icon:
    case MarkdownAttributes::Size::small: {
        // One line high, with the parts centred vertically. With padding 8, LT 20 and LU 16, C is
        // 36 and the icon is a 16 point square at y 10.
        C = 2 * p + std::max(LT, LU);
        double X = p;
        if (content.icon) {
            g.icon = QRectF(p, (C - LU) / 2, LU, LU);
            X = p + LU + 6;
        }
        double A = W - X - p;
        if (content.subtitle) {
            // The subtitle sits at the right edge and takes at most 40% of the free width. With W
            // 300, X 30 and padding 8, A is 262 and the limit 104.8; a subtitle 80 wide starts at
            // 212 and leaves the title 174, with a gap of 8 between them.
            const double width = std::min(std::ceil(naturalTextWidth({{*content.subtitle, fonts.subtitle, Qt::black}})),
                                          0.4 * A);
            g.subtitle = QRectF(W - p - width, (C - LU) / 2, width, LU);
            A -= width + 8;
        }
        g.title = QRectF(X, (C - LT) / 2, std::max(0.0, A), LT);
        break;
    }
    case MarkdownAttributes::Size::medium: {
        // The height is fixed here, so the texts must share what is left between the paddings.
        C = style.mediumHeight;
        double X = p;
        if (content.image) {
            const double T = style.mediumHeight - 2 * p;
            g.image = QRectF(p, p, T, T);
            X = 2 * p + T;
        }
        const double TW = std::max(0.0, W - X - p);
        double titleY = p;
        if (content.subtitle) {
            double subtitleX = X;
            // The icon stands on the subtitle's line, so without a subtitle it gets no place.
            if (content.icon) {
                g.icon = QRectF(X, p, LU, LU);
                subtitleX = X + LU + 4;
            }
            g.subtitle = QRectF(subtitleX, p, std::max(0.0, X + TW - subtitleX), LU);
            titleY = p + LU + 2;
        }
        // Without a summary the title may use a third line.
        const double lines = content.summary ? 2 : 3;
        const double titleHeight =
            std::min(C - p - titleY, std::min(lines * LT, measured(content.title, fonts.title, TW)));
        g.title = QRectF(X, titleY, TW, titleHeight);
        if (content.summary) {
            const double y = titleY + titleHeight + 2;
            const double room = C - p - y;
            // The summary gets whole lines only: a room of 40 with LS 18 gives 36. When not even
            // one line fits it stays unset and is not painted.
            if (room >= LS)
                g.summary = QRectF(X, y, TW,
                                   std::min(std::trunc(room / LS) * LS, measured(*content.summary, fonts.summary, TW)));
        }
        break;
    }
    case MarkdownAttributes::Size::large:
    case MarkdownAttributes::Size::full: {
        g.largeLayout = true;
        double band = 0;
        // The width check protects the division below.
        if (content.image && content.image->deviceIndependentSize().width() > 0) {
            const QSizeF imageSize = content.image->deviceIndependentSize();
            // A given height is used as it is. Otherwise the band follows the image's proportions
            // up to 0.6 of the width: a 1200 x 900 image on a card 400 wide would need 300 and
            // gets 240, the rest being cropped when painted.
            band = height ? *height : std::min(0.6 * W, W * imageSize.height() / imageSize.width());
            g.image = QRectF(0, 0, W, band);
        }
        const double y0 = band + p;
        const double TW = std::max(0.0, W - 2 * p);
        double titleY = y0;
        if (content.subtitle) {
            double subtitleX = p;
            if (content.icon) {
                g.icon = QRectF(p, y0, LU, LU);
                subtitleX = p + LU + 4;
            }
            g.subtitle = QRectF(subtitleX, y0, std::max(0.0, W - p - subtitleX), LU);
            titleY = y0 + LU + 2;
        }
        // At most two lines of title and three of summary; shorter text makes the card lower,
        // since the height is taken from the last text's bottom edge.
        g.title = QRectF(p, titleY, TW, std::min(2 * LT, measured(content.title, fonts.title, TW)));
        double bottom = g.title->bottom();
        if (content.summary) {
            g.summary = QRectF(p, bottom + 2, TW, std::min(3 * LS, measured(*content.summary, fonts.summary, TW)));
            bottom = g.summary->bottom();
        }
        C = bottom + p;
        break;
    }
    }
    g.size = QSizeF(W, std::ceil(C));
    return g;
}

QImage linkCardImage(const LinkCardContent& content, MarkdownAttributes::Size size, std::optional<double> height,
                     const LinkPreviewStyle& style, const QFont& baseFont, double width,
                     const MarkdownEditorTheme& theme, Appearance appearance) {
    const LinkCardGeometry g = linkCardGeometry(content, size, height, style, baseFont, width);
    const CardFonts fonts = cardFonts(baseFont);
    const QColor title = theme.bodyText.resolved(appearance);
    const QColor muted = theme.mutedText.resolved(appearance);
    const QColor background = theme.cardBackground ? theme.cardBackground->resolved(appearance)
                                                   : theme.mutedText.withAlphaComponent(0.06).resolved(appearance);
    const QColor border = theme.cardBorder ? theme.cardBorder->resolved(appearance)
                                           : theme.mutedText.withAlphaComponent(0.35).resolved(appearance);
    const double radius = style.cornerRadius;
    return drawnPicture(g.size, [&](QPainter& painter) {
        QPainterPath outline;
        // Inset by half a point so that the one point border, centred on this path, stays inside
        // the picture.
        outline.addRoundedRect(QRectF(QPointF(0, 0), g.size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(outline, background);
        if (g.image && content.image) {
            // The clip must be undone before the icon, texts and border are drawn.
            painter.save();
            QPainterPath clip;
            // The large layout's band touches the card's edges, so it takes the card's rounded
            // corners; the rectangle clip below then cuts it off at the band's lower edge.
            if (g.largeLayout)
                clip = outline;
            else
                clip.addRoundedRect(*g.image, radius * 0.5, radius * 0.5);
            painter.setClipPath(clip, Qt::IntersectClip);
            painter.setClipRect(*g.image, Qt::IntersectClip);
            drawImageScaled(painter, *g.image, *content.image, true);
            painter.restore();
        }
        if (g.icon && content.icon)
            drawImageScaled(painter, *g.icon, *content.icon, false);
        if (g.title)
            drawTruncatedText(painter, {{content.title, fonts.title, title}}, *g.title);
        if (g.summary && content.summary)
            drawTruncatedText(painter, {{*content.summary, fonts.summary, muted}}, *g.summary);
        if (g.subtitle && content.subtitle)
            drawTruncatedText(painter, {{*content.subtitle, fonts.subtitle, muted}}, *g.subtitle);
        // Drawn last, so the image cannot cover the border.
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    });
}

QImage unavailableBadgeImage(const QFont& baseFont, const MarkdownEditorTheme& theme, Appearance appearance) {
    const QColor color = theme.mutedText.resolved(appearance);
    const QFont font = MarkdownPlatform::withPointSize(baseFont, MarkdownPlatform::pointSize(baseFont) * 0.75);
    const QString text = QStringLiteral("unavailable");
    const QFontMetricsF metrics(font);
    // Leaves 6 points at each side and 2 above and below, which the text position below relies on.
    const QSizeF size(std::ceil(metrics.horizontalAdvance(text)) + 12, std::ceil(metrics.height()) + 4);
    return drawnPicture(size, [&](QPainter& painter) {
        QColor fill = color;
        fill.setAlphaF(0.12f);
        QPainterPath pill;
        // A radius of half the height makes the ends round.
        pill.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), size.height() * 0.5,
                            size.height() * 0.5);
        painter.fillPath(pill, fill);
        painter.setFont(font);
        painter.setPen(color);
        // The point given is the baseline, hence the added ascent.
        painter.drawText(QPointF(6, 2 + metrics.ascent()), text);
    });
}

}  // namespace scrivlet::MarkdownStyler
