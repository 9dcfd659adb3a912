#include "RazadUved/Sheet/CellStore.h"
#include "RazadUved/Sheet/TileMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace razad;

struct Held {
    unsigned char* bytes;
    std::size_t size;
    unsigned char mark;
};

bool intact(const Held& held) {
    for (std::size_t i = 0; i < held.size; ++i)
        if (held.bytes[i] != static_cast<unsigned char>(held.mark + i)) return false;
    return true;
}

// Blocks of every size, from chunks and from the heap, taken on several
// threads and given back in any order and on any thread, keep their bytes
// while they are held; once every block and every thread is gone, so are
// the chunks.
TEST(TileMemory, BlocksHoldTheirBytesOnAnyThreadAndChunksGoBack) {
    const std::size_t before = TileMemory::liveChunks();
    std::mutex handedMutex;
    std::vector<Held> handed;  // taken on one thread, given back on another
    std::vector<std::thread> threads;
    std::vector<int> damaged(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(unsigned(t) + 1);
            std::vector<Held> held;
            for (int k = 0; k < 4000; ++k) {
                const bool chunked = rng() % 4 != 0;
                // Mostly cell-list sizes, now and then past the chunked limit (a quarter MiB).
                const std::size_t size = rng() % 50 == 0 ? 300'000 + rng() % 100'000 : 1 + rng() % 20'000;
                auto* bytes = static_cast<unsigned char*>(TileMemory::allocate(size, chunked));
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
                const auto mark = static_cast<unsigned char>(rng());
                for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(mark + i);
                held.push_back({bytes, size, mark});
                if (rng() % 3 == 0) {
                    const std::size_t at = rng() % held.size();
                    damaged[std::size_t(t)] += !intact(held[at]);
                    if (rng() % 2 == 0) {
                        TileMemory::release(held[at].bytes);
                    } else {
                        std::lock_guard lock(handedMutex);
                        handed.push_back(held[at]);
                    }
                    held.erase(held.begin() + std::ptrdiff_t(at));
                }
            }
            for (const Held& h : held) {
                damaged[std::size_t(t)] += !intact(h);
                TileMemory::release(h.bytes);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Held& h : handed) {
        EXPECT_TRUE(intact(h));
        TileMemory::release(h.bytes);
    }
    TileMemory::release(nullptr);
    EXPECT_EQ(damaged, std::vector<int>(4, 0));
    EXPECT_EQ(TileMemory::liveChunks(), before);
}

// Stores built on helper threads and absorbed on this one, then edited,
// copied and moved, hold what a plain map holds; once the stores are gone,
// so is their chunk memory.
TEST(TileMemory, StoresBuiltOnHelperThreadsMatchAPlainMapAndGiveTheirMemoryBack) {
    const std::size_t before = TileMemory::liveChunks();
    {
        std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> expected;
        std::vector<CellStore> parts(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < parts.size(); ++t) {
            threads.emplace_back([&parts, t] {
                // Rows 1-2,000 in the first part, 2,001-4,000 in the next, ...
                for (std::int64_t row = 1; row <= 2000; ++row)
                    for (std::int64_t column = 1; column <= 20; ++column) {
                        const std::int64_t r = std::int64_t(t) * 2000 + row;
                        parts[t].insert_or_assign({r, column}, Cell(CellValue::integer(r * 100 + column)));
                    }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (std::int64_t r = 1; r <= 8000; ++r)
            for (std::int64_t c = 1; c <= 20; ++c) expected[{r, c}] = r * 100 + c;

        CellStore store;
        for (CellStore& part : parts) store.absorb(std::move(part));
        const CellStore snapshot = store;
        std::mt19937 rng(3);
        for (int k = 0; k < 20'000; ++k) {
            const CellRef ref{1 + std::int64_t(rng() % 9000), 1 + std::int64_t(rng() % 40)};
            if (rng() % 3 == 0) {
                store.erase(ref);
                expected.erase({ref.row, ref.column});
            } else {
                store.insert_or_assign(ref, Cell(CellValue::integer(-k)));
                expected[{ref.row, ref.column}] = -k;
            }
        }
        CellStore moved = std::move(store);
        ASSERT_EQ(moved.size(), expected.size());
        for (const auto& [position, value] : expected) {
            const Cell* cell = moved.get({position.first, position.second});
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->value(), CellValue::integer(value));
        }
        EXPECT_EQ(snapshot.size(), 8000u * 20u);
        EXPECT_EQ(snapshot.get({8000, 20})->value(), CellValue::integer(800020));
    }
    // This thread may keep the chunk it is filling; nothing more.
    EXPECT_LE(TileMemory::liveChunks(), before + 1);
}

}  // namespace
