/*
 * Looks up a drawing function by symbol name and runs it through drawnPicture on a square canvas
 * of the wanted height. Both functions use fixed coordinates of a 16-unit box, and the scale set
 * before the call brings them to size. They move and turn the painter without restoring it, so
 * each picture needs a painter of its own.
 */
#include "ScrivletCore/Styling/SymbolPictures.h"

#include "ScrivletCore/Styling/PictureDrawing.h"

#include <QPainter>
#include <QPainterPath>

namespace scrivlet {

namespace {

// A push pin leaning right: round head, collar, needle. Drawn in a 16 × 16 box.
void drawPin(QPainter& painter, const QColor& color) {
    // Turns about the box's centre (8, 8) instead of its corner; the shapes below are laid out
    // upright.
    painter.translate(8, 8);
    painter.rotate(35);
    painter.translate(-8, -8);
    QPainterPath head;
    head.addRoundedRect(QRectF(4.5, 0.5, 7, 6), 2, 2);
    head.addRect(QRectF(3, 6, 10, 2));
    painter.fillPath(head, color);
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 8), QPointF(8, 15.5));
}

// Two interlocked chain links on a diagonal. Drawn in a 16 × 16 box.
void drawLink(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.translate(8, 8);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-7.5, -2.8, 8.5, 5.6), 2.8, 2.8);
    painter.drawRoundedRect(QRectF(-1, -2.8, 8.5, 5.6), 2.8, 2.8);
}

}  // namespace

std::optional<QImage> symbolPicture(const QString& name, double height, const QColor& color) {
    void (*draw)(QPainter&, const QColor&) = nullptr;
    if (name == QLatin1String("pin.fill"))
        draw = drawPin;
    else if (name == QLatin1String("link"))
        draw = drawLink;
    if (!draw || height <= 0)
        return std::nullopt;
    return drawnPicture(QSizeF(height, height), [&](QPainter& painter) {
        // At a height of 24 the factor is 1.5, so the 1.4 wide needle becomes 2.1 wide.
        painter.scale(height / 16, height / 16);
        draw(painter, color);
    });
}

}  // namespace scrivlet
