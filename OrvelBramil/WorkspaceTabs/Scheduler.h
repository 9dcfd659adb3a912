#pragma once

#include <functional>
#include <memory>

namespace orvel {

// A delayed call that can be called off. Cancelling after it ran, or twice,
// does nothing.
class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
    virtual void cancel() = 0;
};

// Runs a function once on the main thread after a delay. The buffers and the
// shell runtime take their delays (draft writes, wait timeouts) from here so
// tests can fire them by hand instead of waiting for the clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // `work` runs on the main thread after `milliseconds`, unless cancelled
    // through the returned handle first.
    virtual std::shared_ptr<ScheduledTask> schedule(int milliseconds, std::function<void()> work) = 0;
};

// The real one: a single-shot QTimer per call. Main thread only.
Scheduler& defaultScheduler();

}  // namespace orvel
