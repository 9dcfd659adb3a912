#pragma once

#include "OrvelBramil/Conversation/AgentTurn.h"
#include "OrvelBramil/Conversation/ChatDrafts.h"
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Conversation/RewritePacer.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadFile.h"
#include "OrvelBramil/Conversation/ThreadFileWriter.h"
#include "OrvelBramil/Conversation/ThreadSummary.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvel {

// The store of conversations: every thread's summary (newest first), the
// selected thread and its messages, the assistant message of the running turn,
// and the gate through which tools wait for the person. Threads are kept as
// "threads/index.json" and one "<id>.jsonl" file per thread (docs/threads.md).
//
// Main thread only; every file operation runs synchronously, except the two
// reads left for after the window's first frame (the newest thread's messages
// and the threads no index lists), which run on a pool thread, and the writes
// of a running turn's reply (while it streams, when it ends or is stopped),
// which a writer thread encodes and writes in order (ThreadFileWriter.h):
// their results are taken in on the main thread, from the event loop or
// before anything else reads or writes the thread, and the store does not go
// before they are written. Unreadable
// files read as empty. A write of a thread file or of the index that fails is
// told through WriteProblems, with its reason; what it could not write stays
// in memory (a thread left meanwhile too) and is written whole at the next
// change and when the store goes. Deleting a thread reports a file it could
// not remove. Nothing the store cannot read is deleted: a thread file that
// cannot be opened or holds no line this release understands stays on disk
// (out of the list), lines that do not decode are written back by every
// rewrite, and thread files on disk that no index lists come back into the
// list. Nothing another program wrote is lost either: before it writes the
// selected thread's file, the store takes in what the file holds when it
// changed since the store last read or wrote it. A reply the person saw is
// never lost by the way its turn ends: stopped, superseded, its thread left
// or the store going (the application quitting), it is written at once as it
// stood, marked stopped. Thread files and the index are private to the user
// (0600). Each change signal fires only when the value really changed.
class ThreadStore : public QObject {
    Q_OBJECT

public:
    // Creates the folders, removes what killed saves left in the data folder
    // (the first store the application makes does it for all), reads the index,
    // drops threads without messages (reading each file only as far as its
    // first message), lists threads no index names, seeds the example threads
    // once and selects the newest listed thread. That thread's messages are
    // not read yet (see startLoadingMessages()), and neither are the thread
    // files no index lists (see startRecoveringThreads()). The caller holds the
    // data folder's single-instance lock.
    explicit ThreadStore(QObject* parent = nullptr);
    ~ThreadStore() override;

    const QList<ThreadSummary>& summaries() const { return summaries_; }
    // Empty while the selected thread's messages are still to be read.
    const QList<ChatMessage>& messages() const { return messages_; }
    // True from the start until the newest thread's messages are in
    // `messages` (or another thread was selected). Every operation that
    // changes or sends from the selected thread reads them first, so none
    // works on a partial thread.
    bool isLoadingMessages() const { return loadPending_; }
    // Reads the newest thread's messages on a pool thread; they arrive from
    // the event loop (messagesChanged, then loadingMessagesChanged). The view
    // calls it once its first frame is drawn, so a very long thread never
    // holds the window back. Does nothing when nothing is to be read.
    void startLoadingMessages();
    // Puts the messages still to be read into `messages` now, waiting for a
    // read under way or reading them on this thread.
    void finishLoadingMessages();
    // True from the start until the thread files on disk that no index lists
    // have been looked for. Until then `summaries` holds the listed threads only.
    bool isRecoveringThreads() const { return recoveryPending_; }
    // Looks on a pool thread for thread files that no index lists; those with
    // a readable message join `summaries` from the event loop, in date order
    // (summariesChanged, the index saved, then recoveringThreadsChanged). The
    // selection stays as it is. The view calls it once its first frame is
    // drawn: an unlisted thread, however long, never holds the window back.
    // Does nothing once it has started.
    void startRecoveringThreads();
    // Puts the unlisted threads into `summaries` now, waiting for a search
    // under way or searching on this thread.
    void finishRecoveringThreads();
    const std::optional<QUuid>& selection() const { return selection_; }
    const std::optional<QUuid>& liveAssistantID() const { return liveAssistantID_; }
    HumanGate& gate() { return *gate_; }
    // What the person typed and did not send, per thread; a deleted thread's
    // draft goes with it.
    ChatDrafts& drafts() { return drafts_; }
    bool isNewThread() const { return !selection_; }
    // The selected thread's title, or "New chat".
    QString selectedTitle() const;

    // The workspace store, held weakly and handed to every turn; a turn cannot
    // start without it.
    QObject* workspace() const { return workspace_; }
    void setWorkspace(QObject* workspace);
    // The agent that runs each turn (shared with nobody else's lifetime rules).
    void setAgentTurnRunner(std::shared_ptr<AgentTurnRunner> runner);

    // --- Lifecycle -------------------------------------------------------
    // Selects a thread (or none) and loads its messages; selecting the thread
    // that is already selected does nothing.
    void select(std::optional<QUuid> threadID);
    // New-thread mode: the next message sent creates the thread.
    void startNewThread();
    // Removes the thread, its file and its draft, and ends the turn running
    // in it (its stream stopped, nothing of it written again); selects the newest remaining one when the
    // deleted thread was selected. Returns false, changing nothing, when the file
    // exists but cannot be removed.
    bool deleteThread(const QUuid& threadID);
    // Reloads `messages` from the selected thread's file, ending any wait on the
    // gate and republishing the thread's open question.
    void loadMessages();

    // --- Files ----------------------------------------------------------
    void saveIndex();
    // Appends the message as one line, brings the thread's summary to the front
    // (saving the index) and, for the selected thread, adds it to `messages`
    // (after what another program added to the file since it was read). While
    // an earlier write of the thread failed, the thread is written whole
    // instead. Returns whether the file holds the message now.
    bool appendMessage(const ChatMessage& message, const QUuid& threadID);
    // Replaces the selected thread's file by `messages` (atomically), taking
    // into `messages` first what another program changed in the file since the
    // store read or wrote it; does nothing for any other thread.
    void rewriteThreadFile(const QUuid& threadID);
    // Whether a change of the running reply is still to be written: a reply
    // is written when its first content comes, and its changes at the pace
    // RewritePacer.h sets (what it added as a growth line after it, any
    // other change by a rewrite); a tool waiting for the person is written
    // at once, and what is pending is written when the turn ends, before
    // another thread is selected or read, and when the store goes.
    // A write under way on the writer's thread counts as pending too.
    bool isRewritePending() const { return rewritePacer_.isPending() || writer_->isBusy(); }
    // Waits for the writes under way and takes in how they went.
    void finishWrites();
    // The messages of a thread file; unreadable lines are skipped.
    static QList<ChatMessage> readThreadMessages(const QString& path);
    // Drops the threads whose files are missing or hold no readable message;
    // only empty files are deleted with them.
    void pruneEmptyThreads();
    void sortSummariesNewestFirst();
    // Starts an empty thread titled from `firstText` and selects it.
    void createThread(const QString& firstText);

    // --- Sending --------------------------------------------------------
    // Takes the composer text: answers a pending question, or stores it as the
    // user message and starts a turn on `stream`. Returns whether the text was
    // taken; when it returns false the composer should keep it (blank text, an
    // approval is pending, or there is no workspace).
    bool send(const QString& text, StreamTail& stream, const QString& modelID);
    // Stores `answer` in the selected thread's open question and restarts the
    // turn. Returns false, and shows the question again, when that is not
    // possible (no thread or no workspace).
    bool answerQuestion(const QString& answer, StreamTail& stream, const QString& modelID);
    // Republishes the open ask_question of the last assistant message.
    void restoreOpenQuestion();
    void replaceMessage(const ChatMessage& message, const QUuid& threadID);

signals:
    void summariesChanged();
    void messagesChanged();
    void selectionChanged();
    // The person asked for a new thread (after the selection moved to it).
    void newThreadStarted();
    void workspaceChanged();
    void liveAssistantIDChanged();
    void loadingMessagesChanged();
    void recoveringThreadsChanged();

private:
    struct TurnContext;
    // The reply of the running turn, from its first content until it ends.
    struct LiveReply {
        QUuid threadID;
        quint64 generation = 0;
        QPointer<StreamTail> stream;
        // The reply as its thread file holds it, for what it adds later;
        // none when the file may hold another version (a write failed).
        std::optional<ChatMessage> written;
    };
    // A thread left while its file lacked what memory held (a write failed).
    struct UnsavedThread {
        QList<ChatMessage> messages;
        QList<KeptThreadLine> keptLines;
        std::optional<FileStamp> savedStamp;
        QList<ChatMessage> savedMessages;
    };

    void setSummaries(QList<ThreadSummary> summaries);
    void setMessages(QList<ChatMessage> messages);
    void setLiveAssistantID(std::optional<QUuid> id);
    void readIndex();
    void cancelLoadingMessages();
    void showLoadedMessages(ThreadFileContents contents);
    void takeInOutsideChanges(const QUuid& threadID);
    void noteAppended(const QString& path, qsizetype bytes, const ChatMessage& message);
    void seedExamples();
    QUuid addExampleThread(const QString& title, const QDateTime& updatedAt, const QList<ChatMessage>& messages);
    void moveSummaryToFront(const QUuid& threadID, const QDateTime& updatedAt, const std::optional<QString>& title);

    void startTurn(StreamTail& stream, TurnContext context);
    void runTurn(quint64 generation, const TurnContext& context, const TurnTask& task);
    void completeTurn(quint64 generation, const TurnContext& context, const ChatParts& parts);
    void upsertLiveAssistant(const ChatParts& parts, const QUuid& threadID, quint64 generation, StreamTail* stream);
    void finishAssistantTurn(const ChatParts& parts, const QUuid& threadID);
    void watchStream(StreamTail& stream);
    // The live reply's changes, written by the pacer (or at once).
    void writeLiveReply(const QUuid& threadID);
    // The selected thread's file replaced by its messages as they stand, on
    // the writer's thread; rewriteThreadFile does it and waits.
    void queueRewrite(const QUuid& threadID);
    void queueGrowth(const QUuid& threadID, const ChatMessage& reply, const ChatMessageGrowth& growth);
    // How the writes that ran went: the file's stamp, what it holds, a
    // failure told.
    void takeInWrites();
    void tookInRewrite(ThreadFileWrite& write);
    void tookInGrowth(const ThreadFileWrite& write);
    // The running reply as it stands, marked stopped and written: the turn
    // was stopped, superseded, or its thread is left.
    void settleStoppedReply();
    bool isStoppedTurn(const StreamTail* stream, quint64 generation) const;
    // Before the selected thread's messages make way for another's.
    void leaveSelectedThread();
    void writeUnsavedThread(const QUuid& threadID, UnsavedThread thread);
    // Tells (or stops telling) the person that a write of the thread, or of
    // the index, failed with errno `error`.
    void noteThreadWrite(const QUuid& threadID, bool written, int error);
    void noteIndexWrite(bool written, int error);
    // Where a draft is, in a sentence: "“Plan the launch”", "a new chat".
    QString draftPlace(const std::optional<QUuid>& threadID) const;

    QList<ThreadSummary> summaries_;
    QList<ChatMessage> messages_;
    std::optional<QUuid> selection_;
    QPointer<QObject> workspace_;
    HumanGate* gate_;
    std::optional<QUuid> liveAssistantID_;
    std::shared_ptr<AgentTurnRunner> runner_;
    // The selected thread's lines that did not decode, and its encoded lines.
    QList<KeptThreadLine> keptLines_;
    ThreadLineCache lineCache_;
    // The selected thread's messages are still to be read; `loading_` is the
    // read under way on a pool thread, if it has started.
    bool loadPending_ = false;
    QFutureWatcher<ThreadFileContents>* loading_ = nullptr;
    // The selected thread's file as the store last read or wrote it, and the
    // messages it held then: a file whose stamp differs now was changed by
    // another program.
    std::optional<FileStamp> savedStamp_;
    QList<ChatMessage> savedMessages_;
    // The unlisted threads are still to be looked for; `recovering_` is the
    // search under way on a pool thread, if it has started.
    bool recoveryPending_ = false;
    QFutureWatcher<QList<ThreadSummary>>* recovering_ = nullptr;
    std::optional<LiveReply> live_;
    // The turn whose reply was last stopped: what it reports later is not a
    // reply any more.
    std::optional<std::pair<QPointer<StreamTail>, quint64>> stoppedTurn_;
    QPointer<StreamTail> watchedStream_;
    QMetaObject::Connection streamWatch_;
    // The selected thread's file lacks what `messages_` holds: it is written
    // whole at the next change.
    bool fileBehind_ = false;
    QHash<QUuid, UnsavedThread> unsaved_;
    bool indexBehind_ = false;
    // The keys of the problems this store told, cleared when it goes.
    QSet<QString> toldProblems_;
    RewritePacer rewritePacer_{[this](const QUuid& threadID) { writeLiveReply(threadID); }};
    // How long the last write on the writer's thread took, for the pace.
    std::chrono::nanoseconds lastWriteTook_{0};
    std::unique_ptr<ThreadFileWriter> writer_;
    // The thread the last turn started in.
    std::optional<QUuid> turnThread_;
    ChatDrafts drafts_{[this](const std::optional<QUuid>& threadID) { return draftPlace(threadID); }};
};

}  // namespace orvel
