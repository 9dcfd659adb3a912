// The thread store's file operations: the index, appending and rewriting thread
// files (and taking in another program's changes first), reading them back,
// pruning, recovering unlisted threads and creating threads.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

// Keeps the bytes of an index that could not be read whole beside it, under a
// name no later start overwrites: the next save replaces "index.json" with
// what could be read, and a later damaged index must not replace this copy.
void keepUnreadableIndex(const QByteArray& bytes) {
    const QString stamp = currentDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = threadsDirectory() + QStringLiteral("/index.unreadable-") + stamp;
    QString path = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    writeFileAtomically(path, bytes, FileAccess::Private);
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
    if (!decoded.complete && !bytes->isEmpty())
        keepUnreadableIndex(*bytes);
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
    writeFileAtomically(threadsIndexURL(), encodeThreadIndex(summaries_), FileAccess::Private);
}

void ThreadStore::moveSummaryToFront(const QUuid& threadID, const QDateTime& updatedAt,
                                     const std::optional<QString>& title) {
    QList<ThreadSummary> summaries = summaries_;
    const auto it = std::find_if(summaries.begin(), summaries.end(),
                                 [&](const ThreadSummary& summary) { return summary.id == threadID; });
    if (it == summaries.end())
        return;
    ThreadSummary summary = *it;
    summaries.erase(it);
    if (title)
        summary.title = *title;
    summary.updatedAt = updatedAt;
    summaries.prepend(summary);
    setSummaries(std::move(summaries));
    saveIndex();
}

void ThreadStore::appendMessage(const ChatMessage& message, const QUuid& threadID) {
    // The line goes after the file's latest state, never before a rewrite
    // still to come, and after whatever another program wrote to the file;
    // the messages shown take that in too.
    rewritePacer_.flush();
    takeInOutsideChanges(threadID);
    const QString path = threadFileURL(threadID);
    QByteArray line;
    // A line left partial by an interrupted append must not swallow this one.
    if (endsInPartialLine(path))
        line += '\n';
    const QByteArray encoded = encodeMessageLine(message);
    line += encoded;
    line += '\n';
    appendToFile(path, line, FileAccess::Private);

    std::optional<QString> title;
    const auto summary = std::find_if(summaries_.cbegin(), summaries_.cend(),
                                      [&](const ThreadSummary& s) { return s.id == threadID; });
    if (summary != summaries_.cend() && message.role == ChatRole::User && summary->title == u"New chat")
        title = threadTitle(message.text());
    moveSummaryToFront(threadID, message.createdAt, title);

    if (selection_ == threadID) {
        noteAppended(path, line.size(), message);
        lineCache_.remember(message, encoded);
        QList<ChatMessage> messages = messages_;
        messages.append(message);
        setMessages(std::move(messages));
    }
}

void ThreadStore::rewriteThreadFile(const QUuid& threadID) {
    if (selection_ != threadID)
        return;
    // Reads the thread first when that is still to be done: a file rewritten
    // from a thread still being read would lose its messages.
    takeInOutsideChanges(threadID);
    const QString path = threadFileURL(threadID);
    QElapsedTimer took;
    took.start();
    if (writeFileAtomically(path, lineCache_.encode(messages_, keptLines_), FileAccess::Private)) {
        savedStamp_ = fileStamp(path);
        savedMessages_ = messages_;
    }
    rewritePacer_.wrote(threadID, std::chrono::nanoseconds(took.nsecsElapsed()));
}

void ThreadStore::takeInOutsideChanges(const QUuid& threadID) {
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
    writeFileAtomically(threadFileURL(id), QByteArray(), FileAccess::Private);
    select(id);
}

}  // namespace orvel
