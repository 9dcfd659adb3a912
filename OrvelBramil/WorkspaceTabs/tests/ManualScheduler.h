/*
 * Lets a test decide when delayed work runs, without waiting for real time. schedule() hands out
 * the same object it stores, so a cancel() through the handle is seen by fireAll() and live().
 * Tasks stay in the list after running, in scheduling order; the delay is recorded but does not
 * affect that order.
 */
#pragma once

#include "OrvelBramil/WorkspaceTabs/Scheduler.h"

#include <vector>

namespace orvel::test {

// Records delayed calls instead of running them; a test fires them.
class ManualScheduler final : public Scheduler {
public:
    struct Task final : ScheduledTask {
        int milliseconds = 0;
        std::function<void()> work;
        bool cancelled = false;
        bool ran = false;
        void cancel() override { cancelled = true; }
    };

    std::shared_ptr<ScheduledTask> schedule(int milliseconds, std::function<void()> work) override {
        auto task = std::make_shared<Task>();
        task->milliseconds = milliseconds;
        task->work = std::move(work);
        tasks.push_back(task);
        return task;
    }

    // Runs every task neither cancelled nor run yet; returns how many ran.
    int fireAll() {
        int count = 0;
        // Work may schedule more work, so the size is read again each round and new tasks run in
        // this same call.
        for (size_t i = 0; i < tasks.size(); ++i) {
            auto task = tasks[i];
            if (task->cancelled || task->ran)
                continue;
            // Set before the call, so a nested fireAll() cannot run the task twice.
            task->ran = true;
            task->work();
            ++count;
        }
        return count;
    }

    std::vector<std::shared_ptr<Task>> live() const {
        std::vector<std::shared_ptr<Task>> result;
        for (const auto& task : tasks)
            if (!task->cancelled && !task->ran)
                result.push_back(task);
        return result;
    }

    std::vector<std::shared_ptr<Task>> tasks;
};

}  // namespace orvel::test
