#pragma once

#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace orvel {

// The ways to make a new tab, in the order the empty workspace and the strip's
// plus menu list them; an item without a title is a divider.
struct TabActionItem {
    QString title;
    std::function<void(WorkspaceStore&)> action;
    bool isDivider() const { return title.isEmpty(); }
};
const QList<TabActionItem>& tabActionItems();

// Fills `menu` with the items acting on `workspace` (which must outlive the menu).
void addTabActions(QMenu* menu, WorkspaceStore& workspace);

}  // namespace orvel
