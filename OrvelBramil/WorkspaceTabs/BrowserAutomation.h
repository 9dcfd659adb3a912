#pragma once

#include "OrvelBramil/WorkspaceTabs/WebPage.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace orvel {

// The agent's hold on one browser tab: the page its scripts run in and the
// element references of its last snapshot. The runtime registry owns one per
// browser tab; the scripts themselves live with the agent
// (Agent/Browser/BrowserOperations), so the workspace never depends on the
// agent. The views reset it only through TabWorkspace::forgetAgentSnapshot.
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
        resetRefs();
    }

    // Forgets the snapshot: every ref it handed out becomes unknown.
    void resetRefs() {
        refs.clear();
        snapshotURL.reset();
    }
};

}  // namespace orvel
