/*
 * Runs queued colouring jobs on one thread, which alone creates and destroys the engine. The mutex
 * guards the queue, the flags and the borrowed pointer engine_, through which the watchdog and the
 * destructor interrupt a job in progress. run() takes a job and arms the watchdog under the lock,
 * colours and calls back without it, then relocks to disarm and to see whether the engine
 * survived.
 */
#include "ScrivletCodeBlocks/HighlightWorker.h"

#include "ScrivletCodeBlocks/HighlightEngine.h"
#include "ScrivletCodeBlocks/HighlightMarkup.h"
#include "ScrivletCore/Services/ScriptEngines.h"

#include <QHash>

#include <algorithm>

#include <pthread.h>

namespace scrivlet {

std::shared_ptr<HighlightWorker> HighlightWorker::shared(const QString& scriptPath) {
    static std::mutex lock;
    // Weak pointers, so that this table keeps no worker alive.
    static QHash<QString, std::weak_ptr<HighlightWorker>> workers;
    std::lock_guard guard(lock);
    return sharedPerScript(workers, scriptPath);
}

HighlightWorker::HighlightWorker(QString scriptPath)
    : scriptPath_(std::move(scriptPath)), watchdog_(lock_, [this] {
          if (engine_)
              engine_->interrupt();
      }) {
    thread_ = std::thread([this] { run(); });
}

HighlightWorker::~HighlightWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        jobs_.clear();
        if (engine_)
            engine_->interrupt();
    }
    jobsChanged_.notify_all();
    // Joined before the watchdog stops, since run() arms, disarms and notifies it until it
    // returns.
    thread_.join();
    watchdog_.stop();
}

void HighlightWorker::submit(Job job) {
    {
        std::lock_guard guard(lock_);
        // An earlier text of the same block, not started: its colours would be
        // out of date when they arrived.
        std::erase_if(jobs_, [&job](const Job& queued) {
            if (queued.owner != job.owner || queued.language != job.language)
                return false;
            // With replaces 7, the queued job whose answer is 7 goes; with 0 none does; without a
            // value the texts decide.
            return job.replaces ? *job.replaces != 0 && queued.answer == *job.replaces : isEditOf(queued.code, job.code);
        });
        jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_all();
}

void HighlightWorker::prepare() {
    {
        std::lock_guard guard(lock_);
        loadWanted_ = true;
    }
    jobsChanged_.notify_all();
}

void HighlightWorker::cancel(const void* owner) {
    std::lock_guard guard(lock_);
    std::erase_if(jobs_, [owner](const Job& queued) { return queued.owner == owner; });
}

void HighlightWorker::run() {
    // Named for profilers and debuggers.
    pthread_setname_np(pthread_self(), "code colours");
    std::unique_ptr<HighlightEngine> engine;
    std::unique_lock guard(lock_);
    for (;;) {
        // loadWanted_ stays set, so once prepare() was called an engine dropped after a deadline
        // is loaded again without waiting for a job.
        jobsChanged_.wait(guard, [&] { return stopping_ || !jobs_.empty() || (loadWanted_ && !engine); });
        if (stopping_)
            break;
        if (!engine) {
            // Loading is not interrupted: a bridge that goes meanwhile waits for it.
            guard.unlock();
            auto loaded = std::make_unique<HighlightEngine>(scriptPath_);
            guard.lock();
            engine = std::move(loaded);
            engine_ = engine.get();
            // Back to the wait: while the lock was free the worker may have been stopped or the
            // queue emptied.
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        watchdog_.arm(job.deadline);
        guard.unlock();
        watchdog_.notify();
        if (job.started)
            job.started();
        Result result;
        const auto colour = [&](const QString& piece) -> std::optional<Colouring> {
            ++result.engineCalls;
            result.engineCodeUnits += piece.size();
            const std::optional<HighlightResult> html = engine->highlight(piece, job.language);
            return html ? colouringOf(html->html, piece, job.theme) : std::nullopt;
        };
        result.colouring = recolourAround(job.previous, job.code, colour);
        if (!result.colouring)
            result.colouring = colour(job.code);

        guard.lock();
        watchdog_.disarm();
        // Stopped mid-way, the engine gave nothing true; and no one waits.
        if (stopping_)
            break;
        // Also when the stop came as the job ended: the next job needs an engine
        // that runs.
        if (engine->isInterrupted()) {
            // Cleared under the lock before the engine is destroyed, so that no other thread
            // interrupts a dead one.
            engine_ = nullptr;
            guard.unlock();
            engine.reset();
            result.colouring.reset();
            result.overDeadline = true;
        } else {
            guard.unlock();
        }
        watchdog_.notify();
        // Called unlocked, so that it may submit or cancel jobs: lock_ is not recursive.
        if (job.done)
            job.done(std::move(result));
        guard.lock();
    }
    // Both ways out of the loop hold the lock here.
    engine_ = nullptr;
    guard.unlock();
    engine.reset();
}

}  // namespace scrivlet
