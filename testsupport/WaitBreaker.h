#pragma once

// Watching what a test's reader might wait on for good (a FIFO without a
// writer, a terminal nobody types into): the test learns that it waited, and
// goes on either way.

#include <QDir>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

namespace orvel::test {

// Watches, beside the test, a file a document names that a reader would wait
// on. `probe` (every few milliseconds) ends such a wait when it finds one and
// says so; past `bound` `release` ends any wait there is. Either way the test
// goes on and learns that the application had waited.
class WaitBreaker {
public:
    WaitBreaker(std::function<bool()> probe, std::function<void()> release, std::chrono::seconds bound)
        : thread_([this, probe = std::move(probe), release = std::move(release), bound] {
              const auto end = std::chrono::steady_clock::now() + bound;
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (probe()) {
                      waited_ = true;
                  } else if (std::chrono::steady_clock::now() >= end) {
                      release();
                      waited_ = true;
                      return;
                  }
                  changed_.wait_for(lock, std::chrono::milliseconds(5));
              }
          }) {}
    ~WaitBreaker() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool waited() const { return waited_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> waited_ = false;
    std::thread thread_;
};

// A FIFO whose reader waits for a writer: opened for writing, without waiting,
// only while someone opened it for reading, which the write end then lets go.
inline bool openedForReading(const QString& fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Whether this process holds `path` open (the test is the application).
inline bool heldOpen(const QString& path) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    }
    return false;
}

// A terminal whose other end the test holds: reading its device() waits until
// someone types, and ends when the test hangs up.
class HeldTerminal {
public:
    HeldTerminal() {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            device_ = QString::fromLocal8Bit(::ptsname(master));
            master_ = master;
        } else if (master >= 0) {
            ::close(master);
        }
    }
    ~HeldTerminal() { hangUp(); }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;

    bool isOpen() const { return master_ >= 0; }
    QString device() const { return device_; }
    void hangUp() {
        if (const int master = master_.exchange(-1); master >= 0)
            ::close(master);
    }
    // Hangs up once this process holds the device open (a probe of WaitBreaker).
    bool hangUpWhenHeld() {
        if (!isOpen() || !heldOpen(device_))
            return false;
        hangUp();
        return true;
    }

private:
    std::atomic<int> master_ = -1;
    QString device_;
};

}  // namespace orvel::test
