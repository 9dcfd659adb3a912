#pragma once

#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvel {

// The product's symbols ("globe", "doc.text", …) as small bundled SVG files,
// drawn tinted in one colour. Main thread only (Qt Svg).

// ":/appshell/symbols/<name>.svg"; whether it exists says whether the symbol is bundled.
QString symbolResourcePath(const QString& name);
// Draws the symbol fitted into `rect`; an unknown name draws nothing.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour);
QIcon symbolIcon(const QString& name, const QColor& colour, int size);
// "globe", "doc.text", "terminal", "rectangle.on.rectangle", "tablecells", "folder".
QString symbolForKind(WorkspaceTab::Kind kind);

}  // namespace orvel
