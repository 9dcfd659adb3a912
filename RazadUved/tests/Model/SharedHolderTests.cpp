#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/Model/SharedHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace razad;

namespace {

// Counts its destructions, so a test sees when (and how often) a holder's value goes.
struct Tracked {
    explicit Tracked(std::atomic<int>& gone, int v) : destroyed(&gone), value(v) {}
    ~Tracked() { ++*destroyed; }
    std::atomic<int>* destroyed;
    int value;
};

}  // namespace

TEST(SharedHolder, CopiesShareOneValueThatGoesWithTheLastHolderOnly) {
    std::atomic<int> gone{0};
    {
        auto first = SharedHolder<Tracked>::make(gone, 7);
        SharedHolder<Tracked> copy = first;
        EXPECT_EQ(copy, first);
        EXPECT_EQ(copy.get(), first.get());
        SharedHolder<Tracked> moved = std::move(first);
        EXPECT_FALSE(first);
        first = SharedHolder<Tracked>::make(gone, 8);  // equal holders are the same value, not equal contents
        EXPECT_NE(first, moved);
        first = nullptr;
        EXPECT_EQ(gone, 1);
        const auto& same = copy;
        copy = same;  // assigning a holder to itself keeps the value
        EXPECT_EQ(copy->value, 7);
        moved = SharedHolder<Tracked>();
        EXPECT_EQ(gone, 1);
        EXPECT_EQ((*copy).value, 7);
    }
    EXPECT_EQ(gone, 2);
}

TEST(SharedHolder, HoldersCopiedAndDroppedOnManyThreadsFreeTheValueOnce) {
    std::atomic<int> gone{0};
    auto shared = SharedHolder<Tracked>::make(gone, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([held = shared] {
            std::vector<SharedHolder<Tracked>> copies;
            for (int round = 0; round < 2000; ++round) {
                copies.push_back(held);
                if (round % 3 == 0) copies.erase(copies.begin());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(gone, 0);
    shared = nullptr;
    EXPECT_EQ(gone, 1);
}

TEST(SharedHolder, APermanentValueOutlivesEveryHolder) {
    std::atomic<int> gone{0};
    const Tracked* value = nullptr;
    {
        auto permanent = SharedHolder<Tracked>::permanent(gone, 3);
        value = permanent.get();
        std::vector<SharedHolder<Tracked>> copies(100, permanent);
    }
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(value->value, 3);
}

TEST(SharedHolder, DatesShareTheDefaultFormatsPermanentHolder) {
    // Every date cell of a large read holds this one holder; it must stay valid
    // whatever cells come and go.
    const StyleRef& holder = Cell::defaultFormatHolder(NumberFormat::date);
    {
        std::vector<Cell> dates(1000, Cell(CellValue::date(CivilDate{2024, 2, 29})));
        EXPECT_EQ(dates.front().styleRef(), holder);
        EXPECT_EQ(dates.back().styleRef(), holder);
    }
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->style.numberFormat, NumberFormat::date);
}
