#pragma once

#include "OrvelBramil/Conversation/RewritePacer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace orvel {

// What the person has typed into the composer of one thread and not sent:
// the text as typed and the files attached to it.
struct ChatDraft {
    QString text;
    QList<QUrl> attachments;
    bool isEmpty() const { return text.isEmpty() && attachments.isEmpty(); }
    friend bool operator==(const ChatDraft&, const ChatDraft&) = default;
};

// The largest draft file written or read (docs/text-drafts.md): a draft
// whose file would be larger stays in memory only, and the person is told.
inline constexpr qint64 kChatDraftFileLimit = 16 * 1024 * 1024;

// The draft file of a thread (none: the new chat not yet sent):
// ".../drafts/chat-<ID>.json", ".../drafts/chat-new.json".
QString chatDraftURL(const std::optional<QUuid>& threadID);

// The draft's file content, and back; nullopt for bytes that are no draft.
QByteArray encodeChatDraft(const ChatDraft& draft);
std::optional<ChatDraft> decodeChatDraft(const QByteArray& bytes);

// The unsent drafts of the chat, one per thread and one for the new chat,
// kept in memory as they change and written to the drafts folder at a pace:
// a change is written no sooner than a second after the previous write and
// no sooner than eight times as long as that write took (RewritePacer.h), so
// a crash loses at most about the last second of typing. The files are
// encoded and written on a thread of their own, in the order asked, so a
// draft of megabytes never holds the window. An empty draft's file is
// removed at once. A write that fails, or a draft too large to keep, is told
// through WriteProblems until the next write of that draft succeeds. What is
// still to be written is written, and waited for, when the store goes.
// Main thread only.
class ChatDrafts {
public:
    // `describe` names a thread in a sentence ("“Plan the launch”").
    explicit ChatDrafts(std::function<QString(const std::optional<QUuid>&)> describe);
    ~ChatDrafts();
    ChatDrafts(const ChatDrafts&) = delete;
    ChatDrafts& operator=(const ChatDrafts&) = delete;

    // The thread's draft: as last set, else as its file holds it (read once;
    // a missing file, one over the limit or one that is no draft: empty).
    ChatDraft draft(const std::optional<QUuid>& threadID);
    // The person changed the draft: kept now, written at the pace above.
    void setDraft(const std::optional<QUuid>& threadID, const ChatDraft& draft);
    // The draft is done with (sent, or its thread deleted): its file is
    // removed now, after any write of it asked before.
    void remove(const std::optional<QUuid>& threadID);
    // Writes what is pending now and waits for every write asked for.
    void flush();
    // Whether a change is still to be written, or a write under way.
    bool isWritePending() const;

private:
    struct Written;
    void writeNow(const QUuid& key);
    void queue(const QUuid& key, std::optional<ChatDraft> draft);
    void tookIn(const Written& written);
    QString problemKey(const QUuid& key) const;

    std::function<QString(const std::optional<QUuid>&)> describe_;
    // Every draft read or set this run, by thread (the null id: the new chat).
    QHash<QUuid, ChatDraft> drafts_;
    // The newest write asked for, per thread: only its outcome is told.
    QHash<QUuid, quint64> newestWrite_;
    // The drafts whose newest write failed (too large ones are not tried again).
    QSet<QUuid> unwritten_;
    quint64 writes_ = 0;
    int running_ = 0;
    std::chrono::nanoseconds lastTook_{0};
    QThreadPool writer_;
    QObject receiver_;
    RewritePacer pacer_{[this](const QUuid& key) { writeNow(key); }};
};

}  // namespace orvel
