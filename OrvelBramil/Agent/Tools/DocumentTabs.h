#pragma once

#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace orvel {

class EditorBuffer;
class SlidesBuffer;
class SpreadsheetBuffer;
class WorkspaceStore;

// What the agent's editor, deck and sheet tools share about the document tab
// they work on: its file's load, and what the agent last saw of it. Main
// thread only.
namespace documenttabs {

// How long a tool waits for a tab's file to load before it answers that the
// file is still loading. Restored tabs load on first touch, so a read right
// after the start or right after openFile waits here.
inline constexpr std::chrono::milliseconds kLoadWait{20000};

// The most characters of a document one read answers (a deck's text, a
// sheet's cells), as the browser's page text.
inline constexpr qsizetype kReadCap = 48000;

// The buffer of the document tab `tabId` names, made (and its file's load
// started) when the tab has none yet; null where the id names no tab of the
// buffer's kind.
template <typename Buffer>
Buffer* bufferOf(WorkspaceStore& store, const QString& tabId);
template <>
EditorBuffer* bufferOf(WorkspaceStore& store, const QString& tabId);
template <>
SlidesBuffer* bufferOf(WorkspaceStore& store, const QString& tabId);
template <>
SpreadsheetBuffer* bufferOf(WorkspaceStore& store, const QString& tabId);

// Why a tool may not read or edit the buffer yet: its load failed (said in
// the buffer's words), or its file is still loading (`stillLoading`); nullopt
// once it holds its file. Until then its content is not the file's, and would
// read as an empty document.
template <typename Buffer>
std::optional<QString> notReady(const Buffer& buffer, const QString& stillLoading) {
    if (buffer.loadError())
        return buffer.loadError();
    if (!buffer.isLoaded())
        return stillLoading;
    return std::nullopt;
}

// A save tool's answer once the document tab `tabId` is the selected tab:
// saved, {"saved": true, "tabId"}; otherwise "saved" false, failed with
// `notReady` (why its buffer cannot be saved yet) without saving, or with the
// save's own error, or with `notSaved()` where the save reported none but
// `dirty()` says the buffer still holds changes.
QJsonObject saveAnswer(WorkspaceStore& store, const QString& tabId, const std::optional<QString>& notReady,
                       const std::function<bool()>& dirty, const std::function<QString()>& notSaved);

// Runs `then` once the buffer of the tab `tabId` names (of `kind`) holds its
// file: at once when it is loaded, has no file, or the id names no such tab;
// otherwise when its load ends, when the tab closes meanwhile, or after
// `bound`, whichever comes first. The buffer is made (and its load started)
// when the tab has none yet. `then` looks the tab up again and answers from
// the buffer as it then is.
void whenLoaded(WorkspaceStore& store, const QString& tabId, WorkspaceTab::Kind kind, std::function<void()> then,
                std::chrono::milliseconds bound = kLoadWait);

// What the agent last saw of each document tab: the buffer's edit generation
// at its last read or applied edit, or, for a tab it never read, when it
// asked to edit it. An edit built on an older content would silently replace
// what the person changed since, so the edit tools refuse it and the agent
// reads again. A replacement of the whole document (a text, a deck) needs
// more: a read of all of the content as it is now, or a tab the agent made
// itself, since what the agent never saw it would throw away unseen. Lives as
// long as the store (a child of it).
class AgentView final : public QObject {
    Q_OBJECT

public:
    static AgentView& of(WorkspaceStore& store);

    // The agent saw the tab's content as it is now (a read, or its own edit);
    // `cut` when the read showed only part of it.
    void noteSeen(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind, bool cut = false);
    // The agent made the tab (a new document): it knows its content whole.
    void noteMade(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind);
    // The agent asked to edit a tab it has not read: its edit rests on the
    // content at the time of asking (waiting for a load first), which it has
    // not seen.
    void noteAsked(WorkspaceStore& store, const QString& tabId, WorkspaceTab::Kind kind);
    // The content changed since the agent last saw it.
    bool changedSinceSeen(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const;
    // The agent's last read of the tab's present content showed only part of
    // it: a replacement of the whole would drop what it did not see.
    bool sawOnlyPart(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const;
    // The agent has seen all of the tab's present content: read whole, made
    // by it, or its own edit.
    bool sawWhole(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const;

private:
    explicit AgentView(QObject* parent) : QObject(parent) {}
    bool hasSeen(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind) const;

    enum class Extent { whole, part, none };
    void note(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind, Extent extent);
    bool sawAs(WorkspaceStore& store, const QUuid& tab, WorkspaceTab::Kind kind, Extent extent) const;

    struct Seen {
        QPointer<QObject> buffer;  // a reopened tab has a new buffer: nothing seen of it
        qint64 generation = -1;
        Extent extent = Extent::whole;
    };
    QHash<QUuid, Seen> seen_;
};

}  // namespace documenttabs
}  // namespace orvel
