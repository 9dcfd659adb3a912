#pragma once

// Image sizes in points, and the two pure functions that decide how large an image
// is shown. Both keep the image's aspect ratio.

#include "ScrivletCore/Document/MarkdownAttributes.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace scrivlet {

struct ImageStyle {
    double minimumWidth = 50;
    double fallbackMaxWidth = 650;
    double unreasonableMaxWidth = 1e6;
    double paragraphSpacing = 8;
    double imageGap = 8;
    double smallWidth = 160;
    double mediumWidth = 320;
    double largeWidth = 640;

    static ImageStyle defaults() { return {}; }

    // The size to draw an image of size `natural`: an explicit "width" beats a size
    // class, which beats the alt text's width hint; "height" alone scales to it;
    // small, medium and large never enlarge; nothing is wider than `maxWidth`. A
    // natural size that is not positive comes back unchanged.
    QSizeF displaySize(QSizeF natural, const MarkdownAttributes& attributes, std::optional<double> widthHint,
                       double maxWidth, double lineHeight) const;

    // The width written at the end of an alt text: "photo|320" or "photo|320x200"
    // give 320; nothing without a positive whole number there.
    static std::optional<double> widthHint(const QString& alt);

    friend bool operator==(const ImageStyle&, const ImageStyle&) = default;
};

}  // namespace scrivlet
