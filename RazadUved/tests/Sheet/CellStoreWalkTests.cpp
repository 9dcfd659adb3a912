#include "RazadUved/Sheet/CellStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace razad;

// The row-major walk gives the stored cells inside the area in reading order,
// whichever way it gathers the tiles (looked up for a small area, picked from
// the index for a large one), and leaves out what lies outside the area.
TEST(CellStoreWalk, VisitsTheAreasCellsInReadingOrder) {
    CellStore store;
    std::vector<CellRef> stored;
    std::uint64_t seed = 11;
    for (int k = 0; k < 3000; ++k) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const CellRef ref{1 + std::int64_t(seed >> 40) % 300, 1 + std::int64_t(seed >> 20) % 70};
        store.insert_or_assign(ref, Cell(CellValue::integer(ref.row * 1000 + ref.column)));
        stored.push_back(ref);
    }
    store.insert_or_assign({1'000'000, 16'384}, Cell(CellValue::integer(0)));
    stored.push_back({1'000'000, 16'384});

    const std::vector<CellRange> areas = {
        {1, 1, 300, 70, std::nullopt},          {17, 5, 17, 5, std::nullopt},
        {15, 16, 33, 17, std::nullopt},         {-4, -4, 2, 2, std::nullopt},
        {100, 1, 1'000'000, 16'384, std::nullopt}, {1, 1, 1'000'000, 16'384, std::nullopt},
        {50, 60, 40, 70, std::nullopt},
    };
    for (const CellRange& area : areas) {
        std::vector<CellRef> expected;
        for (const CellRef& ref : stored)
            if (ref.row >= area.minRow && ref.row <= area.maxRow && ref.column >= area.minColumn &&
                ref.column <= area.maxColumn)
                expected.push_back(ref);
        std::sort(expected.begin(), expected.end(), [](const CellRef& a, const CellRef& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<CellRef> visited;
        bool cellsMatch = true;
        store.forEachRowMajor(area, [&](std::int64_t row, std::int64_t column, const Cell& cell) {
            visited.push_back({row, column});
            const std::int64_t value = row == 1'000'000 ? 0 : row * 1000 + column;
            cellsMatch = cellsMatch && cell.value() == CellValue::integer(value);
        });
        EXPECT_EQ(visited, expected) << area.description();
        EXPECT_TRUE(cellsMatch) << area.description();
    }
    std::int64_t visits = 0;
    CellStore().forEachRowMajor({1, 1, 10, 10, std::nullopt}, [&](auto, auto, const Cell&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

}  // namespace

// Absorbing another store equals inserting its cells one by one, whether its
// tiles are new here (taken whole) or shared with cells already stored, and
// copies of either store taken before keep what they held.
TEST(CellStoreAbsorb, EqualsInsertingEveryCellAndLeavesCopiesAlone) {
    const auto fill = [](CellStore& store, std::uint64_t seed, int count, std::int64_t rows, std::int64_t add) {
        for (int k = 0; k < count; ++k) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            const CellRef ref{1 + std::int64_t(seed >> 40) % rows, 1 + std::int64_t(seed >> 20) % 40};
            store.insert_or_assign(ref, Cell(CellValue::integer(ref.row * 1000 + ref.column + add)));
        }
    };
    for (const std::int64_t overlap : {0, 20, 99}) {
        CellStore target, other;
        fill(target, 3, 2000, 100, 0);
        // Rows 100 - overlap onwards: some tiles shared with the target's, the rest new.
        CellStore shifted;
        fill(shifted, 5, 2000, 100, 7);
        for (const auto& [ref, cell] : shifted) other.insert_or_assign({ref.row + 100 - overlap, ref.column}, cell);

        CellStore expected = target;
        for (const auto& [ref, cell] : other) expected.insert_or_assign(ref, cell);
        const CellStore targetBefore = target, otherBefore = other;
        const CellStore targetCopy = target;
        const CellStore otherCopy = other;

        target.absorb(std::move(other));
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(target.size(), expected.size()) << overlap;
        EXPECT_TRUE(target == expected) << overlap;
        EXPECT_TRUE(targetCopy == targetBefore);
        EXPECT_TRUE(otherCopy == otherBefore);
        // Writes after the absorb go to this store's own tiles only.
        target.insert_or_assign({100, 1}, Cell(CellValue::integer(-1)));
        EXPECT_TRUE(otherCopy == otherBefore);
        EXPECT_EQ(target.get({100, 1})->value(), CellValue::integer(-1));
    }
    CellStore empty, some;
    some.insert_or_assign({1, 1}, Cell(CellValue::integer(1)));
    empty.absorb(std::move(some));
    EXPECT_EQ(empty.size(), 1u);
}

namespace {

// The cell written k-th: a bare value mostly, and among them, in no
// pattern a tile's layout follows, cells that carry more than a value (a
// style, annotations, both, a formula), which a store keeps apart from its
// plain cells' values.
Cell cellWritten(int k) {
    const auto value = CellValue::integer(k);
    switch ((k * 2654435761u >> 7) % 7) {
    case 0: {
        Cell styled(value);
        styled.setNumberFormat("0.0" + std::string(std::size_t(k % 3), '0'));
        return styled;
    }
    case 1: {
        Cell noted(value);
        noted.setNote(CellNote("n" + std::to_string(k), "Ana"));
        return noted;
    }
    case 2: {
        Cell both(CellValue::formula("A" + std::to_string(k % 90 + 1) + "+1", SheetFormat::xlsx, value));
        both.setNote(CellNote("f" + std::to_string(k), "Bo"));
        Font bold = Font::standard();
        bold.bold = true;
        both.setFont(bold);
        return both;
    }
    case 3: return Cell(CellValue::formula("SUM(B1:B" + std::to_string(k % 50 + 1) + ")", SheetFormat::xlsx, value));
    default: return Cell(value);
    }
}

}  // namespace

// A store answers as a map from position to cell, whatever order the cells
// come in (rows and columns forward, backward, scattered) and through erases
// and overwrites, bare values and cells with styles, annotations and
// formulas mixed: its iteration gives each stored position once with its
// cell, `get` finds what the map holds, and a copy taken before the changes
// keeps what it held.
TEST(CellStoreMap, AnswersAsAMapThroughAnyOrderOfWrites) {
    struct Order {
        const char* name;
        std::int64_t (*row)(int k);
        std::int64_t (*column)(int k);
    };
    const Order orders[] = {
        {"rows forward", [](int k) { return std::int64_t(1 + k / 37); }, [](int k) { return std::int64_t(1 + k % 37); }},
        {"rows backward", [](int k) { return std::int64_t(60 - k / 37); }, [](int k) { return std::int64_t(37 - k % 37); }},
        {"columns first", [](int k) { return std::int64_t(1 + k % 59); }, [](int k) { return std::int64_t(1 + k / 59); }},
        {"scattered", [](int k) { return std::int64_t(1 + (k * 7919) % 61); },
         [](int k) { return std::int64_t(1 + (k * 104729) % 41); }},
    };
    for (const Order& order : orders) {
        CellStore store;
        using Expected = std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t>;
        Expected expected;
        CellStore snapshot;
        Expected snapshotExpected;
        for (int k = 0; k < 2200; ++k) {
            const CellRef ref{order.row(k), order.column(k)};
            if (k % 5 == 4) {
                EXPECT_EQ(store.erase(ref), expected.erase({ref.row, ref.column})) << order.name << " " << k;
            } else if (k % 3 == 0) {
                const Cell copied = cellWritten(k);
                store.insert_or_assign(ref, copied);
                expected[{ref.row, ref.column}] = k;
            } else {
                store.insert_or_assign(ref, cellWritten(k));
                expected[{ref.row, ref.column}] = k;
            }
            if (k == 1100) {
                snapshot = store;
                snapshotExpected = expected;
            }
        }
        // Each position's cell, whole: value, style, annotations.
        const auto contents = [&](const CellStore& cells, const Expected& wanted) {
            std::size_t visited = 0, unequal = 0;
            Expected seen;
            for (auto it = cells.begin(); it != cells.end(); ++it, ++visited) {
                const std::int64_t k = *(*it).second.value()->integerValue();
                seen[{it->first.row, it->first.column}] = k;
                if (!((*it).second == cellWritten(int(k)))) ++unequal;
            }
            EXPECT_EQ(visited, seen.size()) << order.name;  // no position twice
            EXPECT_EQ(unequal, 0u) << order.name;
            EXPECT_EQ(seen, wanted) << order.name;
        };
        EXPECT_EQ(store.size(), expected.size()) << order.name;
        contents(store, expected);
        contents(snapshot, snapshotExpected);
        for (std::int64_t row = 1; row <= 62; ++row)
            for (std::int64_t column = 1; column <= 42; ++column) {
                const auto found = expected.find({row, column});
                const Cell* cell = store.get({row, column});
                ASSERT_EQ(cell != nullptr, found != expected.end()) << order.name << " " << row << "," << column;
                if (cell) {
                    EXPECT_EQ(cell->value()->integerValue(), found->second) << order.name;
                    EXPECT_EQ(*cell, cellWritten(int(found->second))) << order.name << " " << row << "," << column;
                }
            }
        // Equal however the cells were written: a store built in another order.
        CellStore rebuilt;
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            rebuilt.insert_or_assign({it->first.first, it->first.second}, cellWritten(int(it->second)));
        EXPECT_TRUE(rebuilt == store) << order.name;
        rebuilt.insert_or_assign({1, 1}, Cell(CellValue::integer(-5)));
        EXPECT_EQ(rebuilt == store, expected.count({1, 1}) && expected.at({1, 1}) == -5) << order.name;
        // The same value without the rest of the cell is another cell.
        if (const auto first = expected.begin(); first != expected.end()) {
            const CellRef ref{first->first.first, first->first.second};
            const Cell written = cellWritten(int(first->second));
            if (written.extras() || written.styleRef()) {
                rebuilt.insert_or_assign(ref, Cell(written.value()));
                EXPECT_FALSE(rebuilt.get(ref)->extras() || rebuilt.get(ref)->styleRef()) << order.name;
                EXPECT_FALSE(rebuilt == store) << order.name;
            }
        }
    }
}
