#pragma once

#include "OrvelBramil/Workspace/WorkspaceTab.h"
#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"

namespace orvel {

class WorkspaceStore;

// The workspace store and its runtime registry as the tab views see them.
// Every call goes straight to the store or the registry; the adapter keeps no
// state of its own and forwards the store's change signals.
//
// Main thread only. The store is not owned and must outlive the adapter (the
// window owns both, the store first). The runtimes it returns belong to the
// registry; a page is deleted when the registry evicts or releases it, so
// views hold it through a QPointer. `page()` is null only for pages without
// a Qt page behind them (test fakes).
class WorkspaceTabsAdapter final : public TabWorkspace {
    Q_OBJECT

public:
    explicit WorkspaceTabsAdapter(WorkspaceStore& store, QObject* parent = nullptr);

    std::optional<TabRecord> tab(const QUuid& id) const override;

    EditorBuffer* editorBuffer(const TabRecord& tab) override;
    CommandRuntime* commandRuntime(const TabRecord& tab) override;
    QWebEnginePage* page(const TabRecord& tab) override;
    void forgetAgentSnapshot(const QUuid& tabID) override;
    void beginScopedAccess(const QUuid& tabID, const QUrl& url) override;

    void updateBrowserTab(const QUuid& tabID, const std::optional<QUrl>& url, const QString& title) override;
    void updateCommandTab(const QUuid& tabID, const QUrl& folder) override;
    void updateExplorerTab(const QUuid& tabID, const QUrl& folder) override;
    void openFiles(const QList<QUrl>& files) override;

    std::optional<QUuid> addressFocusID() const override;
    void setAddressFocusID(const std::optional<QUuid>& id) override;
    std::optional<QUuid> browserAddressSeedID() const override;
    void setBrowserAddressSeedID(const std::optional<QUuid>& id) override;
    std::optional<QUuid> controlledBrowserTabID() const override;
    void setControlledBrowserTabID(const std::optional<QUuid>& id) override;
    std::function<void()> onBrowserTakeOver() const override;

    static TabRecord record(const WorkspaceTab& tab);
    static WorkspaceTab workspaceTab(const TabRecord& record);

private:
    // The store's own record of the tab when it still has one: the views may
    // hold a copy taken before the last update.
    WorkspaceTab current(const TabRecord& record) const;

    WorkspaceStore& store_;
};

}  // namespace orvel
