#pragma once

#include "RazadUved/IO/ConversionWarning.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace razad {

// The cell limit of one workbook read, shared by the workers that parse its
// worksheets at once. Workers take cells in chunks, so the lock is touched
// once per chunk, and give back what they did not use when their worksheet
// ends. The cells handed out and not given back never exceed the limit.
// Thread-safe; not copyable.
class CellBudget {
public:
    // None for the largest integer, which means no limit; a negative limit is 0.
    static std::shared_ptr<CellBudget> make(std::int64_t cellLimit);

    explicit CellBudget(std::int64_t cellLimit);
    CellBudget(const CellBudget&) = delete;
    CellBudget& operator=(const CellBudget&) = delete;

    std::int64_t limit() const noexcept { return limit_; }
    // 16 below a limit of 1024, else a 64th of the limit, at most 4096.
    std::int64_t chunk() const noexcept { return chunk_; }
    std::int64_t remaining() const;

    // Hands out up to one chunk; 0 once the budget is spent.
    std::int64_t takeChunk();
    // Returns unused cells; a count of 0 or less does nothing. Only what was
    // taken and not used may come back.
    void giveBack(std::int64_t count);

private:
    const std::int64_t limit_;
    const std::int64_t chunk_;
    mutable std::mutex mutex_;
    std::int64_t remaining_;
};

// The warning a worksheet cut short by the cell limit carries.
ConversionWarning cellLimitWarning(const std::string& sheet, std::int64_t limit);

// One worksheet reader's share of a budget: cells are admitted from a private
// allowance refilled a chunk at a time. The first refused cell ends the
// worksheet; finish() gives the allowance back and names the cut in a
// warning. One thread; not copyable. A reader that ends without finish()
// still gives its allowance back.
class CellAllowance {
public:
    // A null budget admits every cell.
    explicit CellAllowance(std::shared_ptr<CellBudget> budget) noexcept : budget_(std::move(budget)) {}
    ~CellAllowance();
    CellAllowance(const CellAllowance&) = delete;
    CellAllowance& operator=(const CellAllowance&) = delete;

    // Whether the next cell may be stored. Once a cell is refused, every later one is.
    bool admit();
    bool truncated() const noexcept { return truncated_; }

    // Gives the leftover back; the truncation warning for `sheet` when a cell
    // was refused, else none. Later calls give none.
    std::optional<ConversionWarning> finish(const std::string& sheet);

private:
    std::shared_ptr<CellBudget> budget_;
    std::int64_t allowance_ = 0;
    bool truncated_ = false;
    bool finished_ = false;
};

}  // namespace razad
