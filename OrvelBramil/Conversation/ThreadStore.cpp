// The thread store's state and lifecycle: start, selection, new-thread mode and
// deletion. File operations are in ThreadStoreFiles.cpp, the example threads in
// ThreadStoreExamples.cpp, sending and the turn in ThreadStoreTurn.cpp.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"

#include <QFile>
#include <QFileInfo>

namespace orvel {

ThreadStore::ThreadStore(QObject* parent) : QObject(parent), gate_(new HumanGate(this)) {
    ensureAppSupportDirectories();
    removeLeftoverTemporaryFiles();
    readIndex();
    pruneEmptyThreads();
    recoverUnlistedThreads();
    seedExamples();
    if (!summaries_.isEmpty())
        select(summaries_.first().id);
    else
        startNewThread();
    loadMessages();
}

ThreadStore::~ThreadStore() = default;

void ThreadStore::setSummaries(QList<ThreadSummary> summaries) {
    if (summaries_ == summaries)
        return;
    summaries_ = std::move(summaries);
    emit summariesChanged();
}

void ThreadStore::setMessages(QList<ChatMessage> messages) {
    if (messages_ == messages)
        return;
    messages_ = std::move(messages);
    emit messagesChanged();
}

void ThreadStore::setLiveAssistantID(std::optional<QUuid> id) {
    if (liveAssistantID_ == id)
        return;
    liveAssistantID_ = id;
    emit liveAssistantIDChanged();
}

void ThreadStore::setWorkspace(QObject* workspace) {
    if (workspace_ == workspace)
        return;
    workspace_ = workspace;
    emit workspaceChanged();
}

void ThreadStore::setAgentTurnRunner(std::shared_ptr<AgentTurnRunner> runner) { runner_ = std::move(runner); }

QString ThreadStore::selectedTitle() const {
    if (selection_) {
        for (const ThreadSummary& summary : summaries_) {
            if (summary.id == *selection_)
                return summary.title;
        }
    }
    return QStringLiteral("New chat");
}

void ThreadStore::select(std::optional<QUuid> threadID) {
    if (selection_ == threadID)
        return;
    selection_ = threadID;
    emit selectionChanged();
    loadMessages();
}

void ThreadStore::loadMessages() {
    setLiveAssistantID(std::nullopt);
    gate_->interrupt();
    lineCache_.clear();
    keptLines_.clear();
    if (!selection_) {
        setMessages({});
        return;
    }
    ThreadFileContents contents = readThreadFile(threadFileURL(*selection_));
    keptLines_ = std::move(contents.keptLines);
    setMessages(std::move(contents.messages));
    restoreOpenQuestion();
}

void ThreadStore::startNewThread() {
    setMessages({});
    gate_->interrupt();
    if (selection_)
        select(std::nullopt);
}

bool ThreadStore::deleteThread(const QUuid& threadID) {
    // The file goes first: a thread whose conversation is still on disk stays
    // listed, so the person is never told it is gone while its text remains.
    const QString path = threadFileURL(threadID);
    QFile file(path);
    if (!file.remove() && QFileInfo::exists(path))
        return false;
    const bool wasSelected = selection_ == threadID;
    QList<ThreadSummary> kept = summaries_;
    kept.removeIf([&](const ThreadSummary& summary) { return summary.id == threadID; });
    setSummaries(std::move(kept));
    saveIndex();
    if (summaries_.isEmpty())
        startNewThread();
    else if (wasSelected)
        select(summaries_.first().id);
    return true;
}

}  // namespace orvel
