/*
 * Looks up browser tabs by the id text the agent sends and moves them through history, reloads
 * them or loads an address, answering in JSON. Back, forward and reload share one path: find the
 * tab, bring it forward, check the history entry where there is one, then act on the web page.
 * Navigation and opening a tab resolve the address text first and also write the address and title
 * to the store. Looking up a history destination stands apart, since it reads the history without
 * showing the tab or clearing refs.
 */
#include "OrvelBramil/Agent/Tools/NavigationToolWork.h"

#include "OrvelBramil/Agent/Browser/BrowserOperations.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"

#include <QWebEngineHistory>
#include <QWebEngineHistoryItem>
#include <QWebEnginePage>

namespace orvel::navigationtools {

namespace {

QJsonObject error(const QString& text) { return ToolOutcome::failure(text); }

// Malformed id text and the id of a tab of another kind both give nullopt, so callers can't tell
// them apart. The tab is returned as a copy, which later changes to the store leave as it was.
std::optional<WorkspaceTab> browserTab(const WorkspaceStore& store, const QString& tabId) {
    const std::optional<QUuid> id = parseUuid(tabId);
    if (!id)
        return std::nullopt;
    for (const WorkspaceTab& tab : store.tabs()) {
        if (tab.id == *id && tab.kind == WorkspaceTab::Kind::browser)
            return tab;
    }
    return std::nullopt;
}

// Brings the tab forward and clears its refs; the page it now has.
std::shared_ptr<WebPage> prepare(WorkspaceStore& store, const QUuid& id) {
    store.showTab(id);
    // Looked up again after showTab, so the page comes from the tab's present record, and a tab
    // that is gone gives null.
    const std::optional<WorkspaceTab> tab = store.tab(id);
    if (!tab)
        return nullptr;
    const std::shared_ptr<WebPage> page = store.runtimes().page(*tab);
    BrowserOperations::resetRefs(store.runtimes().automation(*tab));
    return page;
}

QString titleFor(const QUrl& url, const QString& fallback) { return url.host().isEmpty() ? fallback : url.host(); }

// The entry a history step would load, when the step has one.
using Target = std::function<std::optional<QWebEngineHistoryItem>(QWebEngineHistory&)>;

// `none` answers both for a tab without a web page and for a missing history entry. An empty
// `target` skips the history checks and leaves "url" out of the answer. The tab is already in
// front and its refs cleared by the time an entry is refused.
QJsonObject step(WorkspaceStore& store, const QString& tabId, const QString& none, const Target& target,
                 const std::function<void(QWebEnginePage&)>& act) {
    const std::optional<WorkspaceTab> tab = browserTab(store, tabId);
    if (!tab)
        return error(QStringLiteral("Unknown browser tab."));
    const std::shared_ptr<WebPage> page = prepare(store, tab->id);
    QWebEnginePage* web = page ? page->webEnginePage() : nullptr;
    if (!web)
        return error(none);
    QJsonObject result{{QStringLiteral("ok"), true}, {QStringLiteral("tabId"), tabId}};
    if (target) {
        const std::optional<QWebEngineHistoryItem> item = target(*web->history());
        if (!item)
            return error(none);
        // History leads only where navigation may: an entry the person opened
        // at a local or other address is refused like a navigation there.
        if (!isAgentNavigable(item->url()))
            return error(agentRefusal(item->url()));
        // Where the step went, for the person reading the run as for the model.
        result.insert(QStringLiteral("url"), item->url().toString(QUrl::FullyEncoded));
    }
    // Runs last, so a refused entry is never loaded.
    act(*web);
    return result;
}

}  // namespace

std::optional<QUrl> historyDestination(WorkspaceStore& store, const QString& tabId, bool forward) {
    const std::optional<WorkspaceTab> tab = browserTab(store, tabId);
    // Takes only a page that already exists.
    const std::shared_ptr<WebPage> page = tab ? store.runtimes().existingPage(tab->id) : nullptr;
    QWebEnginePage* web = page ? page->webEnginePage() : nullptr;
    if (!web)
        return std::nullopt;
    QWebEngineHistory& history = *web->history();
    if (forward ? !history.canGoForward() : !history.canGoBack())
        return std::nullopt;
    // With entries A, B, C and B current, forward gives C and back gives A.
    return (forward ? history.forwardItem() : history.backItem()).url();
}

QJsonObject back(WorkspaceStore& store, const QString& tabId) {
    return step(
        store, tabId, QStringLiteral("No back history."),
        [](QWebEngineHistory& history) {
            return history.canGoBack() ? std::optional(history.backItem()) : std::nullopt;
        },
        [](QWebEnginePage& page) { page.history()->back(); });
}

QJsonObject forward(WorkspaceStore& store, const QString& tabId) {
    return step(
        store, tabId, QStringLiteral("No forward history."),
        [](QWebEngineHistory& history) {
            return history.canGoForward() ? std::optional(history.forwardItem()) : std::nullopt;
        },
        [](QWebEnginePage& page) { page.history()->forward(); });
}

QJsonObject reload(WorkspaceStore& store, const QString& tabId) {
    // Reloading has no entry to look up, hence the empty target.
    return step(store, tabId, QStringLiteral("Unknown browser tab."), {},
                [](QWebEnginePage& page) { page.triggerAction(QWebEnginePage::Reload); });
}

QJsonObject navigate(WorkspaceStore& store, const QString& tabId, const QString& url) {
    const std::optional<WorkspaceTab> tab = browserTab(store, tabId);
    const AgentAddress address = resolveAgentAddress(url);
    if (!tab || !address.url) {
        // An address the agent may not open is refused as such.
        if (tab && address.refused)
            return error(address.error);
        return error(QStringLiteral("Unknown browser tab or invalid url."));
    }
    const std::shared_ptr<WebPage> page = prepare(store, tab->id);
    if (page)
        page->load(*address.url);
    // The store gets the new address even when there was no page to load it. An address without a
    // host keeps the tab's present title.
    store.updateBrowserTab(tab->id, *address.url, titleFor(*address.url, tab->title));
    return {{QStringLiteral("tabId"), uuidText(tab->id)},
            {QStringLiteral("url"), address.url->toString(QUrl::FullyEncoded)}};
}

QJsonObject openBrowser(WorkspaceStore& store, const QString& url) {
    store.newBrowserTab();
    // The new tab's id is taken from the selection, so this must directly follow newBrowserTab.
    const std::optional<QUuid> id = store.selection();
    if (!id)
        return error(QStringLiteral("Failed to open browser tab."));
    store.setControlledBrowserTab(*id);
    store.showTab(*id);
    QJsonObject result{{QStringLiteral("ok"), true}, {QStringLiteral("tabId"), uuidText(*id)}};
    // Blank or whitespace-only text is a success: the new tab stays empty.
    if (url.trimmed().isEmpty())
        return result;
    const AgentAddress address = resolveAgentAddress(url);
    if (!address.url) {
        // Overwrites the true set above; "tabId" stays in the answer, as the tab remains open.
        result.insert(QStringLiteral("ok"), false);
        ToolOutcome::markFailed(result, address.error);
        return result;
    }
    // Comes before prepare, which reads the tab again and so gets the page from a record that has
    // the new address.
    store.updateBrowserTab(*id, *address.url, titleFor(*address.url, QStringLiteral("New Tab")));
    if (const std::shared_ptr<WebPage> page = prepare(store, *id))
        page->load(*address.url);
    return result;
}

}  // namespace orvel::navigationtools
