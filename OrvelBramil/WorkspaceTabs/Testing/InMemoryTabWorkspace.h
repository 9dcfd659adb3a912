#pragma once

// A tab workspace without the workspace store, so the tab views can be driven
// alone: tab records in memory, one buffer, shell and page per tab, no
// budgets, no page automation (only the agent's element references the views
// reset) and no snapshot file. Tests, benchmarks and the screenshot gallery
// use it; the application has the store's adapter instead.

#include "OrvelBramil/WorkspaceTabs/TabWorkspace.h"

#include <QHash>
#include <QList>
#include <QMap>

#include <memory>

namespace orvel {

class InMemoryTabWorkspace final : public TabWorkspace {
    Q_OBJECT

public:
    explicit InMemoryTabWorkspace(QObject* parent = nullptr);
    ~InMemoryTabWorkspace() override;

    void addTab(const TabRecord& tab);
    const QList<TabRecord>& tabs() const { return tabs_; }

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

    std::optional<QUuid> addressFocusID() const override { return addressFocusID_; }
    void setAddressFocusID(const std::optional<QUuid>& id) override;
    std::optional<QUuid> browserAddressSeedID() const override { return seedID_; }
    void setBrowserAddressSeedID(const std::optional<QUuid>& id) override;
    std::optional<QUuid> controlledBrowserTabID() const override { return controlledID_; }
    void setControlledBrowserTabID(const std::optional<QUuid>& id) override;
    std::function<void()> onBrowserTakeOver() const override { return takeOver_; }
    void setOnBrowserTakeOver(std::function<void()> hook) { takeOver_ = std::move(hook); }

    // What the views asked of the workspace, for tests.
    const QList<QUrl>& openedFiles() const { return openedFiles_; }
    const QList<QUrl>& scopedAccesses() const { return scopedAccesses_; }
    // The agent's element references of a tab's page (ref -> selector), as
    // far as the views can affect them: forgetAgentSnapshot() empties them.
    QMap<QString, QString>& agentRefs(const QUuid& tabID) { return agentRefs_[tabID]; }

private:
    void replaceTab(const TabRecord& tab);

    QList<TabRecord> tabs_;
    QHash<QUuid, EditorBuffer*> buffers_;
    QHash<QUuid, CommandRuntime*> runtimes_;
    QHash<QUuid, QWebEnginePage*> pages_;
    QHash<QUuid, QMap<QString, QString>> agentRefs_;
    std::optional<QUuid> addressFocusID_;
    std::optional<QUuid> seedID_;
    std::optional<QUuid> controlledID_;
    std::function<void()> takeOver_;
    QList<QUrl> openedFiles_;
    QList<QUrl> scopedAccesses_;
};

}  // namespace orvel
