#include "SheetXLSX/Reading/RowLanes.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/Processors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace sheetxlsx {

namespace {

// A row longer than this is left to the general reader, which needs no
// whole row in memory.
constexpr std::size_t holdLimit = std::size_t(4) << 20;
constexpr std::string_view rowEnd = "</row>";

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What follows the last complete row may still begin another one.
bool mayStartRow(std::string_view rest) noexcept {
    constexpr std::string_view start = "<row";
    const std::size_t n = std::min(rest.size(), start.size());
    if (rest.substr(0, n) != start.substr(0, n)) return false;
    if (rest.size() <= start.size()) return true;
    const char c = rest[start.size()];
    return isSpace(c) || c == '/' || c == '>';
}

}  // namespace

struct RowLanes::Shared {
    const RowBatchContext& context;
    Prepare prepare;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> pending;
    bool stopping = false;
    std::vector<std::thread> threads;

    Shared(const RowBatchContext& c, Prepare p) : context(c), prepare(std::move(p)) {}

    // Reads a run; on any thread.
    void read(Job& job) const {
        try {
            readRowBatch(job.text, context, job.batch);
            if (prepare) prepare(job.batch);
        } catch (...) {
            job.batch.clear();  // nothing read: the general reader takes it all
        }
    }

    void run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return stopping || !pending.empty(); });
                if (stopping) return;
                job = std::move(pending.front());
                pending.pop_front();
            }
            read(*job);
            {
                std::lock_guard lock(mutex);
                job->finished = true;
            }
            finished.notify_all();
        }
    }
};

int RowLanes::automaticWorkers() noexcept {
    // The calling thread applies the batches and another inflates the part.
    const int cores = static_cast<int>(razad::availableProcessors());
    return std::clamp(cores - 2, 1, 4);
}

namespace {

// Helpers chosen by the machine, over all the lanes of the process: sheets
// read side by side share them rather than each starting as many.
std::atomic<int> automaticHelpersInUse{0};

}  // namespace

RowLanes::RowLanes(const RowBatchContext& context, int workers, std::size_t chunkBytes, Prepare prepare, Apply apply)
    : context_(context),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      apply_(std::move(apply)),
      shared_(std::make_unique<Shared>(context_, std::move(prepare))) {
    if (workers < 1) {
        const int free = automaticWorkers() - automaticHelpersInUse.load();
        workers = std::max(free, 1);
        automaticHelpersInUse += workers;
        countedHelpers_ = workers;
    }
    maxInFlight_ = static_cast<std::size_t>(workers) + 2;
    try {
        for (int i = 0; i < workers; ++i) shared_->threads.emplace_back([shared = shared_.get()] { shared->run(); });
    } catch (const std::system_error&) {
        // No more threads to be had (a process at its limits): the reading
        // thread reads the runs no helper takes, as it does while they work.
    } catch (...) {
        stop();
        throw;
    }
}

RowLanes::~RowLanes() { stop(); }

void RowLanes::stop() noexcept {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->work.notify_all();
    for (std::thread& t : shared_->threads) t.join();
    shared_->threads.clear();
    automaticHelpersInUse -= countedHelpers_;
    countedHelpers_ = 0;
}

void RowLanes::dispatch(std::string_view rows) {
    std::shared_ptr<Job> job;
    if (!spare_.empty()) {
        job = std::move(spare_.back());
        spare_.pop_back();
    } else {
        job = std::make_shared<Job>();
    }
    job->text.assign(rows);
    job->finished = false;
    inFlight_.push_back(job);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending.push_back(std::move(job));
    }
    shared_->work.notify_one();
}

void RowLanes::end(razad::SAXHandler::RawStep& step, bool giveBack, std::size_t fromOldest) {
    for (std::size_t i = 0; giveBack && i < inFlight_.size(); ++i) {
        const std::string_view text = inFlight_[i]->text;
        const std::string_view back = i == 0 ? text.substr(std::min(fromOldest, text.size())) : text;
        step.returned.insert(step.returned.end(), back.begin(), back.end());
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending.clear();
    }
    inFlight_.clear();
    step.done = true;
}

bool RowLanes::applyOldest(razad::SAXHandler::RawStep& step) {
    const std::shared_ptr<Job> job = inFlight_.front();
    {
        // Rather than wait for the helpers, the reading thread reads the runs
        // none has taken yet: it would otherwise sit idle while they work,
        // and the runs are read the same wherever they are read.
        std::unique_lock lock(shared_->mutex);
        while (!job->finished) {
            if (shared_->pending.empty()) {
                shared_->finished.wait(lock);
                continue;
            }
            const std::shared_ptr<Job> next = std::move(shared_->pending.front());
            shared_->pending.pop_front();
            lock.unlock();
            shared_->read(*next);
            lock.lock();
            next->finished = true;
        }
    }
    if (!apply_(job->batch)) {
        end(step, false);  // the parse has stopped
        return false;
    }
    if (job->batch.readBytes < job->text.size()) {
        end(step, true, job->batch.readBytes);
        return false;
    }
    inFlight_.pop_front();
    if (spare_.size() < maxInFlight_) spare_.push_back(job);
    return true;
}

bool RowLanes::oldestFinished() {
    if (inFlight_.empty()) return false;
    std::lock_guard lock(shared_->mutex);
    return inFlight_.front()->finished;
}

razad::SAXHandler::RawStep RowLanes::step(std::unique_ptr<RowLanes>& lanes, razad::ByteView offered, bool final) {
    if (!lanes) {
        razad::SAXHandler::RawStep done;
        done.done = true;
        return done;
    }
    razad::SAXHandler::RawStep taken = lanes->take(offered, final);
    if (taken.done) lanes.reset();
    return taken;
}

razad::SAXHandler::RawStep RowLanes::take(razad::ByteView offered, bool final) {
    razad::SAXHandler::RawStep step;
    razad::OperationCancellation::check();
    // Batches already back go in first, so that the cell limit stops the
    // parse as soon as it can.
    while (oldestFinished()) {
        if (!applyOldest(step)) return step;
    }

    const std::string_view text(reinterpret_cast<const char*>(offered.data()), offered.size());
    const std::size_t last = text.rfind(rowEnd);
    const std::size_t rowsEnd = last == std::string_view::npos ? 0 : last + rowEnd.size();
    for (std::size_t from = 0; from < rowsEnd;) {
        std::size_t cut = rowsEnd;
        if (rowsEnd - from > chunkBytes_) {
            const std::size_t look = from + chunkBytes_ >= rowEnd.size() ? from + chunkBytes_ - rowEnd.size() : 0;
            cut = text.find(rowEnd, std::max(look, from)) + rowEnd.size();
        }
        while (inFlight_.size() >= maxInFlight_) {
            if (!applyOldest(step)) {
                step.consumed = static_cast<std::int64_t>(from);
                return step;
            }
        }
        dispatch(text.substr(from, cut - from));
        from = cut;
    }
    step.consumed = static_cast<std::int64_t>(rowsEnd);

    std::string_view rest = text.substr(rowsEnd);
    std::size_t blank = 0;
    while (blank < rest.size() && isSpace(rest[blank])) ++blank;
    rest.remove_prefix(blank);
    if (final || (!rest.empty() && !mayStartRow(rest)) || rest.size() > holdLimit) {
        while (!inFlight_.empty()) {
            if (!applyOldest(step)) return step;
        }
        step.done = true;
    }
    return step;
}

}  // namespace sheetxlsx
