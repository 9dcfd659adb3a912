/*
 * Runs one thread that sleeps until a job is armed, then until its deadline passes or the job
 * changes. The caller's lock guards the deadline, the job counter and the stop flag. Each wait
 * releases that lock, so the worker can arm and disarm meanwhile.
 */
#include "ScrivletCore/Services/DeadlineWatchdog.h"

#include <pthread.h>

namespace scrivlet {

DeadlineWatchdog::DeadlineWatchdog(std::mutex& lock, std::function<void()> overdue)
    : lock_(lock), overdue_(std::move(overdue)) {
    thread_ = std::thread([this] { watch(); });
}

DeadlineWatchdog::~DeadlineWatchdog() { stop(); }

void DeadlineWatchdog::arm(std::chrono::milliseconds deadline) {
    ++jobs_;
    armedUntil_ = std::chrono::steady_clock::now() + deadline;
}

void DeadlineWatchdog::disarm() { armedUntil_.reset(); }

void DeadlineWatchdog::notify() { changed_.notify_all(); }

void DeadlineWatchdog::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void DeadlineWatchdog::watch() {
    // Named for profilers and debuggers.
    pthread_setname_np(pthread_self(), "script deadline");
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (!armedUntil_) {
            changed_.wait(guard);
            continue;
        }
        const auto until = *armedUntil_;
        const std::uint64_t job = jobs_;
        // The job number catches a disarm and a new arm that both happened before this thread
        // woke: armedUntil_ is set again, but for another job.
        const auto moved = [&] { return stopping_ || !armedUntil_ || jobs_ != job; };
        if (changed_.wait_until(guard, until, moved))
            continue;
        // Reached only at the deadline with the same job still armed.
        overdue_();
        // Once for this job: the next arming starts the watch again.
        changed_.wait(guard, moved);
    }
}

}  // namespace scrivlet
