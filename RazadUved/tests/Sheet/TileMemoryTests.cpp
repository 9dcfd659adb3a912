#include "RazadUved/Sheet/CellStore.h"
#include "RazadUved/Sheet/TileMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <map>
#include <functional>
#include <string>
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

// The memory a store holds: the heap's blocks in use and the chunks alive.
double heldBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) + double(TileMemory::liveChunks()) * double(2 << 20);
}

// A store filled as a reader fills it (row by row, on a thread of its own)
// holds its cells in at most one and a half times their own size: sixteen
// bytes a cell and each distinct text's bytes once, the lists' spare room,
// the tiles and their index included.
TEST(TileMemory, AFilledStoreHoldsItsCellsInAtMostOneAndAHalfTimesTheirOwnSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps its own heap";
#endif
    constexpr std::int64_t rows = 16'384, columns = 64;
    const std::vector<std::string> texts = {"Lisbon", "Oslo", "Quito", "Hanoi", "Lagos", "Perth", "Lima", "Turin"};
    struct Shape {
        const char* name;
        std::function<CellValue(std::int64_t, std::int64_t)> value;
        double textBytes;
    };
    std::vector<CellValue> shared;
    double textBytes = 0;
    for (const std::string& text : texts) {
        shared.push_back(CellValue::text(text));
        textBytes += double(text.size());
    }
    const std::vector<Shape> shapes = {
        {"numbers",
         [](std::int64_t r, std::int64_t c) {
             return c % 2 ? CellValue::integer(r * c) : CellValue::number(*Decimal::fromDigits(false, r, -2));
         },
         0},
        {"few texts", [&](std::int64_t r, std::int64_t c) { return shared[std::size_t(r + c) % shared.size()]; },
         textBytes},
        {"dates and booleans",
         [](std::int64_t r, std::int64_t c) {
             return c % 2 ? CellValue::boolean(r % 3 == 0) : CellValue::date(CivilDate{2000 + r % 30, 1 + c % 12, 1});
         },
         0},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const double before = heldBytes();
        CellStore store;
        std::thread([&] {
            for (std::int64_t r = 1; r <= rows; ++r)
                for (std::int64_t c = 1; c <= columns; ++c) store.insert_or_assign({r, c}, Cell(shape.value(r, c)));
        }).join();
        const double held = heldBytes() - before;
        const double own = 16.0 * double(rows * columns) + shape.textBytes;
        EXPECT_EQ(store.size(), std::size_t(rows * columns));
        EXPECT_LE(held, 1.5 * own) << held / own << " times the cells' own size";
    }
}

}  // namespace
