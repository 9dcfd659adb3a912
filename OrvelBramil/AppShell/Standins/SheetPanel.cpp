/*
 * Paints a short text notice for one workspace tab. The panel keeps only the tab's id and asks the
 * store for the tab at each paint, so a changed title appears with the next repaint. A tab the
 * store no longer has yields an empty caption, and painting then stops after the background.
 */
#include "OrvelBramil/AppShell/Standins/SheetPanel.h"

#include "OrvelBramil/Theme/AppTheme.h"

#include <QPainter>

namespace orvel::standin {

SheetPanel::SheetPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(workspace) {
    setObjectName(QStringLiteral("sheetPanel"));
}

QString SheetPanel::caption() const {
    std::optional<WorkspaceTab> tab = workspace_.tab(tabID_);
    if (!tab)
        return {};
    QString kind = kindText(tab->kind);
    // Indexing the first character needs a non-empty string, hence the guard.
    if (!kind.isEmpty())
        kind[0] = kind[0].toUpper();
    return kind + QStringLiteral(" · ") + workspace_.displayTitle(*tab);
}

void SheetPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppTheme theme = AppTheme::of(this);
    painter.fillRect(rect(), theme.workspaceBackground);
    const QString text = caption();
    if (text.isEmpty())
        return;
    painter.setPen(theme.secondaryForeground);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                     text + QStringLiteral("\nThis kind of tab can’t be shown yet."));
}

}  // namespace orvel::standin
