#include "ScrivletLatex/MathWorker.h"

#include "ScrivletCore/Services/ScriptEngines.h"

#include <atomic>
#include <future>

namespace scrivlet {

namespace {

// Formulas remembered as too slow; past this many the memory starts afresh.
constexpr qsizetype maxRememberedOverDeadline = 4096;
// How long a formula takes before its garbage is collected at once.
constexpr std::chrono::milliseconds slowFormula{250};

}  // namespace

std::shared_ptr<MathWorker> MathWorker::shared(const QString& scriptPath) {
    static std::mutex lock;
    static QHash<QString, std::weak_ptr<MathWorker>> workers;
    std::lock_guard guard(lock);
    return sharedPerScript(workers, scriptPath);
}

MathWorker::MathWorker(QString scriptPath)
    : scriptPath_(std::move(scriptPath)), watchdog_(lock_, [this] {
          if (typesetter_)
              typesetter_->interrupt();
          if (interruptedHook_)
              interruptedHook_();
      }) {
    thread_ = std::thread([this] { run(); });
}

MathWorker::~MathWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        if (typesetter_)
            typesetter_->interrupt();
    }
    jobsChanged_.notify_all();
    thread_.join();
    watchdog_.stop();
}

bool MathWorker::submit(const QString& key, const QString& tex, std::chrono::milliseconds deadline, Done done) {
    return enqueue({key, tex, deadline, std::move(done)}, false);
}

bool MathWorker::enqueue(Job job, bool first) {
    {
        std::lock_guard guard(lock_);
        if (keys_.contains(job.key))
            return false;
        keys_.insert(job.key);
        if (first)
            jobs_.push_front(std::move(job));
        else
            jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_all();
    return true;
}

MathWorker::Result MathWorker::typesetAndWait(const QString& tex, std::chrono::milliseconds deadline) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    // A key of its own: a caller that waits never shares another's job.
    static std::atomic<quint64> waits{0};
    const QString key = QStringLiteral("\u0001wait %1").arg(++waits);
    // Ahead of the formulas queued without waiting: someone is waiting for this one.
    enqueue({key, tex, deadline, [promise](const Result& r) { promise->set_value(r); }}, true);
    return result.get();
}

bool MathWorker::wentOverDeadline(const QString& tex) const {
    std::lock_guard guard(lock_);
    return overDeadline_.contains(tex);
}

void MathWorker::setTestHooks(std::function<void()> armed, std::function<void()> interrupted) {
    std::lock_guard guard(lock_);
    armedHook_ = std::move(armed);
    interruptedHook_ = std::move(interrupted);
}

void MathWorker::run() {
    MathTypesetter typesetter(scriptPath_);
    std::unique_lock guard(lock_);
    typesetter_ = &typesetter;
    for (;;) {
        jobsChanged_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        // Loading MathJax (at first, and after an interrupted engine was dropped) is
        // not the formula's time.
        typesetter.isLoaded();
        guard.lock();
        if (stopping_)
            break;
        // A stop the watchdog sent as the last formula ended must not stop this
        // one; cleared here, under the lock and before the deadline is armed, so
        // that this formula's own stop is kept however early it lands.
        typesetter.clearInterrupt();
        watchdog_.arm(job.deadline);
        const std::function<void()> armed = armedHook_;
        guard.unlock();
        watchdog_.notify();
        if (armed)
            armed();

        Result result;
        const auto started = std::chrono::steady_clock::now();
        result.math = typesetter.typeset(job.tex);
        // A formula that took long built much: hand that memory back now rather
        // than whenever the engine next collects.
        if (std::chrono::steady_clock::now() - started > slowFormula)
            typesetter.collectGarbage();

        guard.lock();
        watchdog_.disarm();
        result.overDeadline = typesetter.lastCallInterrupted() && !stopping_;
        if (result.overDeadline) {
            if (overDeadline_.size() >= maxRememberedOverDeadline)
                overDeadline_.clear();
            overDeadline_.insert(job.tex);
        }
        guard.unlock();
        watchdog_.notify();
        if (job.done)
            job.done(result);
        guard.lock();
        // Only now: until its picture is kept, asking again must not queue it twice.
        keys_.remove(job.key);
    }
    typesetter_ = nullptr;
}

}  // namespace scrivlet
