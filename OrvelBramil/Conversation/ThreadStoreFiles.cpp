// The thread store's file operations: the index, appending and rewriting thread
// files (and taking in another program's changes first), reading them back,
// pruning, recovering unlisted threads and creating threads.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Foundation/WriteProblems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

// Keeps the bytes of an index that could not be read whole beside it, under a
// name no later start overwrites: the next save replaces "index.json" with
// what could be read, and a later damaged index must not replace this copy.
// Returns the errno of a copy that failed, else 0.
int keepUnreadableIndex(const QByteArray& bytes) {
    const QString stamp = currentDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = threadsDirectory() + QStringLiteral("/index.unreadable-") + stamp;
    QString path = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    int error = 0;
    return writeFileAtomically(path, bytes, FileAccess::Private, &error) ? 0 : (error != 0 ? error : EIO);
}

// True when the file is a regular file that is not empty and whose last byte
// is not a line feed: an append was cut short and left a partial line.
bool endsInPartialLine(const QString& path) {
    QFile file;
    if (openRegularFile(file, path) != RegularFileOpen::opened || file.size() == 0)
        return false;
    char last = '\n';
    return file.seek(file.size() - 1) && file.getChar(&last) && last != '\n';
}

// The id a thread file's name stands for, when it is exactly "<ID>.jsonl" in
// the stored upper-case form.
std::optional<QUuid> threadIDOfFileName(const QString& name) {
    if (!name.endsWith(QLatin1String(".jsonl")))
        return std::nullopt;
    const auto id = parseUuid(name.chopped(6));
    if (!id || uuidText(*id) + QLatin1String(".jsonl") != name)
        return std::nullopt;
    return id;
}

QSet<QUuid> idsOf(const QList<ThreadSummary>& summaries) {
    QSet<QUuid> ids;
    for (const ThreadSummary& summary : summaries)
        ids.insert(summary.id);
    return ids;
}

// The summaries of the thread files in `folder` that hold a readable message
// and whose ids are not in `listed`. Any thread.
QList<ThreadSummary> findUnlistedThreads(const QString& folder, const QSet<QUuid>& listed) {
    QList<ThreadSummary> found;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.jsonl")}, QDir::Files)) {
        const std::optional<QUuid> id = threadIDOfFileName(name);
        if (!id || listed.contains(*id))
            continue;
        if (std::optional<ThreadSummary> summary = summarizeThreadFile(dir.filePath(name), *id))
            found.append(std::move(*summary));
    }
    return found;
}

}  // namespace

void ThreadStore::readIndex() {
    const std::optional<QByteArray> bytes = readRegularFile(threadsIndexURL());
    if (!bytes)
        return;
    const DecodedThreadIndex decoded = decodeThreadIndex(*bytes);
    // The next save replaces the file with what could be read; keep the original
    // so threads whose entries were damaged can still be found.
    if (!decoded.complete && !bytes->isEmpty()) {
        if (const int error = keepUnreadableIndex(*bytes)) {
            // The person must know the damaged entries are not kept beside
            // it; their threads come back from their files all the same.
            const QString key = u"threads index copy"_s;
            toldProblems_.insert(key);
            WriteProblems::shared().report(key, u"A copy of the damaged list of chats couldn\u2019t be kept%1. The "
                                                u"chats stay in their own files and are listed from them."_s
                                                    .arg(writeFailureReason(error)));
        }
    }
    setSummaries(decoded.summaries);
    sortSummariesNewestFirst();
    // An id listed twice is one thread: the newest entry stands for it.
    QList<ThreadSummary> unique;
    QSet<QUuid> seen;
    for (const ThreadSummary& summary : std::as_const(summaries_)) {
        if (!seen.contains(summary.id)) {
            seen.insert(summary.id);
            unique.append(summary);
        }
    }
    if (unique.size() != summaries_.size()) {
        setSummaries(std::move(unique));
        saveIndex();
    }
}

void ThreadStore::saveIndex() {
    int error = 0;
    const bool written = writeFileAtomically(threadsIndexURL(), encodeThreadIndex(summaries_), FileAccess::Private, &error);
    noteIndexWrite(written, error);
}

void ThreadStore::noteIndexWrite(bool written, int error) {
    indexBehind_ = !written;
    const QString key = u"threads index"_s;
    if (written) {
        WriteProblems::shared().clear(key);
        return;
    }
    toldProblems_.insert(key);
    WriteProblems::shared().report(key, u"The list of chats couldn\u2019t be saved%1. It stays here while Orvel Bramil "
                                        u"is open, and saving it is tried again at the next change."_s
                                            .arg(writeFailureReason(error)));
}

void ThreadStore::noteThreadWrite(const QUuid& threadID, bool written, int error) {
    const QString key = u"thread "_s + uuidText(threadID);
    if (written) {
        WriteProblems::shared().clear(key);
        // The index may be behind as well: this change is its next chance.
        if (indexBehind_)
            saveIndex();
        return;
    }
    QString title = u"New chat"_s;
    for (const ThreadSummary& summary : std::as_const(summaries_)) {
        if (summary.id == threadID)
            title = summary.title;
    }
    toldProblems_.insert(key);
    WriteProblems::shared().report(key, u"The chat \u201C%1\u201D couldn\u2019t be saved%2. It stays here while Orvel "
                                        u"Bramil is open, and saving it is tried again at the next change."_s
                                            .arg(shownThreadTitle(title), writeFailureReason(error)));
}

void ThreadStore::moveSummaryToFront(const QUuid& threadID, const QDateTime& updatedAt,
                                     const std::optional<QString>& title) {
    QList<ThreadSummary> summaries = summaries_;
    const auto it = std::find_if(summaries.begin(), summaries.end(),
                                 [&](const ThreadSummary& summary) { return summary.id == threadID; });
    if (it == summaries.end())
        return;
    ThreadSummary summary = *it;
    // Already in front as it would be: nothing to save (a reply following
    // its question within the same second).
    if (it == summaries.begin() && summary.updatedAt == updatedAt && (!title || summary.title == *title) &&
        !indexBehind_)
        return;
    summaries.erase(it);
    if (title)
        summary.title = *title;
    summary.updatedAt = updatedAt;
    summaries.prepend(summary);
    setSummaries(std::move(summaries));
    saveIndex();
}

bool ThreadStore::appendMessage(const ChatMessage& message, const QUuid& threadID) {
    // The line goes after the file's latest state, never before a rewrite
    // still to come, and after whatever another program wrote to the file;
    // the messages shown take that in too.
    rewritePacer_.flush();
    takeInOutsideChanges(threadID);
    const QString path = threadFileURL(threadID);

    std::optional<QString> title;
    const auto summary = std::find_if(summaries_.cbegin(), summaries_.cend(),
                                      [&](const ThreadSummary& s) { return s.id == threadID; });
    if (summary != summaries_.cend() && message.role == ChatRole::User && summary->title == u"New chat")
        title = threadTitle(message.text());

    if (selection_ == threadID && fileBehind_) {
        // The file lacks what an earlier write could not put there: the
        // whole thread goes, this message with it.
        QList<ChatMessage> messages = messages_;
        messages.append(message);
        setMessages(std::move(messages));
        moveSummaryToFront(threadID, message.createdAt, title);
        rewriteThreadFile(threadID);
        return !fileBehind_;
    }

    QByteArray line;
    // A line left partial by an interrupted append must not swallow this one.
    if (endsInPartialLine(path))
        line += '\n';
    const QByteArray encoded = encodeMessageLine(message);
    line += encoded;
    line += '\n';
    int error = 0;
    const bool written = appendToFile(path, line, FileAccess::Private, &error);
    noteThreadWrite(threadID, written, error);
    moveSummaryToFront(threadID, message.createdAt, title);

    if (selection_ == threadID) {
        if (written) {
            noteAppended(path, line.size(), message);
            lineCache_.remember(message, encoded);
        } else {
            fileBehind_ = true;
        }
        QList<ChatMessage> messages = messages_;
        messages.append(message);
        setMessages(std::move(messages));
    } else if (!written) {
        // Not shown, so not in memory: the thread is read and kept with it
        // until it is shown again and can be written.
        UnsavedThread thread;
        if (auto kept = unsaved_.constFind(threadID); kept != unsaved_.constEnd()) {
            thread = *kept;
        } else {
            ThreadFileContents contents = readThreadFile(path);
            thread = UnsavedThread{contents.messages, contents.keptLines, contents.stamp, contents.messages};
        }
        thread.messages.append(message);
        unsaved_.insert(threadID, std::move(thread));
    }
    return written;
}

void ThreadStore::rewriteThreadFile(const QUuid& threadID) {
    queueRewrite(threadID);
    finishWrites();
}

void ThreadStore::queueRewrite(const QUuid& threadID) {
    if (selection_ != threadID)
        return;
    // Reads the thread first when that is still to be done: a file rewritten
    // from a thread still being read would lose its messages.
    takeInOutsideChanges(threadID);
    ThreadFileWrite write;
    write.kind = ThreadFileWrite::Kind::rewrite;
    write.threadID = threadID;
    write.path = threadFileURL(threadID);
    write.messages = messages_;
    write.keptLines = keptLines_;
    write.lines = lineCache_;
    if (live_ && live_->threadID == threadID)
        write.liveID = liveAssistantID_;
    writer_->write(std::move(write));
    rewritePacer_.wrote(threadID, lastWriteTook_);
}

void ThreadStore::queueGrowth(const QUuid& threadID, const ChatMessage& reply, const ChatMessageGrowth& growth) {
    ThreadFileWrite write;
    write.kind = ThreadFileWrite::Kind::growth;
    write.threadID = threadID;
    write.path = threadFileURL(threadID);
    write.reply = reply;
    write.growth = growth;
    writer_->write(std::move(write));
    rewritePacer_.wrote(threadID, lastWriteTook_);
}

void ThreadStore::finishWrites() {
    writer_->wait();
    takeInWrites();
}

void ThreadStore::takeInWrites() {
    for (ThreadFileWrite& write : writer_->takeFinished()) {
        lastWriteTook_ = write.took;
        if (write.kind == ThreadFileWrite::Kind::rewrite)
            tookInRewrite(write);
        else
            tookInGrowth(write);
    }
}

void ThreadStore::tookInRewrite(ThreadFileWrite& write) {
    const QUuid& threadID = write.threadID;
    if (selection_ == threadID) {
        lineCache_ = std::move(write.lines);
        if (write.written) {
            savedStamp_ = write.stamp;
            savedMessages_ = write.messages;
        }
        fileBehind_ = !write.written;
    }
    if (live_ && live_->threadID == threadID) {
        live_->written.reset();
        if (write.written && write.liveID) {
            for (const ChatMessage& message : std::as_const(write.messages)) {
                if (message.id == *write.liveID)
                    live_->written = message;
            }
        }
    }
    noteThreadWrite(threadID, write.written, write.error);
}

void ThreadStore::tookInGrowth(const ThreadFileWrite& write) {
    const QUuid& threadID = write.threadID;
    noteThreadWrite(threadID, write.written, write.error);
    const bool live = live_ && live_->threadID == threadID;
    if (!write.written) {
        if (selection_ == threadID)
            fileBehind_ = true;
        if (live)
            live_->written.reset();
        return;
    }
    if (live)
        live_->written = write.reply;
    // As after an append of a message: the file is what the store saw plus
    // its line, unless another program wrote meanwhile.
    const std::optional<FileStamp>& now = write.stamp;
    if (selection_ == threadID && now && savedStamp_ && now->device == savedStamp_->device &&
        now->inode == savedStamp_->inode && now->size == savedStamp_->size + write.bytes) {
        savedStamp_ = now;
        for (ChatMessage& saved : savedMessages_) {
            if (saved.id == write.reply.id)
                saved = write.reply;
        }
    }
}

void ThreadStore::writeUnsavedThread(const QUuid& threadID, UnsavedThread thread) {
    ThreadLineCache cache;
    int error = 0;
    const bool written = writeFileAtomically(threadFileURL(threadID), cache.encode(thread.messages, thread.keptLines),
                                             FileAccess::Private, &error);
    noteThreadWrite(threadID, written, error);
    if (!written)
        unsaved_.insert(threadID, std::move(thread));
}

void ThreadStore::takeInOutsideChanges(const QUuid& threadID) {
    // The store's own writes are in first, so its stamp of the file is current.
    finishWrites();
    if (selection_ != threadID)
        return;
    finishLoadingMessages();
    const QString path = threadFileURL(threadID);
    // Inode, size and modification time: a rename over the file gives it
    // another inode, an append another size, a write in place another time.
    if (fileStamp(path) == savedStamp_)
        return;
    ThreadFileContents contents = readThreadFile(path);
    // A file gone or unreadable now gives nothing to take in; the next
    // rewrite puts the thread back from memory.
    if (contents.state != ThreadFileContents::State::read && contents.state != ThreadFileContents::State::empty)
        return;
    QList<ChatMessage> merged = mergeThreadMessages(savedMessages_, messages_, contents.messages);
    keptLines_ = std::move(contents.keptLines);
    savedStamp_ = contents.stamp;
    savedMessages_ = std::move(contents.messages);
    setMessages(std::move(merged));
}

void ThreadStore::noteAppended(const QString& path, qsizetype bytes, const ChatMessage& message) {
    // The file is what the store saw before plus its own line, unless another
    // program wrote meanwhile: then the stamp stays behind, and the next write
    // takes the file in first.
    const std::optional<FileStamp> now = fileStamp(path);
    if (!now)
        return;
    const bool onlyOurs = savedStamp_ ? now->device == savedStamp_->device && now->inode == savedStamp_->inode &&
                                            now->size == savedStamp_->size + bytes
                                      : now->size == bytes;
    if (!onlyOurs)
        return;
    savedStamp_ = now;
    savedMessages_.append(message);
}

QList<ChatMessage> ThreadStore::readThreadMessages(const QString& path) { return readThreadFile(path).messages; }

void ThreadStore::pruneEmptyThreads() {
    QList<ThreadSummary> kept;
    for (const ThreadSummary& summary : summaries_) {
        switch (checkThreadFile(threadFileURL(summary.id))) {
        case ThreadFileCheck::hasMessages: kept.append(summary); break;
        case ThreadFileCheck::missing: break;
        case ThreadFileCheck::empty: QFile::remove(threadFileURL(summary.id)); break;
        // A file that cannot be opened, or whose lines a newer release wrote,
        // is a conversation all the same: it leaves the list, never the disk.
        case ThreadFileCheck::unreadable: break;
        }
    }
    if (kept.size() == summaries_.size())
        return;
    setSummaries(std::move(kept));
    saveIndex();
}

void ThreadStore::startRecoveringThreads() {
    if (!recoveryPending_ || recovering_)
        return;
    recovering_ = new QFutureWatcher<QList<ThreadSummary>>(this);
    QFutureWatcher<QList<ThreadSummary>>* watcher = recovering_;
    // Delivered here, on the main thread, from the event loop.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (recovering_ == watcher)
            finishRecoveringThreads();
    });
    // The search gets copies: it never touches the store.
    watcher->setFuture(QtConcurrent::run(&findUnlistedThreads, threadsDirectory(), idsOf(summaries_)));
}

void ThreadStore::finishRecoveringThreads() {
    if (!recoveryPending_)
        return;
    QList<ThreadSummary> found;
    if (QFutureWatcher<QList<ThreadSummary>>* watcher = std::exchange(recovering_, nullptr)) {
        watcher->disconnect(this);
        watcher->deleteLater();
        found = watcher->future().result();
    } else {
        found = findUnlistedThreads(threadsDirectory(), idsOf(summaries_));
    }
    recoveryPending_ = false;
    // A thread created while the search ran is listed already.
    const QSet<QUuid> listed = idsOf(summaries_);
    found.removeIf([&](const ThreadSummary& summary) { return listed.contains(summary.id); });
    if (!found.isEmpty()) {
        setSummaries(summaries_ + found);
        sortSummariesNewestFirst();
        saveIndex();
    }
    emit recoveringThreadsChanged();
}

void ThreadStore::sortSummariesNewestFirst() {
    QList<ThreadSummary> sorted = summaries_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ThreadSummary& a, const ThreadSummary& b) { return a.updatedAt > b.updatedAt; });
    setSummaries(std::move(sorted));
}

void ThreadStore::createThread(const QString& firstText) {
    const QUuid id = makeUuid();
    QList<ThreadSummary> summaries = summaries_;
    summaries.prepend(ThreadSummary{id, threadTitle(firstText), currentDateTime()});
    setSummaries(std::move(summaries));
    saveIndex();
    int error = 0;
    const bool written = writeFileAtomically(threadFileURL(id), QByteArray(), FileAccess::Private, &error);
    noteThreadWrite(id, written, error);
    select(id);
}

}  // namespace orvel
