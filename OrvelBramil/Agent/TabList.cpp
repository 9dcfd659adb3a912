/*
 * Turns the workspace's tabs into the JSON the agent reads, building one object per tab, gathering
 * them in an array and encoding that as text.
 */
#include "OrvelBramil/Agent/TabList.h"

#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/RuntimeRegistry.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

namespace orvel::agent {

using namespace Qt::StringLiterals;

QJsonObject tabJSONObject(const WorkspaceTab& tab, WorkspaceStore& workspace) {
    QJsonObject object{{"id"_L1, uuidText(tab.id)},
                       {"kind"_L1, kindText(tab.kind)},
                       {"title"_L1, tab.title},
                       {"selected"_L1, workspace.selection() == tab.id}};
    // The optional keys are left out when the tab has no value, so a reader must test for the key
    // rather than for null.
    if (tab.urlString)
        object.insert("url"_L1, *tab.urlString);
    if (tab.filePath)
        object.insert("path"_L1, pathForAgent(*tab.filePath));
    if (tab.cwd)
        object.insert("cwd"_L1, pathForAgent(*tab.cwd));
    // Without these two keys the tab is not a document; a false is an answer about one that is.
    if (tab.isDocument()) {
        // Only a buffer already made counts; a draft on disk is not looked at.
        object.insert("dirty"_L1, workspace.runtimes().isDirty(tab.id));
        object.insert("untitled"_L1, tab.isUntitled);
    }
    return object;
}

QJsonArray workspaceTabsJSON(WorkspaceStore& workspace) {
    QJsonArray list;
    for (const WorkspaceTab& tab : workspace.tabs())
        list.append(tabJSONObject(tab, workspace));
    return list;
}

QString workspaceTabsText(WorkspaceStore* workspace) {
    // An empty array rather than empty text, so the result still parses as JSON.
    if (!workspace)
        return u"[]"_s;
    return QString::fromUtf8(encodeJson(workspaceTabsJSON(*workspace)));
}

}  // namespace orvel::agent
