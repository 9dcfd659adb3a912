// The sheets of one read, on the calling thread or on several workers that
// take whole sheets off a queue in sheet order; results come back in sheet
// order whoever finished first.
#include "SheetXLSX/Package/SheetReadContext.h"

#include "RazadUved/IO/Processors.h"

#include <mutex>
#include <thread>

namespace sheetxlsx {

namespace {

// Hands out sheet indices under its own lock.
class SheetQueue {
public:
    explicit SheetQueue(std::size_t count) : count_(count) {}
    std::optional<std::size_t> take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= count_) return std::nullopt;
        return next_++;
    }

private:
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::size_t count_;
};

// One result slot per sheet, under its own lock.
class SheetResultsBox {
public:
    explicit SheetResultsBox(std::size_t count) : stored_(count) {}
    void store(std::size_t index, SheetReadContext::Result result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        stored_[index] = std::move(result);
    }
    std::vector<SheetReadContext::Result> take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::move(stored_);
    }

private:
    std::mutex mutex_;
    std::vector<SheetReadContext::Result> stored_;
};

SheetReadContext::Result readOne(std::size_t index, const WorkbookXMLParser::SheetInfo& info,
                                 const SheetReadContext& context) {
    SheetReadContext::Result result;
    try {
        readSheetPart(static_cast<std::int64_t>(index), info, result, context);
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

}  // namespace

std::vector<SheetReadContext::Result> readSheets(const std::vector<WorkbookXMLParser::SheetInfo>& sheets,
                                                 const SheetReadContext& context) {
    SheetResultsBox box(sheets.size());
    const std::int64_t workers =
        sheetWorkerCount(sheetPartSizes(sheets, context), context.options, razad::availableProcessors());
    if (workers < 2) {
        for (std::size_t i = 0; i < sheets.size(); ++i) box.store(i, readOne(i, sheets[i], context));
        return box.take();
    }
    // A failing sheet stops no worker: every sheet is read, and the merge
    // decides which error the read reports.
    SheetQueue queue(sheets.size());
    const auto work = [&] {
        while (const auto index = queue.take()) box.store(*index, readOne(*index, sheets[*index], context));
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(static_cast<std::size_t>(workers - 1));
        for (std::int64_t i = 1; i < workers; ++i) helpers.emplace_back(work);
    } catch (...) {
        // No more threads or memory for them (a process at its limits): the
        // helpers started and this thread read the rest. Leaving here would
        // end the process, as a running helper's thread is destroyed.
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    return box.take();
}

}  // namespace sheetxlsx
