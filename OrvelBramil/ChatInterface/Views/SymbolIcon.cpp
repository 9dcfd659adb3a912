/*
 * Loads SVG sources from Qt resources by name and tints them by editing their text before each
 * rendering. exists() and paint() both read through the cache in source(), while icon() and
 * SymbolButton draw through paint(), so tint, centring and the handling of unknown names are
 * decided in one place.
 */
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace orvel::SymbolIcon {

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/chat/icons/") + name + QStringLiteral(".svg");
}

QByteArray source(const QString& name) {
    static QHash<QString, QByteArray> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QFile file(resourcePath(name));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A failed read is stored too, as empty bytes, so an unknown name is looked up once and then
    // stays unknown.
    cache.insert(name, bytes);
    return bytes;
}

}  // namespace

bool exists(const QString& name) {
    return !source(name).isEmpty();
}

void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, qreal pixelSize, bool bold) {
    QByteArray svg = source(name);
    if (svg.isEmpty())
        return;
    // HexRgb carries no alpha; the colour's alpha is applied below through the painter's opacity.
    // The edit detaches `svg` from the cached bytes, which keep "currentColor" for the next tint.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    if (bold)
        svg.replace("stroke-width=\"2\"", "stroke-width=\"3\"");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return;
    const QRectF target(box.center().x() - pixelSize / 2, box.center().y() - pixelSize / 2, pixelSize, pixelSize);
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer.render(&painter, target);
    painter.restore();
}

QIcon icon(const QString& name, const QColor& color, int pixelSize) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        // With the ratio set, painting stays in logical units: size 16 at ratio 2 has 32 x 32
        // pixels but uses the same 16 x 16 box.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, color, pixelSize);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace orvel::SymbolIcon

namespace orvel {

SymbolButton::SymbolButton(const QString& symbol, int frame, qreal symbolSize, bool bold, QWidget* parent)
    : QToolButton(parent), symbol_(symbol), symbolSize_(symbolSize), bold_(bold) {
    setFixedSize(frame, frame);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SymbolButton::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(p, QRectF(rect()), symbol_, colour_, symbolSize_, bold_);
}

}  // namespace orvel
