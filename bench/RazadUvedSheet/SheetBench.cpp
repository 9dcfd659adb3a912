// Copying a sheet of one million cells and taking a range view of it (which
// copies the primary table), beside the peer: copying the same cells held in
// a plain std::unordered_map<CellRef, Cell>. Undo in the spreadsheet tab
// copies sheets, so these figures say whether the table wants copy-on-write.
#include "RazadUved/Sheet/Sheet.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

namespace {

constexpr std::int64_t kRows = 100'000;
constexpr std::int64_t kColumns = 10;

const razad::Sheet& millionCellSheet() {
    static const razad::Sheet sheet = [] {
        razad::Sheet s("Data");
        s.modifyPrimaryTable([](razad::Table& table) {
            table.reserveCapacity(std::size_t(kRows * kColumns));
            for (std::int64_t row = 1; row <= kRows; ++row)
                for (std::int64_t column = 1; column <= kColumns; ++column)
                    table.setCell(razad::Cell(razad::CellValue::integer(row * column)), row, column);
        });
        return s;
    }();
    return sheet;
}

void counters(benchmark::State& state) {
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows * kColumns) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SheetCopy(benchmark::State& state) {
    const razad::Sheet& source = millionCellSheet();
    for (auto _ : state) {
        razad::Sheet copy = source;
        benchmark::DoNotOptimize(copy);
    }
    counters(state);
}

void BM_SheetRangeView(benchmark::State& state) {
    const razad::Sheet& source = millionCellSheet();
    const razad::CellRange corner{1, 1, 2, 2, std::nullopt};
    for (auto _ : state) {
        razad::RangeView view = source.rangeView(corner);
        benchmark::DoNotOptimize(view);
    }
    counters(state);
}

// The peer: the cells alone in the standard library's hash map.
void BM_PeerUnorderedMapCopy(benchmark::State& state) {
    const std::unordered_map<razad::CellRef, razad::Cell> source(millionCellSheet().cellStorage().begin(),
                                                                 millionCellSheet().cellStorage().end());
    for (auto _ : state) {
        std::unordered_map<razad::CellRef, razad::Cell> copy = source;
        benchmark::DoNotOptimize(copy);
    }
    counters(state);
}

}  // namespace

BENCHMARK(BM_SheetCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetRangeView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerUnorderedMapCopy)->Unit(benchmark::kMillisecond);
