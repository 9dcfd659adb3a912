// Filling a table with one million cells the way the readers do (row by row;
// whole numbers, decimals, dates, truth values and texts taken from a table
// of shared strings), then dropping it, beside the peer: the same cells put
// into a reserved std::unordered_map<CellRef, Cell>. Each reports the heap
// bytes a stored cell costs (cells, values, tiles and index together), as
// the readers' speed and the size of a loaded workbook both follow it.
#include "RazadUved/Sheet/Table.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::int64_t kRows = 50'000;
constexpr std::int64_t kColumns = 20;
constexpr double kCells = double(kRows * kColumns);

const std::vector<razad::CellValue>& sharedStrings() {
    static const std::vector<razad::CellValue> strings = [] {
        std::vector<razad::CellValue> out;
        for (int i = 0; i < 5000; ++i) out.push_back(razad::CellValue::text("item-" + std::to_string(i)));
        return out;
    }();
    return strings;
}

const std::vector<razad::Decimal>& decimals() {
    static const std::vector<razad::Decimal> values = [] {
        std::vector<razad::Decimal> out;
        for (int i = 0; i < 1000; ++i) out.push_back(*razad::Decimal::parse(std::to_string(i) + ".25"));
        return out;
    }();
    return values;
}

// Half the columns shared texts, the rest numbers of two kinds and dates.
razad::Cell cellAt(std::int64_t row, std::int64_t column) {
    switch (column % 4) {
    case 0:
    case 2: return razad::Cell(sharedStrings()[std::size_t((row * 7 + column) % 5000)]);
    case 1: return razad::Cell(razad::CellValue::integer(row * column));
    default:
        if (column % 8 == 3)
            return razad::Cell(razad::CellValue::number(decimals()[std::size_t(row % 1000)]));
        return razad::Cell(razad::CellValue::date(razad::CivilDate{2024, 1 + row % 12, 1 + row % 28}));
    }
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void counters(benchmark::State& state, double bytesPerCell) {
    state.counters["cells/s"] = benchmark::Counter(kCells * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["heap B/cell"] = bytesPerCell;
}

void BM_TableFillAndDrop(benchmark::State& state) {
    sharedStrings();
    decimals();
    double bytesPerCell = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        razad::Table table;
        table.reserveCapacity(std::size_t(kCells));
        for (std::int64_t row = 1; row <= kRows; ++row)
            for (std::int64_t column = 1; column <= kColumns; ++column) table.setCell(cellAt(row, column), row, column);
        bytesPerCell = double(heapInUse() - before) / kCells;
        benchmark::DoNotOptimize(table.cells().size());
    }
    counters(state, bytesPerCell);
}
BENCHMARK(BM_TableFillAndDrop)->Unit(benchmark::kMillisecond);

void BM_PeerUnorderedMapFillAndDrop(benchmark::State& state) {
    sharedStrings();
    decimals();
    double bytesPerCell = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        std::unordered_map<razad::CellRef, razad::Cell> cells;
        cells.reserve(std::size_t(kCells));
        for (std::int64_t row = 1; row <= kRows; ++row)
            for (std::int64_t column = 1; column <= kColumns; ++column)
                cells.insert_or_assign(razad::CellRef{row, column}, cellAt(row, column));
        bytesPerCell = double(heapInUse() - before) / kCells;
        benchmark::DoNotOptimize(cells.size());
    }
    counters(state, bytesPerCell);
}
BENCHMARK(BM_PeerUnorderedMapFillAndDrop)->Unit(benchmark::kMillisecond);

}  // namespace
