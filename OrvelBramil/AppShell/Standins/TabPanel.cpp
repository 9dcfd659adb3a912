/*
 * Paints the kind and title of one workspace tab as a line of text. The tab is looked up by id at
 * each paint, not stored, so the text follows the store.
 */
#include "OrvelBramil/AppShell/Standins/TabPanel.h"

#include "OrvelBramil/Theme/AppTheme.h"

#include <QPainter>

namespace orvel::standin {

TabPanel::TabPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(workspace) {
    setObjectName(QStringLiteral("tabPanel"));
}

void TabPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppTheme theme = AppTheme::of(this);
    painter.fillRect(rect(), theme.workspaceBackground);
    std::optional<WorkspaceTab> tab = workspace_.tab(tabID_);
    // A tab that has left the store shows plain background; dereferencing the empty optional below
    // would be undefined.
    if (!tab)
        return;
    painter.setPen(theme.secondaryForeground);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                     kindText(tab->kind) + QStringLiteral(" · ") + workspace_.displayTitle(*tab));
}

}  // namespace orvel::standin
