// Opening files and tabs, and the updates the tab views write back.
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/DocumentNames.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"


namespace orvel {

namespace {

// The name a folder tab shows: its last component, or the whole path for "/".
QString folderTitle(const QString& path) {
    const QString name = readableFileName(path);
    return name.isEmpty() ? readablePath(path) : name;
}

// Only builds the value: the tab joins the workspace when the caller passes it to addTab. The
// folder is stored as given, so any resolving has to happen before this call.
WorkspaceTab folderTab(WorkspaceTab::Kind kind, const QString& folder) {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = kind;
    tab.title = folderTitle(folder);
    tab.cwd = folder;
    return tab;
}

// The editor is the fallback, so a file that is neither deck nor workbook opens there. The deck
// test comes first and wins if a path passes both.
WorkspaceTab::Kind routedKind(const QString& path) {
    if (documentnames::isDeckPath(path))
        return WorkspaceTab::Kind::slides;
    if (documentnames::isWorkbookPath(path))
        return WorkspaceTab::Kind::spreadsheet;
    return WorkspaceTab::Kind::editor;
}

}  // namespace

// A refused file does not stop the batch. Given a text file, a folder and a deck, it adds two tabs
// and selects the deck, so the selection is set once, after the loop.
void WorkspaceStore::openFiles(const QList<QUrl>& urls) {
    std::optional<QUuid> last;
    for (const QUrl& url : urls) {
        // Only files become tabs; a folder dropped among them is passed over
        // without a word.
        if (!url.isLocalFile() || url.toLocalFile().isEmpty() || pathKind(pathOfFileURL(url)) == PathKind::Folder)
            continue;
        // A file that is already open gives back its existing tab, so dropping it again can still
        // bring that tab forward.
        const FileOpening opening = addFileTab(url);
        if (opening.tab)
            last = opening.tab;
        else if (opening.refusal)
            setOpenError(*opening.refusal);
    }
    // With no tab to show, presentation, selection and snapshot stay as they were; refusals have
    // already been reported by now.
    if (!last)
        return;
    setPresentedSilently(true);
    setSelection(last);
    saveSnapshot();
}

// Unlike openFiles, this leaves a refusal for the caller to report: it is returned and not passed
// to setOpenError.
WorkspaceStore::FileOpening WorkspaceStore::openFile(const QUrl& url) {
    const FileOpening opening = addFileTab(url);
    if (opening.tab) {
        setPresentedSilently(true);
        setSelection(opening.tab);
        saveSnapshot();
    }
    return opening;
}

// The result carries either a tab or a refusal, not both. Selecting the tab and calling
// saveSnapshot are left to the callers, so a batch does each once.
WorkspaceStore::FileOpening WorkspaceStore::addFileTab(const QUrl& url) {
    // Only files can become tabs; an empty path would resolve to the
    // process's working folder.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return {std::nullopt, QStringLiteral("No file was named, so nothing was opened.")};
    // A dropped file's URL keeps the bytes of a name that is not UTF-8 only
    // in its escapes.
    const QString givenPath = pathOfFileURL(url);
    const QString name = readableFileName(givenPath);
    // Tested before pathKind, so a loop gets its own message whatever kind that call would report
    // for it.
    if (isLinkLoop(givenPath))
        return {std::nullopt,
                QStringLiteral("\u201C%1\u201D is a link that leads back to itself, so it can\u2019t be opened.").arg(name)};
    switch (pathKind(givenPath)) {
    case PathKind::Folder:
        return {std::nullopt, QStringLiteral("\u201C%1\u201D is a folder, so it can\u2019t be opened in a tab.").arg(name)};
    case PathKind::NotRegular:
        // A device, FIFO, socket or /proc file (or a link to one) would never
        // make a document: no tab is made for it.
        return {std::nullopt, QStringLiteral("\u201C%1\u201D isn\u2019t a regular file, so it can\u2019t be opened.").arg(name)};
    case PathKind::Regular:
    case PathKind::Missing: break;  // a missing file opens as a tab that says why
    }
    // The routing, the duplicate test and the stored filePath use the resolved path, while the
    // title keeps the name as given. Two spellings that resolve alike therefore share one tab.
    const QString path = documentnames::resolvedPath(givenPath);
    if (documentnames::isLegacyWorkbookPath(path))
        return {std::nullopt, spreadsheetErrorDescription(SpreadsheetError::Kind::unsupportedLegacyXLS)};
    const WorkspaceTab::Kind tabKind = routedKind(path);
    // Both kind and path must match. A match returns before startAccessing, so reopening a file
    // begins no second access for its tab.
    const auto open = std::find_if(tabs_.cbegin(), tabs_.cend(), [&](const WorkspaceTab& tab) {
        return tab.kind == tabKind && tab.filePath == path;
    });
    if (open != tabs_.cend())
        return {open->id, std::nullopt};
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = tabKind;
    tab.title = name;
    tab.filePath = path;
    tab.prefersMarkdown = tabKind == WorkspaceTab::Kind::editor && WorkspaceTab::defaultPrefersMarkdown(path);
    QList<WorkspaceTab> tabs = tabs_;
    tabs.append(tab);
    setTabs(tabs);
    // A scope is recorded under the tab's id only when access really began, so the registry is not
    // told of one that never started.
    if (runtimes_->accessProvider().startAccessing(url))
        runtimes_->recordScope(tab.id, url);
    return {tab.id, std::nullopt};
}

void WorkspaceStore::showTab(const QUuid& id) {
    const auto found = tab(id);
    if (!found || found->kind != WorkspaceTab::Kind::browser)
        return;
    setPresentedSilently(true);
    setSelection(id);
    setBrowserAddressSeedID(id);
    // Runs after the selection is set, so the budget is applied with this tab already selected.
    runtimes_->enforceBrowserBudget(false);
    saveSnapshot();
}

void WorkspaceStore::newBrowserTab() {
    WorkspaceTab tab;
    tab.id = makeUuid();
    tab.kind = WorkspaceTab::Kind::browser;
    tab.title = QStringLiteral("New Tab");
    addTab(tab);
    setAddressFocusID(tab.id);
}

// True means the page was accepted, not that its tab exists yet: the tab is made in the queued
// call. A tab under agent control may open a window only through a click, while other tabs may do
// so without one.
bool WorkspaceStore::takePageWindow(const QUuid& openerID, const QUrl& url, bool clicked,
                                    std::shared_ptr<WebPage> page) {
    if (!tab(openerID) || (isAgentControlled(openerID) && !clicked))
        return false;
    // Later, not now: this runs inside the opening page's request, and a
    // change of selection may end pages (the opener's among them) for the
    // page budget.
    QMetaObject::invokeMethod(
        this,
        [this, openerID, url, page = std::move(page)] {
            // The opener may have closed or moved since the request, so its place is looked up
            // afresh. If it is gone, no tab is made and the queued call's hold on the page ends
            // with it.
            const qsizetype at = indexOf(openerID);
            if (at < 0)
                return;
            WorkspaceTab window;
            window.id = makeUuid();
            window.kind = WorkspaceTab::Kind::browser;
            window.title = QStringLiteral("New Tab");
            // An address that cannot be loaded is left unset, but the page is still adopted.
            if (isLoadableBrowserAddress(url))
                window.urlString = url.toString(QUrl::FullyEncoded);
            QList<WorkspaceTab> tabs = tabs_;
            // The window goes directly after its opener: an opener at index 2 puts it at 3.
            tabs.insert(at + 1, window);
            // The order is list, page, selection, so the tab is selected only once it is listed
            // and its page has been handed over.
            setTabs(tabs);
            runtimes_->adoptPage(window, page);
            setPresentedSilently(true);
            setSelection(window.id);
            saveSnapshot();
        },
        Qt::QueuedConnection);
    return true;
}

// A path that is absent, missing or not a folder falls back to the default directory without an
// error.
void WorkspaceStore::newExplorerTab(const std::optional<QString>& folderPath) {
    QString folder;
    if (folderPath && pathKind(*folderPath) == PathKind::Folder)
        folder = documentnames::resolvedPath(*folderPath);
    else
        folder = defaultDirectory();
    addTab(folderTab(WorkspaceTab::Kind::explorer, folder));
}

void WorkspaceStore::newCommandTab() {
    addTab(folderTab(WorkspaceTab::Kind::command, defaultDirectory()));
}

void WorkspaceStore::setControlledBrowserTab(const QUuid& id) {
    const auto found = tab(id);
    if (found && found->kind == WorkspaceTab::Kind::browser)
        setControlledBrowserTabID(id);
}

bool WorkspaceStore::isAgentControlled(const QUuid& id) const { return controlledBrowserTabID_ == id; }

// The two empty values differ: an empty URL clears the stored address, while an empty title keeps
// the old one.
void WorkspaceStore::updateBrowserTab(const QUuid& id, const QUrl& url, const QString& title) {
    auto updated = tab(id);
    if (!updated)
        return;
    const std::optional<QString> address =
        url.isEmpty() ? std::nullopt : std::optional<QString>(url.toString(QUrl::FullyEncoded));
    const QString newTitle = title.isEmpty() ? updated->title : title;
    // Repeated reports of the same state stop here and do not reach replaceTab.
    if (updated->urlString == address && updated->title == newTitle)
        return;
    updated->urlString = address;
    updated->title = newTitle;
    replaceTab(*updated);
}

void WorkspaceStore::recordEvictedPage(const QUuid& id, const QUrl& url, const QString& title) {
    // An evicted page that never reached an address says nothing about where
    // the tab was: only an explicit navigation may clear the stored address.
    const auto current = tab(id);
    if (!current)
        return;
    // updateBrowserTab would clear the address for an empty URL, so only the title is written
    // here.
    if (url.isEmpty()) {
        if (!title.isEmpty() && title != current->title) {
            WorkspaceTab updated = *current;
            updated.title = title;
            replaceTab(updated);
        }
        return;
    }
    updateBrowserTab(id, url, title);
}

void WorkspaceStore::updateExplorerTab(const QUuid& id, const QUrl& folder) {
    auto updated = tab(id);
    if (!updated || updated->kind != WorkspaceTab::Kind::explorer || !folder.isLocalFile())
        return;
    const QString given = folder.toLocalFile();
    const QString path = documentnames::resolvedPath(given);
    // The title comes from the folder as reported, not as resolved, so it can differ from the last
    // component of cwd.
    QString title = readableFileName(given);
    if (title.isEmpty())
        title = readablePath(path);
    if (updated->cwd == path && updated->title == title)
        return;
    updated->cwd = path;
    updated->title = title;
    replaceTab(*updated);
}

// The path is stored as reported, without the resolving that updateExplorerTab does.
void WorkspaceStore::updateCommandTab(const QUuid& id, const QUrl& folder) {
    auto updated = tab(id);
    if (!updated || !folder.isLocalFile())
        return;
    const QString path = folder.toLocalFile();
    updated->cwd = path;
    updated->title = folderTitle(path);
    replaceTab(*updated);
}

void WorkspaceStore::updateUntitledSlidesTitle(const QUuid& id, const QString& title) {
    auto updated = tab(id);
    // Once handleExportResult has tied the deck to a file, isUntitled is false and later titles
    // are ignored, so the tab keeps its file name.
    if (!updated || updated->kind != WorkspaceTab::Kind::slides || !updated->isUntitled || updated->title == title)
        return;
    updated->title = title;
    replaceTab(*updated);
}

}  // namespace orvel
