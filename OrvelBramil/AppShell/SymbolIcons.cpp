/*
 * Turns a symbol name into tinted artwork. A name becomes a resource path, the SVG found there is
 * rendered into a transparent layer, and the layer is recoloured before it reaches the target.
 * Icons are built by running the same drawing into a pixmap, and tab kinds map to names that can
 * be passed to either.
 */
#include "OrvelBramil/AppShell/SymbolIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Resources of a static library must be registered by hand, outside any namespace.
static void registerAppShellResources() {
    // A function-local static runs its initialiser once, so later calls for a path cost only a
    // check.
    static const bool registered = [] {
        Q_INIT_RESOURCE(appshell);
        return true;
    }();
    (void)registered;
}

namespace orvel {

QString symbolResourcePath(const QString& name) {
    registerAppShellResources();
    return QStringLiteral(":/appshell/symbols/%1.svg").arg(name);
}

void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour) {
    QSvgRenderer renderer(symbolResourcePath(name));
    if (!renderer.isValid())
        return;
    // Render black strokes into a private layer, then tint that layer.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels to stay sharp: a 10 by 10 rect at ratio 2 gets 20 by 20
    // pixels, while painting still uses logical coordinates.
    QPixmap layer((rect.size() * ratio).toSize());
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), rect.size()));
        // SourceIn keeps the layer's alpha and replaces its colour. Done directly on the target,
        // it would also recolour what was already painted there.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), rect.size()), colour);
    }
    painter.drawPixmap(rect.topLeft(), layer);
}

QIcon symbolIcon(const QString& name, const QColor& colour, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSymbol(painter, name, QRectF(0, 0, size, size), colour);
    painter.end();
    return QIcon(pixmap);
}

QString symbolForKind(WorkspaceTab::Kind kind) {
    switch (kind) {
    case WorkspaceTab::Kind::browser: return QStringLiteral("globe");
    case WorkspaceTab::Kind::editor: return QStringLiteral("doc.text");
    case WorkspaceTab::Kind::command: return QStringLiteral("terminal");
    case WorkspaceTab::Kind::slides: return QStringLiteral("rectangle.on.rectangle");
    case WorkspaceTab::Kind::spreadsheet: return QStringLiteral("tablecells");
    case WorkspaceTab::Kind::explorer: return QStringLiteral("folder");
    }
    return {};
}

}  // namespace orvel
