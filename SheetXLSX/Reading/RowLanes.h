#pragma once

#include "RazadUved/XML/SAXHandler.h"
#include "SheetXLSX/Reading/RowBatch.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace sheetxlsx {

// The rows of a "sheetData" read on helper threads: the bytes that follow
// its start tag arrive as raw content (SAXHandler::rawContent); runs of
// complete rows go to the helpers, and their batches come back to the
// worksheet reader in document order through `apply`. The first row a batch
// leaves to the general reader ends the lanes: its bytes and everything
// taken after them are given back to be scanned, so the part reads exactly
// as through events. The lanes also end at the first thing after a row that
// does not start another one ("</sheetData>"), and when no row ends within
// a few megabytes (memory stays bounded by the runs in flight).
// One reading thread; the helpers only read the batch context.
class RowLanes {
public:
    // Finishes a batch on the helper thread that read it (may be empty).
    using Prepare = std::function<void(RowBatch&)>;
    // Applies one batch in order; false when the parse stopped (the cell limit).
    using Apply = std::function<bool(RowBatch&)>;

    RowLanes(const RowBatchContext& context, int workers, std::size_t chunkBytes, Prepare prepare, Apply apply);
    ~RowLanes();
    RowLanes(const RowLanes&) = delete;
    RowLanes& operator=(const RowLanes&) = delete;

    // A handler's raw content step with the lanes it holds (done without
    // any); the lanes are dropped once they end.
    static razad::SAXHandler::RawStep step(std::unique_ptr<RowLanes>& lanes, razad::ByteView offered, bool final);

    // Helpers for `workers` 0: by the machine.
    static int automaticWorkers() noexcept;

private:
    struct Job {
        std::string text;
        RowBatch batch;
        bool finished = false;
    };
    struct Shared;

    // One step; once a step is done the lanes are spent (step() drops them).
    razad::SAXHandler::RawStep take(razad::ByteView offered, bool final);

    // Stops and joins the helpers.
    void stop() noexcept;
    void dispatch(std::string_view rows);
    bool oldestFinished();
    // Applies the oldest batch, waiting for it; false when the lanes ended
    // (then `step` says how).
    bool applyOldest(razad::SAXHandler::RawStep& step);
    // Ends the lanes; with `giveBack`, the oldest run's bytes from
    // `fromOldest` and all later runs go back to be scanned.
    void end(razad::SAXHandler::RawStep& step, bool giveBack, std::size_t fromOldest = 0);

    RowBatchContext context_;
    std::size_t chunkBytes_;
    std::size_t maxInFlight_;
    Apply apply_;
    std::unique_ptr<Shared> shared_;
    std::deque<std::shared_ptr<Job>> inFlight_;  // in document order
    std::vector<std::shared_ptr<Job>> spare_;
    int countedHelpers_ = 0;  // of those chosen by the machine
};

}  // namespace sheetxlsx
