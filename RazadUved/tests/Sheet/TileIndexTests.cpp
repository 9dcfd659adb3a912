#include "RazadUved/Sheet/TileIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

using namespace razad;

namespace {

struct Tile {
    int id = 0;
};

std::pair<std::int64_t, std::int64_t> pairOf(const TileKey& key) { return {key.rowBand, key.columnBand}; }

// Every key of the model is found holding its tile, a key it lacks is not,
// and a walk meets each entry once.
void expectSame(const TileIndex<Tile>& index, const std::map<std::pair<std::int64_t, std::int64_t>, int>& model,
                const std::string& said) {
    ASSERT_EQ(index.size(), model.size()) << said;
    for (const auto& [key, id] : model) {
        const auto it = index.find(TileKey{key.first, key.second});
        ASSERT_NE(it, index.end()) << said << ": lost " << key.first << "," << key.second;
        EXPECT_EQ(it->second->id, id) << said;
    }
    std::map<std::pair<std::int64_t, std::int64_t>, int> walked;
    for (const auto& [key, tile] : index) EXPECT_TRUE(walked.emplace(pairOf(key), tile->id).second) << said;
    EXPECT_EQ(walked, model) << said;
}

}  // namespace

// Erasing closes the gap it leaves in a run of colliding entries; a wrong
// shift loses an entry that lies past the gap, often only after the run
// wraps around the end of the array. Many keys in a narrow band, erased
// and re-inserted at random, meet those runs.
TEST(TileIndex, KeepsEveryTileFindableThroughInsertsErasesAndGrowth) {
    std::mt19937 random(7);
    TileIndex<Tile> index;
    std::map<std::pair<std::int64_t, std::int64_t>, int> model;
    for (int step = 0; step < 20000; ++step) {
        const TileKey key{std::int64_t(random() % 300), std::int64_t(random() % 3)};
        const std::string said = "step " + std::to_string(step);
        if (random() % 3 == 0) {
            EXPECT_EQ(index.erase(key), model.erase(pairOf(key))) << said;
        } else {
            auto& tile = index[key];
            if (!tile) tile = std::make_shared<Tile>(Tile{step});
            model.emplace(pairOf(key), tile->id);
        }
        if (step % 997 == 0) expectSame(index, model, said);
    }
    expectSame(index, model, "end");
    const TileIndex<Tile> copy = index;
    const auto copied = model;
    expectSame(copy, copied, "copy");
    while (!model.empty()) {
        const auto [row, column] = model.begin()->first;
        EXPECT_EQ(index.erase(TileKey{row, column}), 1u);
        model.erase(model.begin());
    }
    expectSame(index, model, "emptied");
    EXPECT_EQ(index.find(TileKey{0, 0}), index.end());
    expectSame(copy, copied, "the copy, after emptying the original");
}
