/*
 * Moves an explorer tab between folders and keeps its listing, selection and way back in step.
 * go(), goBack() and chooseFolder() share one order: history first, then the folder, then a
 * cleared selection, and reload() last. reload() reads the folder through listFolder() and ends in
 * either entries or an error. Access to a picked folder lasts until the next pick or
 * releaseAccess().
 */
#include "OrvelBramil/WorkspaceTabs/ExplorerRuntime.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/WorkspaceTabs/FolderListing.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include <QDir>

#include <algorithm>

namespace orvel {
namespace {

struct Listing {
    QList<ExplorerEntry> entries;
    std::optional<QString> error;
};

// Hidden items are dropped. Sorted input of file alpha, folder beta, file gamma, folder zeta comes
// out as beta, zeta, alpha, gamma.
Listing listEntries(const QString& folder) {
    Listing listing;
    FolderListing items = listFolder(folder);
    listing.error = items.error;
    for (const FolderItem& item : items.items) {
        if (item.isHidden)
            continue;
        listing.entries.push_back({QUrl::fromLocalFile(item.path), item.name, item.isDirectory, item.modified});
    }
    // Folders first, each group in the listing's name order.
    std::stable_partition(listing.entries.begin(), listing.entries.end(),
                          [](const ExplorerEntry& entry) { return entry.isDirectory; });
    return listing;
}

}  // namespace

ExplorerRuntime::ExplorerRuntime(const QUuid& tabID, const QUrl& cwd, ScopedAccess* access, QObject* parent)
    : QObject(parent), tabID_(tabID), access_(access ? access : &defaultScopedAccess()), cwd_(cwd) {
    // Nobody can be connected yet, so the first listing is found through the getters, not the
    // signals.
    reload();
}

QUrl ExplorerRuntime::resolvedFolder(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QString canonical = canonicalPath(path);
    // A path that doesn't exist has no canonical form and is only cleaned: a missing /a/b/../c
    // becomes /a/c.
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(path) : canonical);
}

void ExplorerRuntime::setSelection(const std::optional<QString>& path) {
    if (selection_ == path)
        return;
    selection_ = path;
    emit selectionChanged();
}

void ExplorerRuntime::setCwd(const QUrl& cwd) {
    if (cwd_ == cwd)
        return;
    cwd_ = cwd;
    emit cwdChanged();
}

void ExplorerRuntime::setEntries(const QList<ExplorerEntry>& entries) {
    if (entries_ == entries)
        return;
    entries_ = entries;
    emit entriesChanged();
}

void ExplorerRuntime::setLoadError(const std::optional<QString>& error) {
    if (loadError_ == error)
        return;
    loadError_ = error;
    emit loadErrorChanged();
}

void ExplorerRuntime::reload() {
    // Cleared first, so a folder that fails twice in a row announces its error again.
    setLoadError(std::nullopt);
    Listing listing = listEntries(cwd_.toLocalFile());
    if (listing.error) {
        setEntries({});
        setLoadError(listing.error);
        return;
    }
    setEntries(listing.entries);
}

void ExplorerRuntime::go(const QUrl& to, bool recordHistory) {
    const QUrl target = resolvedFolder(to);
    if (target == cwd_) {
        reload();
        return;
    }
    if (recordHistory) {
        // Must come before setCwd(), while cwd_ is still the folder being left.
        history_.push_back(cwd_);
        emit historyChanged();
    }
    // During cwdChanged() the entries and selection are still those of the former folder.
    setCwd(target);
    setSelection(std::nullopt);
    reload();
}

void ExplorerRuntime::goBack() {
    if (history_.isEmpty())
        return;
    const QUrl previous = history_.takeLast();
    emit historyChanged();
    setCwd(previous);
    setSelection(std::nullopt);
    reload();
}

void ExplorerRuntime::chooseFolder(const QUrl& folder) {
    // Only one picked folder is remembered, so the former one must be stopped before scopedURL_ is
    // replaced. If start() fails, the folder is listed all the same, with no access held.
    releaseAccess();
    if (access_->start(folder)) {
        scoped_ = true;
        scopedURL_ = folder;
    }
    if (!history_.isEmpty()) {
        history_.clear();
        emit historyChanged();
    }
    setCwd(resolvedFolder(folder));
    setSelection(std::nullopt);
    reload();
}

void ExplorerRuntime::releaseAccess() {
    if (!scoped_ || !scopedURL_)
        return;
    access_->stop(*scopedURL_);
    // Cleared so that a second call doesn't stop the same access again.
    scoped_ = false;
    scopedURL_.reset();
}

}  // namespace orvel
