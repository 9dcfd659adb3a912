/*
 * Lets tab views work on the workspace store through their own record type. Reads convert the
 * store's tab to a TabRecord; requests for a runtime go the other way, from the view's record to
 * the store's current tab and then to the runtime registry. Updates pass to the store, and the
 * views hear of changes through the store's signals, which are relayed from the constructor on.
 */
#include "OrvelBramil/Workspace/WorkspaceTabsAdapter.h"

#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"

namespace orvel {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a case. workspaceKind must stay its exact inverse.
TabKind tabKind(WorkspaceTab::Kind kind) {
    switch (kind) {
    case WorkspaceTab::Kind::browser: return TabKind::Browser;
    case WorkspaceTab::Kind::editor: return TabKind::Editor;
    case WorkspaceTab::Kind::command: return TabKind::Command;
    case WorkspaceTab::Kind::slides: return TabKind::Slides;
    case WorkspaceTab::Kind::spreadsheet: return TabKind::Spreadsheet;
    case WorkspaceTab::Kind::explorer: return TabKind::Explorer;
    }
    // Reached only by a value outside the enumerators, which is then treated as a browser tab.
    return TabKind::Browser;
}

WorkspaceTab::Kind workspaceKind(TabKind kind) {
    switch (kind) {
    case TabKind::Browser: return WorkspaceTab::Kind::browser;
    case TabKind::Editor: return WorkspaceTab::Kind::editor;
    case TabKind::Command: return WorkspaceTab::Kind::command;
    case TabKind::Slides: return WorkspaceTab::Kind::slides;
    case TabKind::Spreadsheet: return WorkspaceTab::Kind::spreadsheet;
    case TabKind::Explorer: return WorkspaceTab::Kind::explorer;
    }
    return WorkspaceTab::Kind::browser;
}

}  // namespace

WorkspaceTabsAdapter::WorkspaceTabsAdapter(WorkspaceStore& store, QObject* parent)
    : TabWorkspace(parent), store_(store) {
    // Signal is tied to signal, so a relay runs no code here. The setters below emit nothing
    // themselves: views are told only when the store emits. Qt drops these connections when either
    // object is destroyed.
    connect(&store, &WorkspaceStore::tabsChanged, this, &TabWorkspace::tabsChanged);
    connect(&store, &WorkspaceStore::addressFocusIDChanged, this, &TabWorkspace::addressFocusIDChanged);
    connect(&store, &WorkspaceStore::browserAddressSeedIDChanged, this, &TabWorkspace::browserAddressSeedIDChanged);
    connect(&store, &WorkspaceStore::controlledBrowserTabIDChanged, this,
            &TabWorkspace::controlledBrowserTabIDChanged);
}

// Copies all eight fields by hand, as workspaceTab does in reverse. A field added to WorkspaceTab
// must go into both, or it silently takes its default on the way through.
TabRecord WorkspaceTabsAdapter::record(const WorkspaceTab& tab) {
    TabRecord record;
    record.id = tab.id;
    record.kind = tabKind(tab.kind);
    record.title = tab.title;
    record.urlString = tab.urlString;
    record.filePath = tab.filePath;
    record.isUntitled = tab.isUntitled;
    record.cwd = tab.cwd;
    record.prefersMarkdown = tab.prefersMarkdown;
    return record;
}

WorkspaceTab WorkspaceTabsAdapter::workspaceTab(const TabRecord& record) {
    WorkspaceTab tab;
    tab.id = record.id;
    tab.kind = workspaceKind(record.kind);
    tab.title = record.title;
    tab.urlString = record.urlString;
    tab.filePath = record.filePath;
    tab.isUntitled = record.isUntitled;
    tab.cwd = record.cwd;
    tab.prefersMarkdown = record.prefersMarkdown;
    return tab;
}

// Only the ID of the view's record counts while the store knows the tab. If the view's copy has no
// filePath but the store's has since gained "/a/x.md", the result carries that path. Once the
// store has dropped the tab, the view's copy is converted instead, so a late call still has a tab
// to pass on.
WorkspaceTab WorkspaceTabsAdapter::current(const TabRecord& record) const {
    if (const std::optional<WorkspaceTab> stored = store_.tab(record.id))
        return *stored;
    return workspaceTab(record);
}

// Unlike current(), this has no fallback: nullopt tells the caller that the store no longer has
// the tab.
std::optional<TabRecord> WorkspaceTabsAdapter::tab(const QUuid& id) const {
    if (const std::optional<WorkspaceTab> stored = store_.tab(id))
        return record(*stored);
    return std::nullopt;
}

// The registry hands back a reference, so the pointer is never null. The tab passed in is a
// temporary that ends with this statement; the registry must copy what it wants to keep. The same
// holds for commandRuntime.
EditorBuffer* WorkspaceTabsAdapter::editorBuffer(const TabRecord& tab) {
    return &store_.runtimes().editorBuffer(current(tab));
}

CommandRuntime* WorkspaceTabsAdapter::commandRuntime(const TabRecord& tab) {
    return &store_.runtimes().commandRuntime(current(tab));
}

QWebEnginePage* WorkspaceTabsAdapter::page(const TabRecord& tab) {
    // Two steps: the registry's page object is used without a null test, and only the Qt page it
    // returns may be null.
    return store_.runtimes().page(current(tab))->webEnginePage();
}

void WorkspaceTabsAdapter::forgetAgentSnapshot(const QUuid& tabID) {
    // Looks up an automation by tab ID alone; a null result means there are no refs to reset, and
    // the call does nothing.
    if (BrowserAutomation* automation = store_.runtimes().existingAutomation(tabID)) {
        automation->resetRefs();
    }
}

void WorkspaceTabsAdapter::beginScopedAccess(const QUuid& tabID, const QUrl& url) {
    // A refusal leaves the earlier access in place; the view lists the folder
    // all the same and shows whatever listing error follows.
    store_.runtimes().beginScopedAccess(tabID, url);
}

void WorkspaceTabsAdapter::updateBrowserTab(const QUuid& tabID, const std::optional<QUrl>& url,
                                            const QString& title) {
    // No address becomes an empty QUrl, so the store cannot tell nullopt from an empty URL given
    // by the view.
    store_.updateBrowserTab(tabID, url.value_or(QUrl()), title);
}

void WorkspaceTabsAdapter::updateCommandTab(const QUuid& tabID, const QUrl& folder) {
    store_.updateCommandTab(tabID, folder);
}

void WorkspaceTabsAdapter::updateExplorerTab(const QUuid& tabID, const QUrl& folder) {
    store_.updateExplorerTab(tabID, folder);
}

void WorkspaceTabsAdapter::openFiles(const QList<QUrl>& files) { store_.openFiles(files); }

// The three IDs below are read from the store at each call and set there directly; nullopt passes
// through as given.
std::optional<QUuid> WorkspaceTabsAdapter::addressFocusID() const { return store_.addressFocusID(); }
void WorkspaceTabsAdapter::setAddressFocusID(const std::optional<QUuid>& id) { store_.setAddressFocusID(id); }
std::optional<QUuid> WorkspaceTabsAdapter::browserAddressSeedID() const { return store_.browserAddressSeedID(); }
void WorkspaceTabsAdapter::setBrowserAddressSeedID(const std::optional<QUuid>& id) {
    store_.setBrowserAddressSeedID(id);
}
std::optional<QUuid> WorkspaceTabsAdapter::controlledBrowserTabID() const { return store_.controlledBrowserTabID(); }
void WorkspaceTabsAdapter::setControlledBrowserTabID(const std::optional<QUuid>& id) {
    store_.setControlledBrowserTabID(id);
}
// Returned by value: a holder does not see a handler the store is given later. Test it before
// calling, since calling an empty std::function throws.
std::function<void()> WorkspaceTabsAdapter::onBrowserTakeOver() const { return store_.onBrowserTakeOver; }

}  // namespace orvel
