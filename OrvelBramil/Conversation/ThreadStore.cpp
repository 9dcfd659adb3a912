// The thread store's state and lifecycle: start, selection, new-thread mode and
// deletion. File operations are in ThreadStoreFiles.cpp, the example threads in
// ThreadStoreExamples.cpp, sending and the turn in ThreadStoreTurn.cpp.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Foundation/WriteProblems.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace orvel {

using namespace Qt::StringLiterals;

ThreadStore::ThreadStore(QObject* parent)
    : QObject(parent),
      gate_(new HumanGate(this)),
      writer_(std::make_unique<ThreadFileWriter>([this] {
          QMetaObject::invokeMethod(this, [this] { takeInWrites(); }, Qt::QueuedConnection);
      })) {
    ensureAppSupportDirectories();
    removeUnfinishedAppSaves();
    readIndex();
    pruneEmptyThreads();
    seedExamples();
    // Unlisted threads are read whole to be titled and dated: like the
    // newest thread's messages, not before a window has shown.
    recoveryPending_ = true;
    if (summaries_.isEmpty()) {
        startNewThread();
        return;
    }
    // Read once, and not before a window has shown: the newest thread may be
    // a very long one (see startLoadingMessages).
    selection_ = summaries_.first().id;
    loadPending_ = true;
}

ThreadStore::~ThreadStore() {
    // The application is going: a reply still running stops here, and what
    // could not be written gets one more try.
    leaveSelectedThread();
    const QHash<QUuid, UnsavedThread> unsaved = std::exchange(unsaved_, {});
    for (auto it = unsaved.constBegin(); it != unsaved.constEnd(); ++it)
        writeUnsavedThread(it.key(), it.value());
    for (const QString& key : std::as_const(toldProblems_))
        WriteProblems::shared().clear(key);
}

void ThreadStore::leaveSelectedThread() {
    rewritePacer_.flush();
    settleStoppedReply();
    finishWrites();
    if (!selection_ || !fileBehind_)
        return;
    rewriteThreadFile(*selection_);
    // Still not written: kept in memory until the thread is shown again.
    if (fileBehind_)
        unsaved_.insert(*selection_, UnsavedThread{messages_, keptLines_, savedStamp_, savedMessages_});
    fileBehind_ = false;
}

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

QString ThreadStore::draftPlace(const std::optional<QUuid>& threadID) const {
    if (threadID) {
        for (const ThreadSummary& summary : summaries_) {
            if (summary.id == *threadID)
                return u"\u201C"_s + summary.title + u"\u201D"_s;
        }
    }
    return u"a new chat"_s;
}

void ThreadStore::select(std::optional<QUuid> threadID) {
    if (selection_ == threadID)
        return;
    // Leaving a thread stops its reply: what it showed stays in its file.
    leaveSelectedThread();
    selection_ = threadID;
    emit selectionChanged();
    loadMessages();
}

void ThreadStore::loadMessages() {
    leaveSelectedThread();
    cancelLoadingMessages();
    setLiveAssistantID(std::nullopt);
    gate_->interrupt();
    lineCache_.clear();
    keptLines_.clear();
    savedStamp_.reset();
    savedMessages_.clear();
    if (!selection_) {
        setMessages({});
        return;
    }
    if (const auto kept = unsaved_.constFind(*selection_); kept != unsaved_.constEnd()) {
        // What could not be written is shown as it was, and tried again.
        UnsavedThread thread = unsaved_.take(*selection_);
        keptLines_ = std::move(thread.keptLines);
        savedStamp_ = thread.savedStamp;
        savedMessages_ = std::move(thread.savedMessages);
        setMessages(std::move(thread.messages));
        restoreOpenQuestion();
        rewriteThreadFile(*selection_);
        return;
    }
    showLoadedMessages(readThreadFile(threadFileURL(*selection_)));
}

void ThreadStore::startLoadingMessages() {
    if (!loadPending_ || loading_ || !selection_)
        return;
    loading_ = new QFutureWatcher<ThreadFileContents>(this);
    QFutureWatcher<ThreadFileContents>* watcher = loading_;
    // Delivered here, on the main thread, from the event loop.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (loading_ == watcher)
            finishLoadingMessages();
    });
    // Only the path goes to the pool thread: the read never touches the store.
    watcher->setFuture(QtConcurrent::run(&readThreadFile, threadFileURL(*selection_)));
}

void ThreadStore::finishLoadingMessages() {
    if (!loadPending_)
        return;
    ThreadFileContents contents;
    if (QFutureWatcher<ThreadFileContents>* watcher = std::exchange(loading_, nullptr)) {
        watcher->disconnect(this);
        watcher->deleteLater();
        contents = watcher->future().result();
    } else if (selection_) {
        contents = readThreadFile(threadFileURL(*selection_));
    }
    loadPending_ = false;
    showLoadedMessages(std::move(contents));
    emit loadingMessagesChanged();
}

void ThreadStore::cancelLoadingMessages() {
    if (!loadPending_)
        return;
    loadPending_ = false;
    // A read under way goes on in the pool; its result is dropped.
    if (QFutureWatcher<ThreadFileContents>* watcher = std::exchange(loading_, nullptr)) {
        watcher->disconnect(this);
        watcher->deleteLater();
    }
    emit loadingMessagesChanged();
}

void ThreadStore::showLoadedMessages(ThreadFileContents contents) {
    keptLines_ = std::move(contents.keptLines);
    savedStamp_ = contents.stamp;
    savedMessages_ = contents.messages;
    setMessages(std::move(contents.messages));
    restoreOpenQuestion();
}

void ThreadStore::startNewThread() {
    leaveSelectedThread();
    cancelLoadingMessages();
    setMessages({});
    gate_->interrupt();
    if (selection_)
        select(std::nullopt);
    emit newThreadStarted();
}

bool ThreadStore::deleteThread(const QUuid& threadID) {
    // No write of it may follow its removal.
    finishWrites();
    // The file goes first: a thread whose conversation is still on disk stays
    // listed, so the person is never told it is gone while its text remains.
    const QString path = threadFileURL(threadID);
    QFile file(path);
    if (!file.remove() && QFileInfo::exists(path))
        return false;
    rewritePacer_.cancel(threadID);
    // Nothing of it is written again: not a reply it was running, nor what
    // a failed write kept. Its turn ends with it, and what the turn showed
    // goes too, or the next thread would show it as its own.
    if (live_ && live_->threadID == threadID)
        live_.reset();
    if (turnThread_ == threadID) {
        turnThread_.reset();
        gate_->interrupt();
        if (watchedStream_)
            watchedStream_->discard();
    }
    unsaved_.remove(threadID);
    drafts_.remove(threadID);
    const bool wasSelected = selection_ == threadID;
    if (wasSelected)
        fileBehind_ = false;
    WriteProblems::shared().clear(u"thread "_s + uuidText(threadID));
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
