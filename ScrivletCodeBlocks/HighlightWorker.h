#pragma once

// highlight.js on a thread of its own, so that colouring a long block after a
// key never holds the editor's thread: a job colours the code around its edit
// from an earlier colouring of the block (recolourAround), else whole, with the
// worker's own engine, loaded on the first job.
//
// Only the latest text of a block is coloured: a job replaces the queued job of
// the same owner and language whose text it is an edit of (isEditOf, or as the
// job tells). Jobs run
// one at a time, in order, each under a deadline: a watchdog thread interrupts
// highlight.js when it passes (a grammar's expression that backtracks without
// end would hold the worker for good), the job gives nothing, and the engine,
// which an interrupt may leave broken, is dropped and loaded anew for the next.
//
// Safe to call from any thread. Shared by every bridge of one script path; the
// last one to go stops the job running (HighlightEngine::interrupt) and drops
// those queued.

#include "ScrivletCodeBlocks/HighlightTheme.h"
#include "ScrivletCodeBlocks/IncrementalHighlight.h"
#include "ScrivletCore/Services/DeadlineWatchdog.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace scrivlet {

class HighlightEngine;

class HighlightWorker {
public:
    struct Result {
        std::optional<Colouring> colouring;  // nothing: the engine gave nothing, or was stopped
        bool overDeadline = false;
        int engineCalls = 0;
        qint64 engineCodeUnits = 0;  // the code, in UTF-16 code units, given to the engine
    };
    struct Job {
        const void* owner = nullptr;  // whose jobs are coalesced and cancelled together
        QString code;
        QString language;  // a name highlight.js knows, normalised
        Colouring previous;  // an exact colouring of an earlier text of the block
        HighlightTheme theme;
        std::chrono::milliseconds deadline{defaultDeadline};
        // Runs on the worker's thread once `code` is coloured (not for a job dropped
        // unrun, nor for one stopped).
        std::function<void(Result)> done;
        // Runs on the worker's thread as the job starts, the engine loaded.
        std::function<void()> started;
        // The answer its colours are for, and that of the queued job its text is
        // known to be an edit of (0: of none); absent, such a job is found by
        // comparing their texts.
        quint64 answer = 0;
        std::optional<quint64> replaces;
    };

    // Colouring around a key takes milliseconds, a block of 100 KB whole about
    // half a second: a job still running after this never ends.
    static constexpr std::chrono::milliseconds defaultDeadline{10000};

    // The worker for `scriptPath`, made if no one holds one.
    static std::shared_ptr<HighlightWorker> shared(const QString& scriptPath);

    explicit HighlightWorker(QString scriptPath);
    // Stops the job running and drops those queued; returns once the thread ended.
    ~HighlightWorker();
    HighlightWorker(const HighlightWorker&) = delete;
    HighlightWorker& operator=(const HighlightWorker&) = delete;

    void submit(Job job);
    // Loads the engine now, if no job has: loading takes most of a second, which
    // the first job would otherwise wait for.
    void prepare();
    // Drops the queued jobs of `owner` (one running still ends, and calls its `done`).
    void cancel(const void* owner);

private:
    void run();

    const QString scriptPath_;
    std::mutex lock_;
    std::condition_variable jobsChanged_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool loadWanted_ = false;
    HighlightEngine* engine_ = nullptr;  // the thread's, once loaded
    DeadlineWatchdog watchdog_;
    std::thread thread_;
};

}  // namespace scrivlet
