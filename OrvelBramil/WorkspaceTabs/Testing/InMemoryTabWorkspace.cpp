/*
 * Keeps tab records in a list and makes each tab's buffer, shell or page on first request, then
 * hands out the same object for that tab id. The update methods work on a copy of the record,
 * compare it with the new values and write it back through replaceTab(), which emits
 * tabsChanged(). So a view that reports the same state twice causes one signal, not two.
 */
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/WorkspaceTabs/BrowserPage.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEnginePage>

namespace orvel {
namespace {

// nullopt means that no draft could be opened; an empty draft file still gives an empty string.
std::optional<QString> readDraft(const QUuid& tabID) {
    QFile file(draftTextURL(tabID));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

}  // namespace

InMemoryTabWorkspace::InMemoryTabWorkspace(QObject* parent) : TabWorkspace(parent) {}

InMemoryTabWorkspace::~InMemoryTabWorkspace() {
    // Pages go before the profile they use is torn down with the application.
    qDeleteAll(pages_);
}

// Ids are not checked for duplicates: lookups and replacements stop at the first record with the
// id.
void InMemoryTabWorkspace::addTab(const TabRecord& tab) {
    tabs_.push_back(tab);
    emit tabsChanged();
}

std::optional<TabRecord> InMemoryTabWorkspace::tab(const QUuid& id) const {
    for (const TabRecord& record : tabs_)
        if (record.id == id)
            return record;
    return std::nullopt;
}

// An id that is not in the list changes nothing and emits nothing.
void InMemoryTabWorkspace::replaceTab(const TabRecord& tab) {
    for (TabRecord& record : tabs_) {
        if (record.id == tab.id) {
            record = tab;
            emit tabsChanged();
            return;
        }
    }
}

EditorBuffer* InMemoryTabWorkspace::editorBuffer(const TabRecord& tab) {
    if (EditorBuffer* buffer = buffers_.value(tab.id))
        return buffer;
    auto* buffer = new EditorBuffer(tab.id, this);
    // Stored before the document is opened, so a request for the same tab made during opening
    // finds this buffer. Untitled wins over a file path; a tab with neither gets a buffer on which
    // nothing was opened.
    buffers_.insert(tab.id, buffer);
    if (tab.isUntitled)
        buffer->startUntitled(readDraft(tab.id));
    else if (tab.filePath)
        buffer->open(QUrl::fromLocalFile(*tab.filePath), readDraft(tab.id));
    return buffer;
}

CommandRuntime* InMemoryTabWorkspace::commandRuntime(const TabRecord& tab) {
    CommandRuntime* runtime = runtimes_.value(tab.id);
    if (!runtime) {
        runtime = new CommandRuntime(tab.id, QUrl::fromLocalFile(tab.cwd.value_or(QDir::homePath())), this);
        runtimes_.insert(tab.id, runtime);
    }
    // Called on each request, also for a runtime made earlier.
    runtime->start();
    return runtime;
}

QWebEnginePage* InMemoryTabWorkspace::page(const TabRecord& tab) {
    if (QWebEnginePage* page = pages_.value(tab.id))
        return page;
    // Made without a parent, so the destructor has to delete it.
    auto* page = new BrowserPage();
    pages_.insert(tab.id, page);
    if (tab.urlString) {
        const QUrl url(*tab.urlString, QUrl::StrictMode);
        // An address that strict parsing rejects is not loaded, but the page is still returned.
        if (url.isValid())
            page->load(url);
    }
    return page;
}

void InMemoryTabWorkspace::forgetAgentSnapshot(const QUuid& tabID) {
    // find() is used because operator[] would add an empty entry for a tab that has none.
    if (const auto found = agentRefs_.find(tabID); found != agentRefs_.end())
        found->clear();
}

void InMemoryTabWorkspace::beginScopedAccess(const QUuid&, const QUrl& url) { scopedAccesses_.push_back(url); }

void InMemoryTabWorkspace::updateBrowserTab(const QUuid& tabID, const std::optional<QUrl>& url, const QString& title) {
    std::optional<TabRecord> record = tab(tabID);
    if (!record)
        return;
    const std::optional<QString> address = url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
    // An empty title keeps the one shown so far, while a missing URL does clear the address.
    const QString newTitle = title.isEmpty() ? record->title : title;
    if (record->urlString == address && record->title == newTitle)
        return;
    record->urlString = address;
    record->title = newTitle;
    replaceTab(*record);
}

void InMemoryTabWorkspace::updateCommandTab(const QUuid& tabID, const QUrl& folder) {
    std::optional<TabRecord> record = tab(tabID);
    if (!record)
        return;
    const QString path = folder.toLocalFile();
    // "/home/a/src" gives the title "src"; "/" has no last component, so the whole path is shown.
    const QString title = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    if (record->cwd == path && record->title == title)
        return;
    record->cwd = path;
    record->title = title;
    replaceTab(*record);
}

void InMemoryTabWorkspace::updateExplorerTab(const QUuid& tabID, const QUrl& folder) {
    std::optional<TabRecord> record = tab(tabID);
    if (!record || record->kind != TabKind::Explorer)
        return;
    const QString path = ExplorerRuntime::resolvedFolder(folder).toLocalFile();
    // The title comes from the folder as it was asked for, while the stored path is the one
    // resolvedFolder() returned, so the two may end in different names.
    const QString last = QFileInfo(folder.toLocalFile()).fileName();
    const QString title = last.isEmpty() ? path : last;
    if (record->cwd == path && record->title == title)
        return;
    record->cwd = path;
    record->title = title;
    replaceTab(*record);
}

void InMemoryTabWorkspace::openFiles(const QList<QUrl>& files) { openedFiles_ += files; }

// The new value is stored before the signal, so a slot that reads it back sees the change, and a
// slot that sets the same value again ends at the comparison. The two setters below work alike.
void InMemoryTabWorkspace::setAddressFocusID(const std::optional<QUuid>& id) {
    if (addressFocusID_ == id)
        return;
    addressFocusID_ = id;
    emit addressFocusIDChanged();
}

void InMemoryTabWorkspace::setBrowserAddressSeedID(const std::optional<QUuid>& id) {
    if (seedID_ == id)
        return;
    seedID_ = id;
    emit browserAddressSeedIDChanged();
}

void InMemoryTabWorkspace::setControlledBrowserTabID(const std::optional<QUuid>& id) {
    if (controlledID_ == id)
        return;
    controlledID_ = id;
    emit controlledBrowserTabIDChanged();
}

}  // namespace orvel
