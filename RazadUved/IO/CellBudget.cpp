/*
 * Shares one cell limit among several worksheet readers: each draws chunks from the mutex-guarded
 * budget into a private allowance, spends it cell by cell without the lock, and returns the rest
 * through finish() or the destructor.
 */
#include "RazadUved/IO/CellBudget.h"

#include "RazadUved/IO/ReadWriteOptions.h"

#include <algorithm>

namespace razad {

namespace {

std::int64_t chunkFor(std::int64_t limit, std::int64_t capped) noexcept {
    if (limit < 1024) return 16;
    // A limit of 1024 gives 16, the same as the fixed size below it; 6400 gives 100, and from
    // 262144 up the chunk stays at 4096.
    return std::min<std::int64_t>(capped / 64, 4096);
}

}  // namespace

std::shared_ptr<CellBudget> CellBudget::make(std::int64_t cellLimit) {
    if (cellLimit == ReadOptions::noCellLimit) return nullptr;
    return std::make_shared<CellBudget>(cellLimit);
}

CellBudget::CellBudget(std::int64_t cellLimit)
    : limit_(std::max<std::int64_t>(cellLimit, 0)), chunk_(chunkFor(cellLimit, limit_)), remaining_(limit_) {}

std::int64_t CellBudget::remaining() const {
    std::lock_guard lock(mutex_);
    return remaining_;
}

std::int64_t CellBudget::takeChunk() {
    std::lock_guard lock(mutex_);
    // The last chunk may be short: with 10 cells left and a chunk of 16, 10 are handed out.
    const std::int64_t taken = std::min(chunk_, remaining_);
    remaining_ -= taken;
    return taken;
}

void CellBudget::giveBack(std::int64_t count) {
    if (count <= 0) return;
    std::lock_guard lock(mutex_);
    remaining_ += count;
}

ConversionWarning cellLimitWarning(const std::string& sheet, std::int64_t limit) {
    return ConversionWarning{ConversionWarning::Kind::truncated,
                             ConversionWarning::Subject::sheets,
                             sheet,
                             std::nullopt,
                             "reading stopped at ReadOptions.cellLimit (" + std::to_string(limit) +
                                 " cells in the workbook): the sheet holds the cells read before it, and what "
                                 "follows them in its part was not read",
                             std::nullopt};
}

CellAllowance::~CellAllowance() {
    if (budget_) budget_->giveBack(allowance_);
}

bool CellAllowance::admit() {
    if (!budget_) return true;
    if (truncated_) return false;
    if (allowance_ == 0) allowance_ = budget_->takeChunk();
    if (allowance_ <= 0) {
        // The refusal sticks even if another reader later returns cells, so a sheet is cut at one
        // point and has no gap.
        truncated_ = true;
        return false;
    }
    --allowance_;
    return true;
}

std::optional<ConversionWarning> CellAllowance::finish(const std::string& sheet) {
    if (finished_) return std::nullopt;
    finished_ = true;
    if (budget_) budget_->giveBack(allowance_);
    // Zeroed so that the destructor does not return the same cells again.
    allowance_ = 0;
    if (!truncated_) return std::nullopt;
    return cellLimitWarning(sheet, budget_->limit());
}

}  // namespace razad
