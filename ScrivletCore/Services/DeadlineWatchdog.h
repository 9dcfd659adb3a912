#pragma once

// A thread that stops a script worker's job once it runs past its deadline:
// the workers of the script bridges (code colours, math) run one job at a time
// in an engine that a stop from another thread interrupts.
//
// It shares the worker's lock. The worker arms it as a job starts and disarms
// it as the job ends, both under that lock, and the stop runs under it too,
// so a stop always lands on the job it was armed for, never on the next one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace scrivlet {

class DeadlineWatchdog {
public:
    // `overdue` runs on the watchdog's thread, with `lock` held, once for each
    // job that passes its deadline. `lock` must outlive the watchdog.
    DeadlineWatchdog(std::mutex& lock, std::function<void()> overdue);
    // Ends the thread (stop); call without the lock.
    ~DeadlineWatchdog();
    DeadlineWatchdog(const DeadlineWatchdog&) = delete;
    DeadlineWatchdog& operator=(const DeadlineWatchdog&) = delete;

    // With the lock held: the job starting now ends within `deadline`.
    void arm(std::chrono::milliseconds deadline);
    // With the lock held: the job ended.
    void disarm();
    // Without the lock, after arm or disarm: tells the thread.
    void notify();
    // Without the lock: ends the thread; an armed job is not stopped any more.
    void stop();

private:
    void watch();

    std::mutex& lock_;
    const std::function<void()> overdue_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> armedUntil_;
    std::uint64_t jobs_ = 0;  // tells one job's deadline from the next
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace scrivlet
