// The example threads written once into a fresh application folder.
#include "OrvelBramil/Conversation/ThreadStore.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace orvel {

namespace {

// Calendar days back from `now` in local time; a fixed number of seconds when
// the calendar cannot form the date.
QDateTime daysBack(const QDateTime& now, int days) {
    const QDateTime moved = now.addDays(-days);
    return moved.isValid() ? moved : now.addSecs(-86400LL * days);
}

// The base's calendar date at hour:minute:00 local time, or the base itself when
// that date and time cannot be formed.
QDateTime at(const QDateTime& base, int hour, int minute) {
    const QDateTime when(base.date(), QTime(hour, minute), Qt::LocalTime);
    return when.isValid() ? when : base;
}


struct ExampleLine {
    ChatRole role;
    QDateTime createdAt;
    QString text;
};

struct ExampleThread {
    QString title;
    QList<ExampleLine> lines;  // the last one's time is the thread's last update
};

// Examples are never dated after the moment they are written (before noon,
// today at 11:42 would sit above every conversation of the person's own):
// each time later than `now` moves back to `now`, and the ones before it
// move back too where needed, one second apart, so that every example time
// keeps its place among the others (in each thread and across the threads).
void clampToNow(QList<ExampleThread>& threads, const QDateTime& now) {
    QMap<QDateTime, QDateTime> moved;
    for (const ExampleThread& thread : std::as_const(threads)) {
        for (const ExampleLine& line : thread.lines)
            moved.insert(line.createdAt, line.createdAt);
    }
    QDateTime ceiling = now;
    for (auto it = moved.end(); it != moved.begin();) {
        --it;
        it.value() = std::min(it.key(), ceiling);
        ceiling = it.value().addSecs(-1);
    }
    for (ExampleThread& thread : threads) {
        for (ExampleLine& line : thread.lines)
            line.createdAt = moved.value(line.createdAt);
    }
}

}  // namespace

void ThreadStore::seedExamples() {
    const QString marker = examplesSeededMarkerURL();
    // A file or a folder of that name counts.
    if (QFileInfo::exists(marker) || QFileInfo(marker).isSymLink())
        return;

    const QDateTime today = currentDateTime().toLocalTime();
    const QDateTime yesterday = daysBack(today, 1);
    const QDateTime twoDaysAgo = daysBack(today, 2);
    constexpr auto user = ChatRole::User;
    constexpr auto assistant = ChatRole::Assistant;

    const QString markdownSample = QStringLiteral(
        "Sure \u2014 here\u2019s a compact sample:\n"
        "\n"
        "**Bold** and *italic* for emphasis, plus `inline code` for symbols.\n"
        "\n"
        "- Bubble layout for your messages\n"
        "- Open markdown for assistant replies\n"
        "- Day separators when history spans calendars\n"
        "\n"
        "Use Ctrl+C on the copy control under a settled reply to grab the raw text.");
    QList<ExampleThread> threads;
    threads.append({QStringLiteral("Markdown showcase"),
                    {ExampleLine{user, at(today, 11, 40), QStringLiteral("Show me a short answer that uses markdown.")},
                     ExampleLine{assistant, at(today, 11, 42), markdownSample}}});
    threads.append(
        {QStringLiteral("Multi-day notes"),
         {ExampleLine{user, at(twoDaysAgo, 16, 20), QStringLiteral("What should we tackle first this week?")},
          ExampleLine{assistant, at(twoDaysAgo, 16, 21),
                         QStringLiteral("Start with the chrome polish, then the composer, then thread components \u2014 "
                                        "in that order so each layer has a stable surface.")},
          ExampleLine{user, at(yesterday, 14, 5), QStringLiteral("Composer landed. What\u2019s next?")},
          ExampleLine{assistant, at(yesterday, 14, 6),
                         QStringLiteral("Port the Nimbo **core** thread pieces: user bubble, markdown body, day rules, "
                                        "thinking, and a quiet error banner.")},
          ExampleLine{user, at(today, 9, 14),
                         QStringLiteral("Looks good \u2014 seed a few example threads so we can review.")},
          ExampleLine{assistant, at(today, 9, 15),
                         QStringLiteral("Done. This thread spans three days so you can scroll and confirm the "
                                        "**Today / Yesterday / date** separators.")}}});
    threads.append({QStringLiteral("Quick check-in"),
                    {ExampleLine{user, at(today, 10, 7), QStringLiteral("Keep replies short.")},
                     ExampleLine{assistant, at(today, 10, 8), QStringLiteral("Got it \u2014 concise by default.")}}});
    // Stored times have whole seconds.
    const QDateTime now = today.addMSecs(-today.time().msec());
    clampToNow(threads, now);
    for (const ExampleThread& thread : std::as_const(threads)) {
        QList<ChatMessage> messages;
        for (const ExampleLine& line : thread.lines) {
            ChatParts parts;
            parts.emplaceBack(ChatTextPart{QStringLiteral("text"), line.text, ChatTextState::Done});
            messages.append(ChatMessage::make(line.role, std::move(parts)));
            messages.last().createdAt = line.createdAt;
        }
        addExampleThread(thread.title, thread.lines.constLast().createdAt, messages);
    }

    writeFileAtomically(marker, QByteArray());
    sortSummariesNewestFirst();
    saveIndex();
}

QUuid ThreadStore::addExampleThread(const QString& title, const QDateTime& updatedAt,
                                    const QList<ChatMessage>& messages) {
    const QUuid id = makeUuid();
    QList<ThreadSummary> summaries = summaries_;
    summaries.prepend(ThreadSummary{id, title, updatedAt});
    setSummaries(std::move(summaries));
    QByteArray bytes;
    for (const ChatMessage& message : messages) {
        bytes += encodeMessageLine(message);
        bytes += '\n';
    }
    // One whole-file write: a thread file is never seen half written.
    writeFileAtomically(threadFileURL(id), bytes, FileAccess::Private);
    return id;
}

}  // namespace orvel
