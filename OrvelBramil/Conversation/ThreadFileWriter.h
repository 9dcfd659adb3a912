#pragma once

#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/ThreadFile.h"
#include "OrvelBramil/Foundation/RegularFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orvel {

// One write of a thread file, asked for on the main thread and done on the
// writer's: the whole file from the messages as they stood when it was asked
// (messages are values, so the snapshot is a cheap copy), or what a reply
// added appended as a growth line. What the writer fills in is read back on
// the main thread, with the request, once it has run.
struct ThreadFileWrite {
    enum class Kind { rewrite, growth };
    Kind kind = Kind::rewrite;
    QUuid threadID;
    QString path;
    // A rewrite: the thread's messages and the lines it keeps, with the lines
    // encoded before (only what changed is encoded again), and the id of the
    // reply that was streaming, if one was.
    QList<ChatMessage> messages;
    QList<KeptThreadLine> keptLines;
    ThreadLineCache lines;
    std::optional<QUuid> liveID;
    // A growth line: the reply as it stands and what it added.
    ChatMessage reply;
    ChatMessageGrowth growth;

    bool written = false;
    int error = 0;
    qsizetype bytes = 0;  // the line appended, or the whole file
    std::optional<FileStamp> stamp;  // the file's, right after the write
    std::chrono::nanoseconds took{0};
};

// Writes thread files on a thread of its own, in the order asked, so that
// encoding and writing a reply of megabytes never holds the window. A rewrite
// makes every write of the same file that has not started yet needless: they
// are dropped, and the newest whole file is what goes to disk. After a write
// of a file failed, growth lines for it are not appended (they would follow a
// line the file lacks) but fail with the same error, until a rewrite puts the
// whole thread back. `finished` is called on the writer's thread after each
// write; the results are taken on the asking thread with takeFinished().
// Reading a thread file in this process (readThreadFile) waits for the
// writes of that file asked for before, so every reader sees them.
class ThreadFileWriter {
public:
    explicit ThreadFileWriter(std::function<void()> finished);
    // Waits for every write asked for.
    ~ThreadFileWriter();
    ThreadFileWriter(const ThreadFileWriter&) = delete;
    ThreadFileWriter& operator=(const ThreadFileWriter&) = delete;

    void write(ThreadFileWrite write);
    // Returns once every write asked for has run.
    void wait();
    // Whether a write asked for has not run yet.
    bool isBusy() const;
    // The writes that ran since the last call, in the order they ran.
    QList<ThreadFileWrite> takeFinished();

    // Returns once no writer of this process has a write of `path` still to run.
    static void waitForWritesOf(const QString& path);

private:
    void run();
    void perform(ThreadFileWrite& write);

    std::function<void()> finished_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ThreadFileWrite> queue_;
    bool running_ = false;
    bool stopping_ = false;
    QList<ThreadFileWrite> done_;
    // The files whose last write failed, with its errno (writer's thread only).
    QHash<QString, int> failed_;
    std::thread thread_;
};

}  // namespace orvel
