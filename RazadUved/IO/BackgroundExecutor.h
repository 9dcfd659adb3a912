#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace razad {

// A small pool of threads that runs the library's background work (the
// steps of asynchronous row sequences), away from the caller's thread. Work
// runs in submission order as threads come free. Thread-safe.
class BackgroundExecutor {
public:
    // The process-wide pool: as many threads as the process has processors
    // (at least two), started on first use, stopped at exit.
    static BackgroundExecutor& shared();

    explicit BackgroundExecutor(unsigned threads);
    // Finishes the work already submitted, then joins the threads.
    ~BackgroundExecutor();
    BackgroundExecutor(const BackgroundExecutor&) = delete;
    BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;

    // Queues the work. It must not throw; what it hands back (a promise, say)
    // carries its failures.
    void submit(std::function<void()> work);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace razad
