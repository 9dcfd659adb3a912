// The thread store's file operations: the index, appending and rewriting thread
// files, reading them back, pruning and creating threads.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QFile>

#include <algorithm>

namespace orvel {

namespace {

QString unreadableIndexCopyURL() { return threadsIndexURL() + QStringLiteral(".unreadable"); }

// True when the file is not empty and its last byte is not a line feed: an
// append was cut short and left a partial line.
bool endsInPartialLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    char last = '\n';
    return file.seek(file.size() - 1) && file.getChar(&last) && last != '\n';
}

}  // namespace

void ThreadStore::readIndex() {
    QFile file(threadsIndexURL());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const DecodedThreadIndex decoded = decodeThreadIndex(bytes);
    // The next save replaces the file with what could be read; keep the original
    // so threads whose entries were damaged can still be found.
    if (!decoded.complete && !bytes.isEmpty())
        writeFileAtomically(unreadableIndexCopyURL(), bytes);
    setSummaries(decoded.summaries);
    sortSummariesNewestFirst();
}

void ThreadStore::saveIndex() { writeFileAtomically(threadsIndexURL(), encodeThreadIndex(summaries_)); }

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
    const QString path = threadFileURL(threadID);
    QByteArray line;
    // A line left partial by an interrupted append must not swallow this one.
    if (endsInPartialLine(path))
        line += '\n';
    line += encodeMessageLine(message);
    line += '\n';
    appendToFile(path, line);

    std::optional<QString> title;
    const auto summary = std::find_if(summaries_.cbegin(), summaries_.cend(),
                                      [&](const ThreadSummary& s) { return s.id == threadID; });
    if (summary != summaries_.cend() && message.role == ChatRole::User && summary->title == u"New chat")
        title = threadTitle(message.text());
    moveSummaryToFront(threadID, message.createdAt, title);

    if (selection_ == threadID) {
        QList<ChatMessage> messages = messages_;
        messages.append(message);
        setMessages(std::move(messages));
    }
}

void ThreadStore::rewriteThreadFile(const QUuid& threadID) {
    if (selection_ != threadID)
        return;
    QByteArray bytes;
    for (const ChatMessage& message : messages_) {
        bytes += encodeMessageLine(message);
        bytes += '\n';
    }
    writeFileAtomically(threadFileURL(threadID), bytes);
}

QList<ChatMessage> ThreadStore::readThreadMessages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<ChatMessage> messages;
    // Each line is checked on its own (UTF-8 included): a damaged line, such as
    // one cut short inside a character by an interrupted append, costs only itself.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (end > start) {
            if (auto message = decodeMessageLine(bytes.sliced(start, end - start)))
                messages.append(std::move(*message));
        }
        start = end + 1;
    }
    return messages;
}

void ThreadStore::pruneEmptyThreads() {
    QList<ThreadSummary> kept;
    for (const ThreadSummary& summary : summaries_) {
        if (!readThreadMessages(threadFileURL(summary.id)).isEmpty())
            kept.append(summary);
        else
            QFile::remove(threadFileURL(summary.id));
    }
    if (kept.size() == summaries_.size())
        return;
    setSummaries(std::move(kept));
    saveIndex();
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
    writeFileAtomically(threadFileURL(id), QByteArray());
    select(id);
}

}  // namespace orvel
