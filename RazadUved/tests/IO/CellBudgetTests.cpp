// The shared cell limit of a workbook read: chunk sizes, the allowances of
// worksheet readers with their truncation warnings, and many readers at once
// (run this program under -fsanitize=thread too).
#include "RazadUved/IO/CellBudget.h"
#include "RazadUved/IO/ReadWriteOptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace razad {
namespace {

// The expected chunks fit the limit divided by 64, rounded down and held between 16 and 4096:
// 200,000 / 64 gives 3125, 262,143 / 64 gives 4095, and 1023 / 64 gives 15, which is raised to 16.
// The chunk may exceed the limit itself, as for a limit of 1, and a negative limit counts as 0.
TEST(CellBudget, ChunksGrowWithTheLimit) {
    // Having no limit is expressed by a null budget, not by a very large one; the value just below
    // noCellLimit still makes a real budget.
    EXPECT_EQ(CellBudget::make(ReadOptions::noCellLimit), nullptr);
    const struct {
        std::int64_t cellLimit;
        std::int64_t limit;
        std::int64_t chunk;
    } cases[] = {
        {-5, 0, 16},         {0, 0, 16},          {1, 1, 16},           {1023, 1023, 16},
        {1024, 1024, 16},    {64'000, 64'000, 1000}, {200'000, 200'000, 3125}, {262'143, 262'143, 4095},
        {262'144, 262'144, 4096}, {1'000'000'000, 1'000'000'000, 4096},
        {ReadOptions::noCellLimit - 1, ReadOptions::noCellLimit - 1, 4096},
    };
    for (const auto& c : cases) {
        const auto budget = CellBudget::make(c.cellLimit);
        ASSERT_NE(budget, nullptr) << c.cellLimit;
        EXPECT_EQ(budget->limit(), c.limit) << c.cellLimit;
        EXPECT_EQ(budget->chunk(), c.chunk) << c.cellLimit;
        EXPECT_EQ(budget->remaining(), c.limit) << c.cellLimit;
    }
}

TEST(CellBudget, TakesAtMostWhatRemains) {
    // The smallest chunk, 16, applies here, so a budget of 20 is handed out as 16, then the
    // remaining 4, then 0. A result of 0 is how a caller learns that nothing is left.
    CellBudget budget(20);
    EXPECT_EQ(budget.takeChunk(), 16);
    EXPECT_EQ(budget.takeChunk(), 4);
    EXPECT_EQ(budget.takeChunk(), 0);
    // Zero and negative amounts must leave the budget alone; adding -3 blindly would push the
    // remainder below zero.
    budget.giveBack(0);
    budget.giveBack(-3);
    EXPECT_EQ(budget.remaining(), 0);
    budget.giveBack(5);
    EXPECT_EQ(budget.remaining(), 5);
}

// One worker reading worksheets of the given cell counts, one after another.
struct SheetRead {
    // Counts accepted cells only; the refused cell that ends a sheet is not included.
    std::int64_t admitted = 0;
    // Stays empty unless the allowance refused a cell of this sheet.
    std::optional<ConversionWarning> warning;
};
std::vector<SheetRead> readSheets(const std::shared_ptr<CellBudget>& budget, const std::vector<std::int64_t>& cells) {
    std::vector<SheetRead> out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Each sheet has its own allowance on the shared budget, so unused cells of one sheet are
        // back in the budget before the next sheet starts.
        CellAllowance allowance(budget);
        SheetRead read;
        for (std::int64_t c = 0; c < cells[i]; ++c) {
            if (!allowance.admit()) break;  // the first refused cell ends the sheet
            ++read.admitted;
        }
        // Called for refused and fully read sheets alike, because it both yields the warning and
        // returns the unused part of the chunk. Names count from 1, so index 0 is "Sheet1".
        read.warning = allowance.finish("Sheet" + std::to_string(i + 1));
        out.push_back(read);
    }
    return out;
}

TEST(CellBudget, ATruncatedSheetSaysSoInItsWarning) {
    const auto budget = CellBudget::make(1000);
    // With a chunk of 16, the first sheet takes 62 full chunks (992 cells) and a last one of 8,
    // and is refused at its 1001st cell. That leaves nothing for the third sheet.
    const auto reads = readSheets(budget, {2000, 0, 5});
    EXPECT_EQ(reads[0].admitted, 1000);
    ASSERT_TRUE(reads[0].warning);
    EXPECT_EQ(*reads[0].warning,
              (ConversionWarning{ConversionWarning::Kind::truncated, ConversionWarning::Subject::sheets, "Sheet1",
                                 std::nullopt,
                                 "reading stopped at ReadOptions.cellLimit (1000 cells in the workbook): the sheet "
                                 "holds the cells read before it, and what follows them in its part was not read",
                                 std::nullopt}));
    EXPECT_EQ(reads[0].warning->description(),
              "Sheet1: reading stopped at ReadOptions.cellLimit (1000 cells in the workbook): the sheet holds the "
              "cells read before it, and what follows them in its part was not read");
    // A sheet without cells gets no warning; a later sheet with cells is empty and gets its own.
    EXPECT_FALSE(reads[1].warning);
    // Zero admitted cells still bring a warning here, because the sheet had a cell to offer and it
    // was refused.
    EXPECT_EQ(reads[2].admitted, 0);
    ASSERT_TRUE(reads[2].warning);
    EXPECT_EQ(reads[2].warning->sheet, "Sheet3");
    EXPECT_EQ(budget->remaining(), 0);
}

TEST(CellBudget, LimitsAtTheEdges) {
    // A limit of 0 refuses the first cell of every sheet that has one.
    const auto none = readSheets(CellBudget::make(0), {3, 0, 1});
    EXPECT_EQ(none[0].admitted, 0);
    ASSERT_TRUE(none[0].warning);
    EXPECT_NE(none[0].warning->message.find("(0 cells in the workbook)"), std::string::npos);
    EXPECT_FALSE(none[1].warning);
    EXPECT_TRUE(none[2].warning);
    // No budget admits everything and warns of nothing.
    const auto all = readSheets(nullptr, {5000, 7});
    // A null budget must be accepted by the allowance and means that no cell is counted.
    EXPECT_EQ(all[0].admitted, 5000);
    EXPECT_FALSE(all[0].warning || all[1].warning);
    // A limit above the workbook reads every cell and gives the leftovers back.
    const auto roomy = CellBudget::make(100);
    // The chunk is 16: the first sheet takes 16 and returns 6, the second takes 32 and returns 12,
    // so 100 falls to 90 and then to 70.
    const auto reads = readSheets(roomy, {10, 20});
    EXPECT_EQ(reads[0].admitted + reads[1].admitted, 30);
    EXPECT_FALSE(reads[0].warning || reads[1].warning);
    EXPECT_EQ(roomy->remaining(), 70);
}

TEST(CellBudget, AnAllowanceDroppedUnfinishedStillGivesBack) {
    const auto budget = CellBudget::make(100);
    {
        CellAllowance allowance(budget);
        EXPECT_TRUE(allowance.admit());
        // The first admitted cell already draws a whole chunk from the budget: 100 - 16 = 84.
        EXPECT_EQ(budget->remaining(), 84);
    }
    // The destructor returned the 15 unused cells, so only the one admitted cell stays spent.
    EXPECT_EQ(budget->remaining(), 99);
    CellAllowance twice(budget);
    EXPECT_TRUE(twice.admit());
    EXPECT_FALSE(twice.finish("S"));
    // A second finish must return nothing more. After the first one the budget is 99 - 16 + 15 =
    // 98; giving the 15 back twice would make it 113.
    EXPECT_FALSE(twice.finish("S"));
    EXPECT_EQ(budget->remaining(), 98);
}

TEST(CellBudget, EightThreadsTakingAndGivingBackNeverPassTheLimit) {
    const std::int64_t limit = 5'000;
    CellBudget budget(limit);
    std::atomic<std::int64_t> held{0};
    std::atomic<std::int64_t> peak{0};
    std::atomic<std::int64_t> kept{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes it while the threads run;
        // everything else is shared by reference.
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            std::int64_t mine = 0;
            for (int step = 0; step < 20'000; ++step) {
                if (rng() % 2 == 0) {
                    const std::int64_t taken = budget.takeChunk();
                    mine += taken;
                    // The counter rises after the take and falls before the give-back, so it can
                    // lag behind what is really taken but not run ahead of it. In the reverse
                    // order another thread could take returned cells early and the peak could pass
                    // the limit without any fault in the budget.
                    const std::int64_t now = held.fetch_add(taken) + taken;
                    std::int64_t seen = peak.load();
                    // A failed exchange reloads the peak into the local value, so the loop also
                    // ends when another thread has stored a higher one.
                    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                    }
                } else if (mine > 0) {
                    // The + 1 makes the range 0 to everything this thread holds, so it cannot
                    // return cells it did not take.
                    const std::int64_t back = static_cast<std::int64_t>(rng() % static_cast<unsigned>(mine + 1));
                    held.fetch_sub(back);
                    budget.giveBack(back);
                    mine -= back;
                }
            }
            kept += mine;  // used: never given back
        });
    }
    // The joins must come before the totals are read; until then threads may still be adding to
    // them.
    for (auto& thread : threads) thread.join();
    EXPECT_LE(peak.load(), limit);
    EXPECT_EQ(budget.remaining(), limit - kept.load());
}

TEST(CellBudget, ConcurrentReadersShareOneLimit) {
    const std::int64_t limit = 50'000;
    const auto budget = CellBudget::make(limit);
    std::atomic<std::int64_t> admitted{0};
    std::atomic<std::int64_t> truncatedSheets{0};
    std::atomic<std::int64_t> badWarnings{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            // A fixed seed for each worker repeats the same sheet sizes on every run, though the
            // interleaving of threads still varies.
            std::mt19937 rng(100 + w);
            std::vector<std::int64_t> sheets;
            for (int s = 0; s < 12; ++s) sheets.push_back(static_cast<std::int64_t>(rng() % 2'000));
            for (const SheetRead& read : readSheets(budget, sheets)) {
                admitted += read.admitted;
                if (!read.warning) continue;
                ++truncatedSheets;
                if (read.warning->kind != ConversionWarning::Kind::truncated ||
                    read.warning->message.find("(50000 cells in the workbook)") == std::string::npos)
                    ++badWarnings;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // An exact match is not guaranteed: a reader can be refused while another holds a chunk it has
    // not used up and gives back later.
    EXPECT_LE(admitted.load(), limit);
    EXPECT_GT(truncatedSheets.load(), 0);  // 8 × 12 sheets of ~1,000 cells ask for about 96,000
    EXPECT_EQ(badWarnings.load(), 0);
    // Once all workers are done no chunk is outstanding, so the budget must account for every
    // admitted cell exactly.
    EXPECT_EQ(budget->remaining(), limit - admitted.load());
}

}  // namespace
}  // namespace razad
