/*
 * Keeps the tab list, the selection and the state of the prompts, and mirrors the tabs, selection
 * and visibility to the snapshot file. The setters compare, assign and signal; operations on tabs
 * edit a copy of the list, hand it to setTabs(), adjust the selection if needed and call
 * saveSnapshot() at the end. setSelection() itself does not write, so a change of selection alone
 * reaches the disk with the next write. The runtime registry calls back into the store through
 * hooks that the constructor installs before it restores any tabs.
 */
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Workspace/AssignIfChanged.h"
#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace orvel {

namespace {

// Its start() does nothing, so a store that was given no memory-pressure source still has an
// object to observe.
class SilentMemoryPressureSource : public MemoryPressureSource {
public:
    void start() override {}
};

class SilentActivationSource : public ApplicationActivationSource {
public:
    void start() override {}
};

// Fills each empty pointer, so that the constructor can dereference them all. Memory pressure and
// activation get sources whose start() does nothing, unlike those of
// WorkspaceEnvironment::system(); the other three get the same classes as there.
void fillMissingSeams(WorkspaceEnvironment& environment) {
    if (!environment.pageFactory)
        environment.pageFactory = std::make_unique<WebEnginePageFactory>();
    if (!environment.access)
        environment.access = std::make_unique<GrantingScopedAccessProvider>();
    if (!environment.memoryPressure)
        environment.memoryPressure = std::make_unique<SilentMemoryPressureSource>();
    if (!environment.activation)
        environment.activation = std::make_unique<SilentActivationSource>();
    if (!environment.revealer)
        environment.revealer = std::make_unique<DesktopFileRevealer>();
}

// Keeps the bytes of a snapshot that could not be read whole beside it, under
// a name no later start overwrites, so the next write of "workspace.json"
// cannot destroy the tabs (and the way to their drafts) it failed to read.
std::optional<QString> keepUnreadableSnapshot(const QByteArray& bytes) {
    const QString stamp = currentDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = appSupportDirectory() + QStringLiteral("/workspace.unreadable-") + stamp;
    QString path = base + QStringLiteral(".json");
    // Copies made within one second share a stamp, so a number tells them apart: with the plain
    // name and "-2" taken, the next copy ends in "-3".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    if (!writeFileAtomically(path, bytes))
        return std::nullopt;
    return path;
}

}  // namespace

WorkspaceStore::WorkspaceStore(WorkspaceEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    // The registry and the observer are built from the objects these pointers own, so the gaps
    // must be filled first.
    fillMissingSeams(environment_);
    runtimes_ = std::make_unique<RuntimeRegistry>(*environment_.pageFactory, *environment_.access);
    pressureObserver_ =
        std::make_unique<RuntimePressureObserver>(*environment_.memoryPressure, *environment_.activation);
    ensureAppSupportDirectories();

    // The registry's hooks hold the store weakly: it never keeps it alive.
    QPointer<WorkspaceStore> weak(this);
    // Answers from the store's current state at each call: the selected tab if it is a browser,
    // and the tab the agent controls. Either may be unset, and both are once the store is gone.
    runtimes_->setBrowserProtection([weak]() -> std::pair<std::optional<QUuid>, std::optional<QUuid>> {
        if (!weak)
            return {};
        std::optional<QUuid> selectedBrowser;
        if (const auto selected = weak->selectedTab(); selected && selected->kind == WorkspaceTab::Kind::browser)
            selectedBrowser = selected->id;
        return {selectedBrowser, weak->controlledBrowserTabID_};
    });
    runtimes_->setOnBrowserWillEvict([weak](const QUuid& id, const QUrl& url, const QString& title) {
        if (weak)
            weak->recordEvictedPage(id, url, title);
    });
    runtimes_->setOnCommandDirectoryChange([weak](const QUuid& id, const QUrl& folder) {
        if (weak)
            weak->updateCommandTab(id, folder);
    });
    // Without a store the answer is false, meaning that the window was not taken.
    runtimes_->setOnBrowserWindow(
        [weak](const QUuid& id, const QUrl& url, bool clicked, const std::shared_ptr<WebPage>& page) {
            return weak && weak->takePageWindow(id, url, clicked, page);
        });

    // Restoring selects a tab, and that runs a budget pass, so the hooks must be in place by now.
    // The observer starts last, when the restored tabs are already there.
    restoreSnapshot();
    pressureObserver_->start(this);
}

WorkspaceStore::~WorkspaceStore() {
    // The observer and the registry go before the seams they refer to.
    pressureObserver_.reset();
    runtimes_.reset();
}

// --- State ---------------------------------------------------------------------

void WorkspaceStore::setSelection(const std::optional<QUuid>& id) {
    if (!assignIfChanged(selection_, id))
        return;
    emit selectionChanged();
    // The pass comes after selection_ has changed, because the protection hook reads the selected
    // tab from it.
    runtimes_->enforceBrowserBudget(false);
}

std::optional<WorkspaceTab> WorkspaceStore::tab(const QUuid& id) const {
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return tabs_[index];
}

std::optional<WorkspaceTab> WorkspaceStore::selectedTab() const {
    if (!selection_)
        return std::nullopt;
    return tab(*selection_);
}

void WorkspaceStore::setIsPresented(bool presented) {
    if (presented == isPresented_)
        return;
    setPresentedSilently(presented);
    saveSnapshot();
}

// Signals a change but leaves the writing to the caller: restoreSnapshot() writes nothing back,
// while addTab() and closeTab() write once at their end.
void WorkspaceStore::setPresentedSilently(bool presented) {
    if (assignIfChanged(isPresented_, presented))
        emit isPresentedChanged();
}

void WorkspaceStore::setImporterPresented(bool presented) {
    if (assignIfChanged(importerPresented_, presented))
        emit importerPresentedChanged();
}

void WorkspaceStore::setExporterPresented(bool presented) {
    if (assignIfChanged(exporterPresented_, presented))
        emit exporterPresentedChanged();
}

void WorkspaceStore::setPendingCloseID(const std::optional<QUuid>& id) {
    if (assignIfChanged(pendingCloseID_, id))
        emit pendingCloseIDChanged();
}

void WorkspaceStore::setCloseAfterExport(bool value) {
    if (assignIfChanged(closeAfterExport_, value))
        emit closeAfterExportChanged();
}

void WorkspaceStore::setSaveError(const std::optional<QString>& message) {
    if (!message)
        saveAnywayTabID_.reset();
    // Equal text can still need a signal. If an opening error is followed by a save error with the
    // same words, saveError_ does not change but the alert's title does, so wasOpening forces the
    // signal.
    const bool wasOpening = std::exchange(saveErrorIsAboutOpening_, false);
    if (assignIfChanged(saveError_, message) || wasOpening)
        emit saveErrorChanged();
}

void WorkspaceStore::setOpenError(const QString& message) {
    // An opening error has no save to repeat, so an earlier offer to save anyway must not remain
    // beside it.
    saveAnywayTabID_.reset();
    const bool wasOpening = std::exchange(saveErrorIsAboutOpening_, true);
    if (assignIfChanged(saveError_, std::optional<QString>(message)) || !wasOpening)
        emit saveErrorChanged();
}

void WorkspaceStore::setAddressFocusID(const std::optional<QUuid>& id) {
    if (assignIfChanged(addressFocusID_, id))
        emit addressFocusIDChanged();
}

void WorkspaceStore::setBrowserAddressSeedID(const std::optional<QUuid>& id) {
    if (assignIfChanged(browserAddressSeedID_, id))
        emit browserAddressSeedIDChanged();
}

void WorkspaceStore::setControlledBrowserTabID(const std::optional<QUuid>& id) {
    if (assignIfChanged(controlledBrowserTabID_, id))
        emit controlledBrowserTabIDChanged();
}

void WorkspaceStore::setTabs(QList<WorkspaceTab> tabs) {
    if (tabs == tabs_)
        return;
    tabs_ = std::move(tabs);
    emit tabsChanged();
}

qsizetype WorkspaceStore::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == id)
            return i;
    }
    return -1;
}

// --- Snapshot --------------------------------------------------------------------

void WorkspaceStore::restoreSnapshot() {
    // Bounded and regular files only: whatever sits at that path, start-up
    // must not hang on it.
    const RegularFileRead read = readRegularFile(workspaceSnapshotURL(), 64LL * 1024 * 1024);
    // A missing file ends here too, leaving the empty, hidden workspace the members start with.
    if (read.status != RegularFileRead::Status::Read)
        return;
    const QByteArray& bytes = read.bytes;

    WorkspaceSnapshot::Salvaged salvaged;
    try {
        salvaged = WorkspaceSnapshot::decodeSalvaging(bytes);
    } catch (const JsonDecodeError&) {
        // A blank file holds no tabs to keep, so it is not copied aside.
        if (!bytes.trimmed().isEmpty())
            unreadableSnapshotCopy_ = keepUnreadableSnapshot(bytes);
        return;
    }
    // Ids must stay unique: a repeated id reads like an unreadable tab.
    QList<WorkspaceTab> tabs;
    QSet<QUuid> seen;
    // The first record with an id wins: ids A, B, A give the tabs A and B and raise the unreadable
    // count by one, which also causes the copy below.
    for (const WorkspaceTab& tab : std::as_const(salvaged.snapshot.tabs)) {
        if (seen.contains(tab.id)) {
            ++salvaged.unreadableTabs;
            continue;
        }
        seen.insert(tab.id);
        tabs.append(tab);
    }
    if (salvaged.unreadableTabs > 0)
        unreadableSnapshotCopy_ = keepUnreadableSnapshot(bytes);

    // The tabs go in before the selection, so that selectedTab() can find the chosen id during the
    // budget pass. A stored "presented" counts only if there are tabs to show, and without a
    // stored selection the last tab is selected.
    setTabs(tabs);
    setSelection(salvaged.snapshot.selection);
    setPresentedSilently(salvaged.snapshot.isPresented && !tabs_.isEmpty());
    if (!selection_)
        setSelection(tabs_.isEmpty() ? std::nullopt : std::optional<QUuid>(tabs_.last().id));
}

void WorkspaceStore::saveSnapshot() {
    // The member order matches the aggregate: presented, selection, tabs.
    const WorkspaceSnapshot snapshot{isPresented_, selection_, tabs_};
    writeFileAtomically(workspaceSnapshotURL(), snapshot.encode());
}

// --- Add, close, move, replace -------------------------------------------------------

void WorkspaceStore::addTab(const WorkspaceTab& tab) {
    QList<WorkspaceTab> tabs = tabs_;
    tabs.append(tab);
    // The tab must be in the list before it is selected, or listeners to selectionChanged() would
    // look up an id that names no tab.
    setTabs(tabs);
    setPresentedSilently(true);
    setSelection(tab.id);
    saveSnapshot();
}

QString WorkspaceStore::uniqueUntitledTitle(const QString& base) const {
    QSet<QString> taken;
    for (const WorkspaceTab& tab : tabs_) {
        if (tab.isUntitled)
            taken.insert(tab.title);
    }
    if (!taken.contains(base))
        return base;
    // The lowest free number is used, so "Untitled" and "Untitled 3" lead to "Untitled 2". The
    // loop ends because the set of taken titles is finite.
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

QString WorkspaceStore::defaultDirectory() const {
    const auto selected = selectedTab();
    if (selected && selected->isDocument() && selected->filePath)
        return QFileInfo(*selected->filePath).absolutePath();
    if (selected && selected->isFolder() && selected->cwd)
        return *selected->cwd;
    return QDir::homePath();
}

// The id is taken by value, so it stays valid even if the caller passed a reference into the list
// or the selection that change here.
void WorkspaceStore::closeTab(QUuid id) {
    // Control is withdrawn before the release, so the protection hook no longer names this tab.
    if (controlledBrowserTabID_ == id)
        setControlledBrowserTabID(std::nullopt);
    runtimes_->release(id);
    QList<WorkspaceTab> tabs = tabs_;
    tabs.removeIf([&](const WorkspaceTab& tab) { return tab.id == id; });
    setTabs(tabs);
    // Closing B in A, B, C while B is selected selects C; if another tab is selected, the
    // selection stays.
    if (selection_ == id)
        setSelection(tabs_.isEmpty() ? std::nullopt : std::optional<QUuid>(tabs_.last().id));
    if (tabs_.isEmpty()) {
        setPresentedSilently(false);
        setSelection(std::nullopt);
    }
    saveSnapshot();
}

void WorkspaceStore::closeOtherTabs(QUuid id) {
    if (indexOf(id) < 0)
        return;
    setSelection(id);
    // The ids are collected first, because closeTab() replaces tabs_ and would upset a loop over
    // it. With A, B, C, D open, B kept and unsaved work in C, A closes, C becomes the pending
    // close and D stays open.
    QList<QUuid> others;
    for (const WorkspaceTab& tab : tabs_) {
        if (tab.id != id)
            others.append(tab.id);
    }
    for (const QUuid& other : others) {
        if (runtimes_->hasUnsavedWork(other)) {
            setPendingCloseID(other);
            return;
        }
        closeTab(other);
    }
}

bool WorkspaceStore::moveTab(const QUuid& moved, const QUuid& target) {
    const qsizetype from = indexOf(moved);
    const qsizetype to = indexOf(target);
    if (moved == target || from < 0 || to < 0)
        return false;
    QList<WorkspaceTab> tabs = tabs_;
    const WorkspaceTab tab = tabs.takeAt(from);
    // Taking the tab out shifts later positions down by one. Moving A before D in A, B, C, D has
    // from 0 and to 3, so A goes in at 2, giving B, C, A, D. Moving D before B inserts at 1
    // unchanged, giving A, D, B, C.
    tabs.insert(from < to ? to - 1 : to, tab);
    setTabs(tabs);
    saveSnapshot();
    return true;
}

void WorkspaceStore::replaceTab(const WorkspaceTab& tab) {
    const qsizetype index = indexOf(tab.id);
    // An unknown id changes nothing and writes nothing; a record is never added this way.
    if (index < 0)
        return;
    QList<WorkspaceTab> tabs = tabs_;
    tabs[index] = tab;
    setTabs(tabs);
    saveSnapshot();
}

QString WorkspaceStore::displayTitle(const WorkspaceTab& tab) const {
    if (!tab.isDocument() || !tab.filePath)
        return tab.title;
    const auto sameTitle = std::count_if(tabs_.cbegin(), tabs_.cend(), [&](const WorkspaceTab& other) {
        return other.kind == tab.kind && other.title == tab.title;
    });
    // The count includes the tab itself when it is in the list, so 1 means a unique title and 2 a
    // clash that needs the folder's name in front.
    if (sameTitle < 2)
        return tab.title;
    return readableFileName(QFileInfo(*tab.filePath).path()) + QLatin1Char('/') + tab.title;
}

// Tests the same two cases that revealInFinder() acts on, so a change to one must be made in the
// other as well.
bool WorkspaceStore::canRevealInFinder(const QUuid& id) const {
    const auto found = tab(id);
    return found && ((found->isDocument() && found->filePath) || (found->isFolder() && found->cwd));
}

void WorkspaceStore::revealInFinder(const QUuid& id) {
    const auto found = tab(id);
    if (!found)
        return;
    // A document is shown by its file path, while a folder tab has its folder opened. A tab
    // without the path it needs does nothing.
    if (found->isDocument() && found->filePath)
        environment_.revealer->showFile(*found->filePath);
    else if (found->isFolder() && found->cwd)
        environment_.revealer->openFolder(*found->cwd);
}

}  // namespace orvel
