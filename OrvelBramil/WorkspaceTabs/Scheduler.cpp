/*
 * Implements delayed calls with one single-shot QTimer per task, which needs a running event loop
 * in the thread that schedules.
 */
#include "OrvelBramil/WorkspaceTabs/Scheduler.h"

#include <QTimer>

namespace orvel {
namespace {

class TimerTask final : public ScheduledTask {
public:
    TimerTask(int milliseconds, std::function<void()> work) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [work = std::move(work)] { work(); });
        timer_.start(milliseconds);
    }
    void cancel() override { timer_.stop(); }

private:
    // Owned by the task, so dropping the last handle before the delay ends also calls the work
    // off.
    QTimer timer_;
};

class TimerScheduler final : public Scheduler {
public:
    std::shared_ptr<ScheduledTask> schedule(int milliseconds, std::function<void()> work) override {
        return std::make_shared<TimerTask>(milliseconds, std::move(work));
    }
};

}  // namespace

Scheduler& defaultScheduler() {
    static TimerScheduler scheduler;
    return scheduler;
}

}  // namespace orvel
