#pragma once

#include "OrvelBramil/Workspace/BrowserRuntimePolicy.h"
#include "OrvelBramil/Workspace/ScopedAccessProvider.h"
#include "OrvelBramil/Workspace/WorkspaceTab.h"
#include "OrvelBramil/WorkspaceTabs/WebPage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class BrowserAutomation;
class CommandRuntime;
class EditorBuffer;
class ScopedAccess;
class SlidesBuffer;
class SpreadsheetBuffer;

// Holds the heavy objects behind the workspace's tabs (pages, document buffers,
// shells), made on first request and kept until the tab is released, within
// the live-page budget of `policy` and a cap of 4 running shells.
// Main thread only; not observable (views observe the runtimes themselves).
class RuntimeRegistry {
public:
    // Neither pointer is owned; both must outlive the registry.
    RuntimeRegistry(WebPageFactory& pageFactory, ScopedAccessProvider& access);
    ~RuntimeRegistry();
    RuntimeRegistry(const RuntimeRegistry&) = delete;
    RuntimeRegistry& operator=(const RuntimeRegistry&) = delete;

    static constexpr int commandCap = 4;

    // The pages that must not be demoted or evicted: the selected browser tab
    // and the agent-controlled one (either may be absent).
    using ProtectionQuery = std::function<std::pair<std::optional<QUuid>, std::optional<QUuid>>()>;
    // Told just before a page is evicted for the budget: tab id, the page's
    // address (empty when it reached none) and its title.
    using EvictionNotice = std::function<void(const QUuid&, const QUrl&, const QString&)>;
    void setBrowserProtection(ProtectionQuery query) { browserProtection_ = std::move(query); }
    void setOnBrowserWillEvict(EvictionNotice notice) { onBrowserWillEvict_ = std::move(notice); }
    // Told the folder a tab's shell reports after each command, whoever ran
    // it (the agent with no panel shown too). A shown command panel installs
    // its own report on the runtime instead, which reaches the same store.
    using DirectoryNotice = std::function<void(const QUuid&, const QUrl&)>;
    void setOnCommandDirectoryChange(DirectoryNotice notice) { onCommandDirectoryChange_ = std::move(notice); }
    // Offered each window a tab's page opens: the tab's id, then as
    // WebPage::WindowHandler. Answers whether the window is taken.
    using WindowNotice =
        std::function<bool(const QUuid&, const QUrl&, bool clicked, const std::shared_ptr<WebPage>&)>;
    void setOnBrowserWindow(WindowNotice notice) { *onBrowserWindow_ = std::move(notice); }

    BrowserRuntimePolicy policy() const { return policy_; }
    // Runs nothing by itself; the caller runs a budget pass.
    void setPolicy(BrowserRuntimePolicy policy) { policy_ = policy; }

    // Runtimes on demand. The registry keeps ownership; a returned object stays
    // valid until the tab is released (pages: until evicted, unless the caller
    // keeps the shared pointer). The tab's kind is not checked.
    EditorBuffer& editorBuffer(const WorkspaceTab& tab);
    SlidesBuffer& slidesBuffer(const WorkspaceTab& tab);
    SpreadsheetBuffer& spreadsheetBuffer(const WorkspaceTab& tab);
    CommandRuntime& commandRuntime(const WorkspaceTab& tab);
    std::shared_ptr<WebPage> page(const WorkspaceTab& tab);
    BrowserAutomation& automation(const WorkspaceTab& tab);
    // Holds `page` as the tab's page, as if made for it: a window another
    // tab's page opened, already on its way to its address.
    void adoptPage(const WorkspaceTab& tab, std::shared_ptr<WebPage> page);

    // Lookups that never create; null when the tab has none.
    EditorBuffer* existingEditorBuffer(const QUuid& id) const;
    SlidesBuffer* existingSlidesBuffer(const QUuid& id) const;
    SpreadsheetBuffer* existingSpreadsheetBuffer(const QUuid& id) const;
    CommandRuntime* existingCommandRuntime(const QUuid& id) const;
    std::shared_ptr<WebPage> existingPage(const QUuid& id) const;
    BrowserAutomation* existingAutomation(const QUuid& id) const;

    // The dirty mark of the tab's buffer (editor, slides, spreadsheet); false without one.
    bool isDirty(const QUuid& id) const;
    // Whether closing the tab would lose work, keys a view holds for the
    // buffer still included (they are handed over first). An untitled workbook that is
    // still blank (one empty "Sheet1", or no sheets) counts as no work.
    bool hasUnsavedWork(const QUuid& id) const;

    // One budget pass. `creatingPage` allows one page more (a page is about to
    // be made); `alsoProtect` spares one more page (the one just made).
    void enforceBrowserBudget(bool creatingPage, const std::optional<QUuid>& alsoProtect = std::nullopt);

    // Starts access to `url` for the tab, then ends the tab's earlier access.
    // Returns false (and changes nothing) when access is refused.
    bool beginScopedAccess(const QUuid& id, const QUrl& url);
    // Records access already started for a tab, ending the earlier one.
    void recordScope(const QUuid& id, const QUrl& url);
    std::optional<QUrl> scope(const QUuid& id) const;
    ScopedAccessProvider& accessProvider() { return access_; }

    // Ends everything held for the tab (no eviction notice) and deletes its
    // text and workbook drafts whatever its kind.
    void release(const QUuid& id);

    // Recency orders, least recently used first (for tests and diagnostics).
    QList<QUuid> pageOrder() const { return pageOrder_; }
    QSet<QUuid> warmIDs() const { return warmIDs_; }
    QList<QUuid> commandOrder() const { return commandOrder_; }
    int livePageCount() const { return int(pages_.size()); }
    // Budget passes run so far.
    int budgetPasses() const { return budgetPasses_; }

private:
    class BufferAccess;

    void evictPage(QUuid id, bool notify);  // by value: callers pass elements of pageOrder_
    void demotePage(QUuid id);
    void enforceCommandCap(const QUuid& kept);
    void moveToEnd(QList<QUuid>& order, const QUuid& id);
    // Keeps `page` as the tab's page, the most recently used, offering its windows.
    void holdPage(const QUuid& id, std::shared_ptr<WebPage> page);

    WebPageFactory& pageFactory_;
    ScopedAccessProvider& access_;
    std::unique_ptr<BufferAccess> bufferAccess_;
    QHash<QUuid, std::shared_ptr<WebPage>> pages_;
    QList<QUuid> pageOrder_;
    QSet<QUuid> warmIDs_;
    QHash<QUuid, std::shared_ptr<BrowserAutomation>> automations_;
    QHash<QUuid, std::shared_ptr<EditorBuffer>> buffers_;
    QHash<QUuid, std::shared_ptr<SlidesBuffer>> slidesBuffers_;
    QHash<QUuid, std::shared_ptr<SpreadsheetBuffer>> spreadsheetBuffers_;
    QHash<QUuid, std::shared_ptr<CommandRuntime>> commands_;
    QList<QUuid> commandOrder_;
    QHash<QUuid, QUrl> scopes_;
    ProtectionQuery browserProtection_;
    EvictionNotice onBrowserWillEvict_;
    DirectoryNotice onCommandDirectoryChange_;
    std::shared_ptr<WindowNotice> onBrowserWindow_ = std::make_shared<WindowNotice>();
    BrowserRuntimePolicy policy_ = BrowserRuntimePolicy::normal;
    int budgetPasses_ = 0;
};

}  // namespace orvel
