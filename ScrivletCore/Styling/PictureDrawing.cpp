#include "ScrivletCore/Styling/PictureDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace scrivlet {

QImage drawnPicture(QSizeF size, const std::function<void(QPainter&)>& draw, double scale) {
    scale = std::clamp(scale, 1.0, 4.0);
    // A picture of a huge table would take gigabytes at full scale: past the limit it
    // is drawn coarser instead.
    // No floor under the coarser scale: a size the input declares (a column of
    // billions of points) would otherwise still come to gigabytes, or to more pixels
    // than an int counts. A side below one pixel is drawn one pixel wide, and the
    // other side is then held to the whole budget.
    const auto side = [](double points) { return std::isfinite(points) ? std::clamp(points, 1.0, 1e12) : 1.0; };
    const double w = side(size.width()), h = side(size.height());
    if (!(w * h * scale * scale <= maximumPicturePixels))
        scale = std::sqrt(maximumPicturePixels / (w * h)) * 0.99;
    // Within the budget a picture may still be a single row of millions of
    // pixels, which the raster engine fills and clips in slivers for seconds.
    constexpr double longestSide = 1 << 17;
    scale = std::min(scale, longestSide / std::max(w, h));
    const auto pixels = [&](double points) {
        return int(std::clamp(std::ceil(points * scale), 1.0, maximumPicturePixels));
    };
    const int width = pixels(w);
    const int height = pixels(h);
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
