/*
 * Runs queued closures on a fixed set of threads that share one mutex-guarded queue; a stop flag
 * wakes the idle ones, and each thread exits once the queue is drained.
 */
#include "RazadUved/IO/BackgroundExecutor.h"
#include "RazadUved/IO/Processors.h"

#include <algorithm>

namespace razad {

BackgroundExecutor& BackgroundExecutor::shared() {
    static BackgroundExecutor pool(std::max(2u, availableProcessors()));
    return pool;
}

BackgroundExecutor::BackgroundExecutor(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

BackgroundExecutor::~BackgroundExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void BackgroundExecutor::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void BackgroundExecutor::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to do
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock is released before the work runs, so other threads can submit or take work
        // meanwhile. An exception escaping here would end the process.
        work();
    }
}

}  // namespace razad
