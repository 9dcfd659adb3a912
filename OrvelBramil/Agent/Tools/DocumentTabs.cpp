/*
 * Gives the document tools their access to editor, slides and spreadsheet tabs, and remembers
 * which state of each the agent last saw. Buffers are reached in two ways: madeBuffer creates one
 * and starts its load, while existingState merely looks. whenLoaded delays work until a load is
 * over, and saveAnswer turns a save into the tool's result. AgentView keeps, per tab, the buffer
 * object, its edit generation and how much was seen; comparing these with the current buffer shows
 * whether the agent's knowledge is out of date.
 */
#include "OrvelBramil/Agent/Tools/DocumentTabs.h"

#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include <QTimer>

namespace orvel::documenttabs {

namespace {

// A document buffer seen through what these tools need of it.
struct BufferState {
    // Serves as the buffer's identity: a tab that got a new buffer is recognised by a different
    // pointer.
    QObject* object = nullptr;
    bool loading = false;
    bool ready = false;  // loaded, without a load error
    qint64 generation = -1;
};

// A missing buffer gives the default state: not loading, not ready, generation -1. Callers
// therefore need no separate null check.
template <typename Buffer>
BufferState stateOf(Buffer* buffer) {
    if (!buffer)
        return {};
    return {buffer, buffer->isLoading(), buffer->isLoaded() && !buffer->loadError(), buffer->editGeneration()};
}

// Never makes a buffer, so asking about a tab's state cannot start a load.
BufferState existingState(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) {
    RuntimeRegistry& registry = store.runtimes();
    switch (kind) {
    case WorkspaceTab::Kind::editor: return stateOf(registry.existingEditorBuffer(tab));
    case WorkspaceTab::Kind::slides: return stateOf(registry.existingSlidesBuffer(tab));
    case WorkspaceTab::Kind::spreadsheet: return stateOf(registry.existingSpreadsheetBuffer(tab));
    default: return {};
    }
}

// The tab's buffer, made (and its load started) when it has none.
QObject* madeBuffer(WorkspaceStore& store, const WorkspaceTab& tab) {
    RuntimeRegistry& registry = store.runtimes();
    switch (tab.kind) {
    case WorkspaceTab::Kind::editor: return &registry.editorBuffer(tab);
    case WorkspaceTab::Kind::slides: return &registry.slidesBuffer(tab);
    case WorkspaceTab::Kind::spreadsheet: return &registry.spreadsheetBuffer(tab);
    default: return nullptr;
    }
}

// The cast is sound as long as `kind` belongs to `Buffer`: findTab is asked for that kind and
// madeBuffer picks the buffer by it. The bufferOf specialisations below fix the pairs.
template <typename Buffer>
Buffer* madeBufferOf(WorkspaceStore& store, const QString& tabId, WorkspaceTab::Kind kind) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, kind);
    return tab ? static_cast<Buffer*>(madeBuffer(store, *tab)) : nullptr;
}

// One wait for a load; whatever ends it first ends it for good.
struct LoadWait {
    bool ended = false;
    std::function<void()> then;
    QList<QMetaObject::Connection> connections;
    void end() {
        // The flag is set before `then` runs, so a queued signal or the timer arriving later does
        // nothing.
        if (std::exchange(ended, true))
            return;
        for (const QMetaObject::Connection& connection : connections)
            QObject::disconnect(connection);
        then();
    }
};

}  // namespace

template <>
EditorBuffer* bufferOf(WorkspaceStore& store, const QString& tabId) {
    return madeBufferOf<EditorBuffer>(store, tabId, WorkspaceTab::Kind::editor);
}

template <>
SlidesBuffer* bufferOf(WorkspaceStore& store, const QString& tabId) {
    return madeBufferOf<SlidesBuffer>(store, tabId, WorkspaceTab::Kind::slides);
}

template <>
SpreadsheetBuffer* bufferOf(WorkspaceStore& store, const QString& tabId) {
    return madeBufferOf<SpreadsheetBuffer>(store, tabId, WorkspaceTab::Kind::spreadsheet);
}

// Checks in order: a tab that is not ready is refused before anything is saved, then the save
// runs, then its effect is verified. The save call gets the store and not `tabId`, so the tab must
// already be the selected one.
QJsonObject saveAnswer(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& notReady,
                       const std::function<bool()>& dirty, const std::function<QString()>& notSaved) {
    QJsonObject failed{{QStringLiteral("saved"), false}, {QStringLiteral("tabId"), tabId}};
    if (notReady) {
        ToolOutcome::markFailed(failed, *notReady);
        return failed;
    }
    const std::optional<QString> reported = workspacetools::saveSelectedTabReportingError(store);
    // A save that reports no error but leaves the document dirty counts as failed too. The
    // reported error is preferred, and notSaved() is asked for a sentence when there is none.
    if (reported || dirty()) {
        ToolOutcome::markFailed(failed, reported ? *reported : notSaved());
        return failed;
    }
    return {{QStringLiteral("saved"), true}, {QStringLiteral("tabId"), tabId}};
}

// Runs `then` at once, before returning, when the tab is unknown or nothing is loading. Otherwise
// the end of the load, the buffer's deletion or `bound` triggers it. `then` is not told which, so
// it has to look at the tab again itself.
void whenLoaded(WorkspaceStore& store, const QString& tabId, WorkspaceTab::Kind kind, std::function<void()> then,
                std::chrono::milliseconds bound) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, kind);
    QObject* buffer = tab ? madeBuffer(store, *tab) : nullptr;
    if (!buffer || !existingState(store, tab->id, kind).loading)
        return then();
    auto wait = std::make_shared<LoadWait>();
    wait->then = std::move(then);
    const QUuid id = tab->id;
    QPointer<WorkspaceStore> watched(&store);
    // `changed` is not taken as proof that the load is over: the state is read again, and the wait
    // goes on while the buffer is still loading.
    const auto check = [wait, watched, id, kind] {
        if (!watched || !existingState(*watched, id, kind).loading)
            wait->end();
    };
    // Queued, so that the buffer has applied the whole outcome of its read.
    switch (kind) {
    case WorkspaceTab::Kind::editor:
        wait->connections.append(QObject::connect(static_cast<EditorBuffer*>(buffer), &EditorBuffer::changed, &store,
                                                  check, Qt::QueuedConnection));
        break;
    case WorkspaceTab::Kind::slides:
        wait->connections.append(QObject::connect(static_cast<SlidesBuffer*>(buffer), &SlidesBuffer::changed, &store,
                                                  check, Qt::QueuedConnection));
        break;
    default:
        wait->connections.append(QObject::connect(static_cast<SpreadsheetBuffer*>(buffer),
                                                  &SpreadsheetBuffer::changed, &store, check,
                                                  Qt::QueuedConnection));
        break;
    }
    // A tab closed meanwhile: the answer says the tab is unknown.
    wait->connections.append(
        QObject::connect(buffer, &QObject::destroyed, &store, [wait] { wait->end(); }, Qt::QueuedConnection));
    // The store is the context here and in the connections above, so destroying it drops them all
    // and `then` is not run.
    QTimer::singleShot(bound, &store, [wait] { wait->end(); });
}

// One view per store, made on first use and kept as the store's direct child, so all tools share
// the same memory and it goes when the store does.
AgentView& AgentView::of(WorkspaceStore& store) {
    if (auto* view = store.findChild<AgentView*>(QString(), Qt::FindDirectChildrenOnly))
        return *view;
    return *new AgentView(&store);
}

// Replaces the tab's earlier entry with the buffer's present state. A buffer that is missing,
// loading or failed to load records nothing, and the earlier entry stays.
void AgentView::note(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind, Extent extent) {
    const BufferState state = existingState(store, tab, kind);
    if (state.ready)
        seen_.insert(tab, {state.object, state.generation, extent});
}

void AgentView::noteSeen(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind, bool cut) {
    note(store, tab, kind, cut ? Extent::part : Extent::whole);
}

void AgentView::noteMade(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) {
    const std::optional<WorkspaceTab> made = store.tab(tab);
    // A new tab holds its content at once; its buffer is made here.
    if (made && made->kind == kind && madeBuffer(store, *made))
        note(store, tab, kind, Extent::whole);
}

// Compares the buffer and not the generation, so it stays true after edits. An entry made by
// noteAsked with Extent::none counts as well, which keeps a second request from moving the
// starting point.
bool AgentView::hasSeen(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const {
    const auto seen = seen_.constFind(tab);
    return seen != seen_.cend() && seen->buffer && seen->buffer == existingState(store, tab, kind).object;
}

void AgentView::noteAsked(WorkspaceStore& store, const QString& tabId, WorkspaceTab::Kind kind) {
    const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, tabId, kind);
    // Having read the tab, the agent's edit stands on that read.
    if (!tab || hasSeen(store, tab->id, kind))
        return;
    QPointer<WorkspaceStore> watched(&store);
    QPointer<AgentView> self(this);
    const QUuid id = tab->id;
    // hasSeen is asked again after the load, because a read may have been noted in the meantime
    // and must not be replaced by Extent::none.
    whenLoaded(store, tabId, kind, [self, watched, id, kind] {
        if (self && watched && !self->hasSeen(*watched, id, kind))
            self->note(*watched, id, kind, Extent::none);
    });
}

// With generation 3 noted and 4 now, the tab has changed. A tab without an entry answers false:
// there is nothing to compare with, so false does not mean that the agent knows the content.
bool AgentView::changedSinceSeen(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const {
    const auto seen = seen_.constFind(tab);
    if (seen == seen_.cend())
        return false;
    const BufferState state = existingState(store, tab, kind);
    // A tab closed and opened again: nothing the agent saw applies to it.
    if (!seen->buffer || seen->buffer != state.object)
        return true;
    return state.generation != seen->generation;
}

// Holds just for the exact state noted. After a cut read at generation 5, sawOnlyPart is true and
// sawWhole false; at generation 6 both are false, as they are for an entry with Extent::none.
bool AgentView::sawAs(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind, Extent extent) const {
    const auto seen = seen_.constFind(tab);
    return seen != seen_.cend() && seen->extent == extent && hasSeen(store, tab, kind) &&
           seen->generation == existingState(store, tab, kind).generation;
}

bool AgentView::sawOnlyPart(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const {
    return sawAs(store, tab, kind, Extent::part);
}

bool AgentView::sawWhole(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const {
    return sawAs(store, tab, kind, Extent::whole);
}

}  // namespace orvel::documenttabs
