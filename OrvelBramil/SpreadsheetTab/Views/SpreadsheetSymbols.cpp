#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSymbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace orvel {

QIcon spreadsheetSymbol(const QString& name, const QColor& colour, int pixelSize) {
    QFile file(QStringLiteral(":/spreadsheet/symbols/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The files draw in currentColor; the tint replaces it.
    const QByteArray svg = file.readAll().replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace orvel
