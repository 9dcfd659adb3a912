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
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter);
    painter.end();
    return image;
}

}  // namespace scrivlet
