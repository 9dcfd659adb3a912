/*
 * Runs file writes one at a time on a worker thread. write queues a request, run takes it out,
 * perform fills in its result, and done_ holds it until takeFinished collects it. mutex_ guards
 * the queue, the results and both flags, and is released during disk work and the callback. Beside
 * it, a count per path shared by the whole process lets waitForWritesOf block without knowing
 * which writer has the write.
 */
#include "OrvelBramil/Conversation/ThreadFileWriter.h"

#include "OrvelBramil/Foundation/AtomicFile.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>

namespace orvel {

namespace {

// The files some writer of the process has a write of still to run, counted.
struct PendingPaths {
    std::mutex mutex;
    std::condition_variable changed;
    QHash<QString, int> counts;

    void add(const QString& path, int count) {
        std::lock_guard lock(mutex);
        counts[path] += count;
    }
    void remove(const QString& path, int count) {
        {
            std::lock_guard lock(mutex);
            auto it = counts.find(path);
            if (it == counts.end())
                return;
            it.value() -= count;
            // Waiters test whether the path is present, not its number, so a count of zero has to
            // be erased.
            if (it.value() <= 0)
                counts.erase(it);
        }
        changed.notify_all();
    }
};

PendingPaths& pendingPaths() {
    static PendingPaths paths;
    return paths;
}

}  // namespace

// thread_ is the last member declared, so the mutex, queue and flags that run uses exist before it
// starts.
ThreadFileWriter::ThreadFileWriter(std::function<void()> finished)
    : finished_(std::move(finished)), thread_([this] { run(); }) {}

ThreadFileWriter::~ThreadFileWriter() {
    {
        // Set under the mutex so that the worker cannot check its condition, miss the notification
        // and sleep on.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ThreadFileWriter::write(ThreadFileWrite write) {
    {
        std::lock_guard lock(mutex_);
        // A write already running has left queue_, so it is not dropped and the rewrite follows
        // it. Dropped writes never reach done_. With two growth lines waiting, the path's count
        // goes from 2 to 0, then to 1 for the rewrite.
        if (write.kind == ThreadFileWrite::Kind::rewrite) {
            const auto superseded = std::remove_if(queue_.begin(), queue_.end(), [&](const ThreadFileWrite& queued) {
                return queued.path == write.path;
            });
            const int dropped = int(std::distance(superseded, queue_.end()));
            queue_.erase(superseded, queue_.end());
            if (dropped > 0)
                pendingPaths().remove(write.path, dropped);
        }
        // Counted while mutex_ still keeps the worker from the request; were it run first, its
        // remove would find nothing and the count would stay at 1 for good.
        pendingPaths().add(write.path, 1);
        queue_.push_back(std::move(write));
    }
    changed_.notify_all();
}

void ThreadFileWriter::wait() {
    std::unique_lock lock(mutex_);
    // running_ covers the write that has left the queue but is not done. It is still true during
    // the finished callback, so waiting there would never return.
    changed_.wait(lock, [this] { return queue_.empty() && !running_; });
}

bool ThreadFileWriter::isBusy() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || running_;
}

QList<ThreadFileWrite> ThreadFileWriter::takeFinished() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void ThreadFileWriter::waitForWritesOf(const QString& path) {
    PendingPaths& paths = pendingPaths();
    std::unique_lock lock(paths.mutex);
    paths.changed.wait(lock, [&] { return !paths.counts.contains(path); });
}

void ThreadFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Every write asked for runs before the writer goes.
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Being awake with an empty queue means stopping_ is set.
        if (queue_.empty())
            return;
        ThreadFileWrite write = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        perform(write);
        // Copied because the request is moved into done_ before its count is lowered.
        const QString path = write.path;
        lock.lock();
        done_.append(std::move(write));
        // Released so that the callback may itself call takeFinished or write, which lock mutex_.
        lock.unlock();
        // Before the write counts as run: whoever waits for it may then go.
        if (finished_)
            finished_();
        pendingPaths().remove(path, 1);
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

void ThreadFileWriter::perform(ThreadFileWrite& write) {
    QElapsedTimer took;
    took.start();
    if (write.kind == ThreadFileWrite::Kind::rewrite) {
        const QByteArray bytes = write.lines.encode(write.messages, write.keptLines);
        write.bytes = bytes.size();
        write.written = writeFileAtomically(write.path, bytes, FileAccess::Private, &write.error);
    } else if (const auto failed = failed_.constFind(write.path); failed != failed_.constEnd()) {
        // written stays false, so the same error is stored again below.
        write.error = failed.value();
    } else {
        const QByteArray line = encodeGrowthLine(write.growth) + '\n';
        write.bytes = line.size();
        write.written = appendToFile(write.path, line, FileAccess::Private, &write.error);
    }
    if (write.written) {
        write.stamp = fileStamp(write.path);
        failed_.remove(write.path);
    } else {
        // A failed rewrite is noted too, so growth lines after it fail until a rewrite succeeds.
        failed_.insert(write.path, write.error);
    }
    write.took = std::chrono::nanoseconds(took.nsecsElapsed());
}

}  // namespace orvel
