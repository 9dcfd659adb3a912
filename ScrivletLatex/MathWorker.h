#pragma once

// A MathTypesetter on a thread of its own, so that typesetting never holds the
// thread that asks for it. Formulas are typeset one at a time, in the order they
// were given, each under a deadline: a watchdog thread interrupts the engine when
// the deadline passes, and the interrupted engine is dropped with the memory it
// took (MathTypesetter::interrupt). A formula that ran past its deadline is
// remembered and not tried again.
//
// Safe to call from any thread. Shared by every bridge of one script path.

#include "ScrivletCore/Services/DeadlineWatchdog.h"
#include "ScrivletLatex/MathTypesetter.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace scrivlet {

class MathWorker {
public:
    struct Result {
        std::optional<TypesetMath> math;  // nothing: the formula does not read, or ran past its deadline
        bool overDeadline = false;
    };
    // Runs on the worker's thread once the formula is typeset.
    using Done = std::function<void(const Result&)>;

    // The worker for `scriptPath`, made if no one holds one.
    static std::shared_ptr<MathWorker> shared(const QString& scriptPath = MathTypesetter::defaultScript());

    explicit MathWorker(QString scriptPath);
    // Interrupts the formula being typeset; formulas still queued are dropped unrun.
    ~MathWorker();
    MathWorker(const MathWorker&) = delete;
    MathWorker& operator=(const MathWorker&) = delete;

    // Queues `tex`; `done` runs on the worker's thread. A job whose `key` is still
    // queued or running is not queued again (false).
    bool submit(const QString& key, const QString& tex, std::chrono::milliseconds deadline, Done done);
    // Typesets `tex` on the worker's thread, ahead of the formulas queued, and waits
    // for it: at most the deadline, and the rest of the formula running now.
    Result typesetAndWait(const QString& tex, std::chrono::milliseconds deadline);
    // Whether `tex` ran past its deadline before.
    bool wentOverDeadline(const QString& tex) const;

    // For tests, to hold the worker between arming a deadline and starting the
    // formula: `armed` runs on the worker's thread once the deadline is armed,
    // `interrupted` on the watchdog's, under the worker's lock, once it has
    // interrupted the formula. Set before submitting the jobs they are for.
    void setTestHooks(std::function<void()> armed, std::function<void()> interrupted);

private:
    struct Job {
        QString key;
        QString tex;
        std::chrono::milliseconds deadline;
        Done done;
    };
    bool enqueue(Job job, bool first);
    void run();

    const QString scriptPath_;
    mutable std::mutex lock_;
    std::condition_variable jobsChanged_;
    std::deque<Job> jobs_;
    QSet<QString> keys_;  // of the jobs queued and the one running
    QSet<QString> overDeadline_;
    bool stopping_ = false;
    MathTypesetter* typesetter_ = nullptr;  // the worker thread's, while it runs
    std::function<void()> armedHook_;
    std::function<void()> interruptedHook_;
    DeadlineWatchdog watchdog_;
    std::thread thread_;
};

}  // namespace scrivlet
