/*
 * Draws an SVG into a two-resolution icon, writing the colour into the SVG text before it is
 * parsed.
 */
#include "OrvelBramil/Theme/TintedSymbol.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace orvel {

QIcon tintedSymbol(const QString& resourcePath, const QColor& colour, int pixelSize) {
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray svg = file.readAll().replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        // Set before painting, so drawing stays in logical units: at size 16 the second pixmap has
        // 32 pixels a side, yet the target rectangle is still 16.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // HexRgb left the alpha out, so it is applied here.
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace orvel
