#pragma once

// Link preview cards: their width from the link's attributes, their content from a
// preview, their geometry in one of three layouts (compact for "icon" and "small",
// medium, large for "large" and "full"), and the pictures of a card and of the
// "unavailable" badge. Main thread (fonts and painting).

#include "ScrivletCore/Configuration/EditorStyles.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Platform/MarkdownEditorTheme.h"
#include "ScrivletCore/Services/Providers.h"

#include <QFont>
#include <QImage>
#include <QRectF>

#include <optional>

namespace scrivlet {

struct LinkCardContent {
    QString title;  // empty only when the destination is
    std::optional<QString> summary;
    std::optional<QString> subtitle;
    std::optional<QImage> icon;
    std::optional<QImage> image;
};

// Where each part of a card lies, in the card's points (y down).
struct LinkCardGeometry {
    QSizeF size;
    std::optional<QRectF> image;
    std::optional<QRectF> icon;
    std::optional<QRectF> title;
    std::optional<QRectF> summary;
    std::optional<QRectF> subtitle;
    bool largeLayout = false;
};

namespace MarkdownStyler {

// A "width" length when given, else the width of the last size class (medium
// without one; "full" is `maxWidth`), kept within 1 … maxWidth.
double linkCardWidth(const LinkPreviewStyle& style, const MarkdownAttributes& attributes, double maxWidth);
// The preview's title, else the link text without surrounding blanks, else the
// destination; no summary while loading; the preview's subtitle, else the host label.
LinkCardContent linkCardContent(const LinkPreview& preview, const LinkPreviewRequest& request);
// The host of a web address without "www.", else the destination's last path
// component with percent escapes removed.
QString linkHostLabel(const QString& destination);
// The layout of a card of `width` for the size class (medium when absent);
// `height` sets the large layout's image band.
LinkCardGeometry linkCardGeometry(const LinkCardContent& content, MarkdownAttributes::Size size,
                                  std::optional<double> height, const LinkPreviewStyle& style, const QFont& baseFont,
                                  double width);
// The card's picture: outline, image, icon, texts and border.
QImage linkCardImage(const LinkCardContent& content, MarkdownAttributes::Size size, std::optional<double> height,
                     const LinkPreviewStyle& style, const QFont& baseFont, double width,
                     const MarkdownEditorTheme& theme, Appearance appearance);
// The "unavailable" pill, in the muted colour at three quarters of the base size.
QImage unavailableBadgeImage(const QFont& baseFont, const MarkdownEditorTheme& theme, Appearance appearance);

}  // namespace MarkdownStyler

}  // namespace scrivlet
