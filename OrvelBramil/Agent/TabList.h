#pragma once

// The tab list the agent sees: one JSON object per workspace tab, in tab
// order. Building it never creates a buffer or touches a file. Main thread.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace orvel {
class WorkspaceStore;
struct WorkspaceTab;
}  // namespace orvel

namespace orvel::agent {

QJsonObject tabJSONObject(const WorkspaceTab& tab, WorkspaceStore& workspace);
QJsonArray workspaceTabsJSON(WorkspaceStore& workspace);
// The text both the system prompt and listTabs use; "[]" without a workspace.
QString workspaceTabsText(WorkspaceStore* workspace);

}  // namespace orvel::agent
