#pragma once

// Many stored threads for the navigator's tests and benchmark: an index and one
// file per thread, each holding one user message, written under the current
// XDG data home so that a new ThreadStore lists exactly these.

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/ThreadSummary.h"
#include "OrvelBramil/Foundation/AppFolder.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QUuid>

namespace orvel::test {

// Thread n's id: 00000000-0000-4000-8000-00000000000n (n from 1).
inline QUuid manyThreadsID(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Writes `count` threads titled "Thread 1: ..." (newest, a minute before
// `newest`) to "Thread <count>: ..." (oldest, a minute apart), marks the example
// threads as seeded, and returns the summaries newest first.
inline QList<ThreadSummary> writeManyThreads(int count, const QDateTime& newest) {
    ensureAppSupportDirectories();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    };
    write(examplesSeededMarkerURL(), QByteArray());
    QList<ThreadSummary> summaries;
    summaries.reserve(count);
    for (int n = 1; n <= count; ++n) {
        const QDateTime at = newest.addSecs(-60 * qint64(n));
        const QString text = QStringLiteral("Thread %1: the quarterly budget and the hiring plan").arg(n);
        summaries.append(ThreadSummary{manyThreadsID(n), text, at});
        const ChatMessage message{manyThreadsID(count + n), ChatRole::User,
                                  {ChatTextPart{QStringLiteral("text"), text, ChatTextState::Done}}, at};
        write(threadFileURL(manyThreadsID(n)), encodeMessageLine(message) + '\n');
    }
    write(threadsIndexURL(), encodeThreadIndex(summaries));
    return summaries;
}

}  // namespace orvel::test
