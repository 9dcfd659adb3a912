#pragma once

#include "OrvelBramil/Workspace/WebPage.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace orvel {

// STAND-IN, the only one in the app: the agent's page scripter of one browser
// tab, with just the members the runtime registry and the tab views' adapter
// touch (the views reset it only through TabWorkspace::forgetAgentSnapshot).
// Delete this file when the agent's real automation lands and include that
// instead in RuntimeRegistry.cpp, WorkspaceTabsAdapter.cpp and the tests.
class BrowserAutomation {
public:
    explicit BrowserAutomation(std::shared_ptr<WebPage> page) : page(std::move(page)) {}

    std::shared_ptr<WebPage> page;
    QMap<QString, QString> refs;          // snapshot ref -> id of the snapshot that marked its element
    std::optional<QString> snapshotURL;   // where the refs were taken

    // Binds to `newPage`; a different page drops the refs and the snapshot address.
    void attach(const std::shared_ptr<WebPage>& newPage) {
        if (newPage == page)
            return;
        page = newPage;
        refs.clear();
        snapshotURL.reset();
    }
};

}  // namespace orvel
