/*
 * Owns what runs behind each workspace tab, keyed by tab id: document buffers, command runtimes,
 * web pages with their automations, and file access scopes. Asking for one creates it on first
 * use, and release() takes down what is held under an id. Pages and commands each have a list
 * ordered from least to most recently used: a request moves its id to the end, and the passes that
 * enforce a limit take from the front. Nothing here locks the maps and lists, so calls belong on
 * one thread.
 */
#include "OrvelBramil/Workspace/RuntimeRegistry.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/WorkspaceTabs/BrowserAutomation.h"
#include "OrvelBramil/WorkspaceTabs/CommandRuntime.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/ScopedAccess.h"

#include "RazadUved/Sheet/Workbook.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace orvel {

namespace {

// Drafts are the app's own files, but a link put in their place must not hang
// or fill the app either.
constexpr qint64 kLargestDraft = 256LL * 1024 * 1024;

std::optional<QByteArray> readDraftBytes(const QString& path) {
    RegularFileRead read = readRegularFile(path, kLargestDraft);
    if (read.status != RegularFileRead::Status::Read)
        return std::nullopt;
    return std::move(read.bytes);
}

// A draft that is missing, unreadable or not UTF-8 counts as no draft.
std::optional<QString> readDraftText(const QString& path) {
    const auto bytes = readDraftBytes(path);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The QString type matters: decode() returns a lazy object, and the conversion has to run
    // before hasError() can tell anything.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Finds the tab's buffer or makes and loads one, reading the draft only in the second case. A tab
// that is neither untitled nor has a path gets a buffer with nothing loaded. The map holds shared
// pointers, so the returned reference survives a rehash.
template <typename Buffer, typename Make, typename Draft>
Buffer& documentBuffer(QHash<QUuid, std::shared_ptr<Buffer>>& map, const WorkspaceTab& tab, Make make,
                       Draft readDraft) {
    if (const auto found = map.constFind(tab.id); found != map.constEnd())
        return **found;
    // In the map before loading starts, so requests during the load share it.
    std::shared_ptr<Buffer> buffer = make();
    map.insert(tab.id, buffer);
    if (tab.isUntitled)
        buffer->startUntitled(readDraft());
    else if (tab.filePath)
        buffer->open(QUrl::fromLocalFile(*tab.filePath), readDraft());
    return *buffer;
}

// The workbook is still what a new untitled one starts as.
bool isBlankWorkbook(const razad::Workbook& workbook) {
    if (workbook.sheets.empty())
        return true;
    // One sheet still named Sheet1 with no used cells is blank; a renamed or second sheet already
    // counts as work.
    return workbook.sheets.size() == 1 && workbook.sheets.front().name == "Sheet1" &&
           !workbook.sheets.front().usedRange();
}

}  // namespace

// The editor and deck buffers start and stop their file access through the registry's
// provider, so one provider sees every access the workspace holds.
class RuntimeRegistry::BufferAccess final : public ScopedAccess {
public:
    explicit BufferAccess(ScopedAccessProvider& provider) : provider_(provider) {}
    bool start(const QUrl& url) override { return provider_.startAccessing(url); }
    void stop(const QUrl& url) override { provider_.stopAccessing(url); }

private:
    ScopedAccessProvider& provider_;
};

// Tab scopes call the provider directly, the buffers through the adapter. The adapter keeps only a
// reference, so the provider must outlive the registry.
RuntimeRegistry::RuntimeRegistry(WebPageFactory& pageFactory, ScopedAccessProvider& access)
    : pageFactory_(pageFactory), access_(access), bufferAccess_(std::make_unique<BufferAccess>(access)) {}

RuntimeRegistry::~RuntimeRegistry() = default;

EditorBuffer& RuntimeRegistry::editorBuffer(const WorkspaceTab& tab) {
    const auto make = [&] {
        EditorBuffer::Environment environment;
        environment.access = bufferAccess_.get();
        return std::make_shared<EditorBuffer>(tab.id, std::move(environment));
    };
    return documentBuffer(buffers_, tab, make, [&] { return readDraftText(draftTextURL(tab.id)); });
}

SlidesBuffer& RuntimeRegistry::slidesBuffer(const WorkspaceTab& tab) {
    const auto make = [&] {
        SlidesBuffer::Environment environment;
        environment.access = bufferAccess_.get();
        return std::make_shared<SlidesBuffer>(tab.id, std::move(environment));
    };
    return documentBuffer(slidesBuffers_, tab, make, [&] { return readDraftText(draftTextURL(tab.id)); });
}

SpreadsheetBuffer& RuntimeRegistry::spreadsheetBuffer(const WorkspaceTab& tab) {
    const auto make = [&] {
        SpreadsheetBuffer::Environment environment;
        environment.access = bufferAccess_.get();
        return std::make_shared<SpreadsheetBuffer>(tab.id, environment);
    };
    return documentBuffer(spreadsheetBuffers_, tab, make, [&] { return readDraftBytes(draftSpreadsheetURL(tab.id)); });
}

CommandRuntime& RuntimeRegistry::commandRuntime(const WorkspaceTab& tab) {
    auto found = commands_.constFind(tab.id);
    if (found == commands_.constEnd()) {
        const QString directory = tab.cwd.value_or(QDir::homePath());
        found = commands_.insert(tab.id, std::make_shared<CommandRuntime>(tab.id, QUrl::fromLocalFile(directory)));
        // The registry owns the runtime, so it outlives every report.
        (*found)->setOnDirectoryChange([this, id = tab.id](const QUrl& folder) {
            if (onCommandDirectoryChange_)
                onCommandDirectoryChange_(id, folder);
        });
    }
    CommandRuntime& runtime = **found;
    // Called on every request, not only for a new runtime, so one whose process the cap stopped is
    // asked to start again. The directory handler is already set by then, so a report made during
    // the start is heard.
    runtime.start();
    enforceCommandCap(tab.id);
    return runtime;
}

// Stops the processes of the longest unused tabs beyond the cap. A stopped runtime stays in the
// map and only leaves the order, so a later request finds the same object again.
void RuntimeRegistry::enforceCommandCap(const QUuid& kept) {
    moveToEnd(commandOrder_, kept);
    while (commandOrder_.size() > commandCap) {
        const auto victim = std::find_if(commandOrder_.cbegin(), commandOrder_.cend(),
                                         [&](const QUuid& id) { return id != kept; });
        if (victim == commandOrder_.cend())
            return;
        const QUuid id = *victim;
        commandOrder_.removeAll(id);
        if (CommandRuntime* runtime = existingCommandRuntime(id); runtime && runtime->hasProcess()) {
            runtime->stop();
            runtime->appendOutput(CommandRuntime::stoppedMarker());
        }
    }
}

std::shared_ptr<WebPage> RuntimeRegistry::page(const WorkspaceTab& tab) {
    if (auto existing = existingPage(tab.id)) {
        warmIDs_.remove(tab.id);
        moveToEnd(pageOrder_, tab.id);
        enforceBrowserBudget(false);
        return existing;
    }
    enforceBrowserBudget(true);
    std::shared_ptr<WebPage> page = pageFactory_.makePage();
    // Held before load(), so the new-window handler is in place and the registry knows the page
    // when loading starts.
    holdPage(tab.id, page);
    if (tab.urlString) {
        const QUrl url(*tab.urlString, QUrl::StrictMode);
        if (isLoadableBrowserAddress(url))
            page->load(url);
    }
    // The page just made is spared: evicting it here would hand the caller a
    // page the registry no longer knows and report an address it never reached.
    enforceBrowserBudget(false, tab.id);
    return page;
}

void RuntimeRegistry::adoptPage(const WorkspaceTab& tab, std::shared_ptr<WebPage> page) {
    if (!page)
        return;
    enforceBrowserBudget(true);
    holdPage(tab.id, std::move(page));
    enforceBrowserBudget(false, tab.id);
}

void RuntimeRegistry::holdPage(const QUuid& id, std::shared_ptr<WebPage> page) {
    // Weakly: a page may outlive the registry in a caller's hands.
    page->setOnNewWindow([notice = std::weak_ptr<WindowNotice>(onBrowserWindow_),
                          id](const QUrl& url, bool clicked, const std::shared_ptr<WebPage>& made) {
        const std::shared_ptr<WindowNotice> held = notice.lock();
        return held && *held && (*held)(id, url, clicked, made);
    });
    pages_.insert(id, std::move(page));
    warmIDs_.remove(id);
    moveToEnd(pageOrder_, id);
}

BrowserAutomation& RuntimeRegistry::automation(const WorkspaceTab& tab) {
    // Going through page() makes the page if needed and marks it as the most recently used. A kept
    // automation is attached again each time, as adoptPage() may have put another page under the
    // id.
    std::shared_ptr<WebPage> current = page(tab);
    if (const auto found = automations_.constFind(tab.id); found != automations_.constEnd()) {
        (*found)->attach(current);
        return **found;
    }
    auto made = std::make_shared<BrowserAutomation>(current);
    automations_.insert(tab.id, made);
    return *made;
}

// These lookups never create anything: an unknown id gives null. The raw pointers do not keep
// their object alive, so they should not be stored.
EditorBuffer* RuntimeRegistry::existingEditorBuffer(const QUuid& id) const { return buffers_.value(id).get(); }
SlidesBuffer* RuntimeRegistry::existingSlidesBuffer(const QUuid& id) const { return slidesBuffers_.value(id).get(); }
SpreadsheetBuffer* RuntimeRegistry::existingSpreadsheetBuffer(const QUuid& id) const {
    return spreadsheetBuffers_.value(id).get();
}
CommandRuntime* RuntimeRegistry::existingCommandRuntime(const QUuid& id) const { return commands_.value(id).get(); }
std::shared_ptr<WebPage> RuntimeRegistry::existingPage(const QUuid& id) const { return pages_.value(id); }
BrowserAutomation* RuntimeRegistry::existingAutomation(const QUuid& id) const { return automations_.value(id).get(); }

bool RuntimeRegistry::isDirty(const QUuid& id) const {
    if (const EditorBuffer* buffer = existingEditorBuffer(id))
        return buffer->isDirty();
    if (const SlidesBuffer* buffer = existingSlidesBuffer(id))
        return buffer->isDirty();
    if (const SpreadsheetBuffer* buffer = existingSpreadsheetBuffer(id))
        return buffer->isDirty();
    return false;
}

bool RuntimeRegistry::hasUnsavedWork(const QUuid& id) const {
    // Keys typed this turn count: a view hands them over first.
    if (EditorBuffer* buffer = existingEditorBuffer(id)) {
        buffer->takePendingEdits();
        if (buffer->hasUnsavedChanges())
            return true;
    }
    if (SlidesBuffer* buffer = existingSlidesBuffer(id)) {
        buffer->takePendingEdits();
        if (buffer->hasUnsavedChanges())
            return true;
    }
    if (const SpreadsheetBuffer* buffer = existingSpreadsheetBuffer(id)) {
        if (!buffer->hasUnsavedChanges())
            return false;
        // An untitled workbook that is just a lone, empty Sheet1 has nothing to lose, even when it
        // reports unsaved changes.
        if (!buffer->isUntitled())
            return true;
        return !isBlankWorkbook(buffer->workbook());
    }
    return false;
}

// Evicts the longest unused pages beyond the live limit, then demotes those beyond the hot limit.
// The selected page, the controlled one and alsoProtect are passed over in both steps, so more
// pages than the limit can remain: with a live limit of 1 and two protected pages, both stay.
void RuntimeRegistry::enforceBrowserBudget(bool creatingPage, const std::optional<QUuid>& alsoProtect) {
    ++budgetPasses_;
    QSet<QUuid> protectedIDs;
    if (browserProtection_) {
        const auto [selected, controlled] = browserProtection_();
        for (const auto& id : {selected, controlled}) {
            if (id)
                protectedIDs.insert(*id);
        }
    }
    for (const QUuid& id : QSet<QUuid>(protectedIDs)) {
        // moveToEnd() appends an id it does not find, so without this check a selected tab that
        // has no page would enter the order and count against the limit.
        if (pages_.contains(id)) {
            warmIDs_.remove(id);
            moveToEnd(pageOrder_, id);
        }
    }
    // Added after the reordering, so this page is spared but keeps its place.
    if (alsoProtect)
        protectedIDs.insert(*alsoProtect);

    const PageBudget budget = pageBudget(policy_);
    const int liveLimit = budget.live + (creatingPage ? 1 : 0);
    while (pageOrder_.size() > liveLimit) {
        const auto candidate = std::find_if(pageOrder_.cbegin(), pageOrder_.cend(),
                                            [&](const QUuid& id) { return !protectedIDs.contains(id); });
        if (candidate == pageOrder_.cend())
            break;
        evictPage(*candidate, true);
    }

    // With the normal hot limit of 4 and six pages this is 2, so the pages at 0 and 1 are demoted
    // unless protected, and the last four stay hot. With three pages the difference is -1 and is
    // raised to 0.
    const qsizetype hotStart = std::max<qsizetype>(0, pageOrder_.size() - budget.hot);
    const QList<QUuid> hot = pageOrder_.mid(hotStart);
    for (qsizetype i = 0; i < hotStart; ++i) {
        if (!protectedIDs.contains(pageOrder_[i]))
            demotePage(pageOrder_[i]);
    }
    for (const QUuid& id : hot)
        warmIDs_.remove(id);
}

// The id is taken by value because the budget pass hands in an element of pageOrder_, which
// removeAll() below takes away while the id is still needed.
void RuntimeRegistry::evictPage(QUuid id, bool notify) {
    const std::shared_ptr<WebPage> page = pages_.take(id);
    if (page) {
        // The page has already left the map here, so its address and title are handed over;
        // looking the id up from the callback finds no page.
        if (notify && onBrowserWillEvict_)
            onBrowserWillEvict_(id, page->url(), page->title());
        page->stopLoading();
    }
    pageOrder_.removeAll(id);
    warmIDs_.remove(id);
    automations_.remove(id);
}

void RuntimeRegistry::demotePage(QUuid id) {
    const std::shared_ptr<WebPage> page = existingPage(id);
    // A page that is already warm is left alone, so repeated passes do not stop it or reset its
    // automation again.
    if (!page || warmIDs_.contains(id))
        return;
    warmIDs_.insert(id);
    page->stopLoading();
    if (BrowserAutomation* automation = existingAutomation(id)) {
        automation->resetRefs();
    }
}

bool RuntimeRegistry::beginScopedAccess(const QUuid& id, const QUrl& url) {
    // The new access starts before the old one is stopped, so a refusal leaves the earlier scope
    // as it was, and starting the same address again stays balanced.
    if (!access_.startAccessing(url))
        return false;
    recordScope(id, url);
    return true;
}

// Expects access to the address to have been started already and takes on the duty to stop it. An
// id has one scope at a time.
void RuntimeRegistry::recordScope(const QUuid& id, const QUrl& url) {
    if (const auto earlier = scopes_.constFind(id); earlier != scopes_.constEnd()) {
        const QUrl previous = *earlier;
        scopes_.erase(earlier);
        access_.stopAccessing(previous);
    }
    scopes_.insert(id, url);
}

std::optional<QUrl> RuntimeRegistry::scope(const QUuid& id) const {
    if (const auto found = scopes_.constFind(id); found != scopes_.constEnd())
        return *found;
    return std::nullopt;
}

void RuntimeRegistry::release(const QUuid& id) {
    // No notice is given, unlike when the budget pass evicts a page.
    evictPage(id, false);
    if (const auto buffer = buffers_.take(id)) {
        buffer->discardDraft();
        buffer->releaseAccess();
    }
    if (const auto buffer = slidesBuffers_.take(id)) {
        buffer->discardDraft();
        buffer->releaseAccess();
    }
    if (const auto buffer = spreadsheetBuffers_.take(id)) {
        buffer->discardDraft();
        buffer->releaseAccess();
    }
    if (const auto runtime = commands_.take(id))
        runtime->stop();
    commandOrder_.removeAll(id);
    if (const auto scope = scopes_.constFind(id); scope != scopes_.constEnd()) {
        const QUrl url = *scope;
        scopes_.erase(scope);
        access_.stopAccessing(url);
    }
    // Removed whether or not a buffer existed, so a draft whose tab never got a buffer goes too; a
    // missing file is no problem.
    QFile::remove(draftTextURL(id));
    QFile::remove(draftSpreadsheetURL(id));
}

// An id not in the list is added, and one that is there ends up in it once. The id must not refer
// to an element of the same list, because removeAll() would take it away before append() reads it.
void RuntimeRegistry::moveToEnd(QList<QUuid>& order, const QUuid& id) {
    order.removeAll(id);
    order.append(id);
}

}  // namespace orvel
