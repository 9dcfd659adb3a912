#include "ScrivletCore/Styling/PictureDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace scrivlet {

QImage drawnPicture(QSizeF size, const std::function<void(QPainter&)>& draw, double scale) {
    scale = std::clamp(scale, 1.0, 4.0);
    // A picture of a huge table would take gigabytes at full scale: past the limit it
    // is drawn coarser instead.
    const double points = std::max(size.width(), 1.0) * std::max(size.height(), 1.0);
    if (points * scale * scale > maximumPicturePixels)
        scale = std::max(std::sqrt(maximumPicturePixels / points) * 0.99, 1.0 / 64);
    const int width = std::max(1, int(std::ceil(std::max(size.width(), 1.0) * scale)));
    const int height = std::max(1, int(std::ceil(std::max(size.height(), 1.0) * scale)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // The raster engine keeps data for every pixel row of its device with each
    // clip it applies, made anew for each clip: a table that clips every cell
    // cost its whole picture's height per cell, many seconds for a long one.
    // Bands bound that to a band's height; each is a view of the picture's own
    // rows, not a copy. The scale is the painter's, not the band's pixel ratio:
    // a painter takes a ratio below 1 for 1, which drew a huge table at full size
    // into its smaller picture, cut off.
    for (int top = 0; top < height; top += pictureBandRows) {
        QImage band(image.scanLine(top), width, std::min(pictureBandRows, height - top), image.bytesPerLine(),
                    image.format());
        QPainter painter(&band);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setTransform(QTransform(scale, 0, 0, scale, 0, -top));
        draw(painter);
    }
    return image;
}

}  // namespace scrivlet
