// The two costs the spreadsheet tab's undo leans on, on a workbook whose
// sheet "Data" holds one million cells (100,000 rows by 10 columns, the last
// column a formula per row) beside a small "Report" sheet that names it:
//  - a snapshot: copying the workbook and then changing one cell of the
//    copy, 50 times over (the tab keeps 50 undo snapshots);
//  - one row inserted at row 2 of "Data", formulas of both sheets rewritten.
// Each stands beside its peer, measured in the same run: the same cells held
// in a plain std::unordered_map<CellRef, Cell>, copied whole for a snapshot
// and rebuilt with shifted keys for the insertion (no formula rewritten),
// which is what a table without shared storage would have to do at least.
#include "RazadUved/Sheet/Workbook.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::int64_t kRows = 100'000;
constexpr std::int64_t kColumns = 10;
constexpr int kSnapshots = 50;

using PlainCells = std::unordered_map<razad::CellRef, razad::Cell>;

const razad::Workbook& millionCellWorkbook() {
    static const razad::Workbook workbook = [] {
        razad::Sheet data("Data");
        data.modifyPrimaryTable([](razad::Table& table) {
            table.reserveCapacity(std::size_t(kRows * kColumns));
            for (std::int64_t row = 1; row <= kRows; ++row) {
                for (std::int64_t column = 1; column < kColumns; ++column)
                    table.setCell(razad::Cell(razad::CellValue::integer(row * column)), row, column);
                const std::string text = "A" + std::to_string(row) + "*2+SUM(B" + std::to_string(row) + ":I" +
                                         std::to_string(row) + ")";
                table.setCell(razad::Cell(razad::CellValue::formula(text, razad::SheetFormat::xlsx)), row, kColumns);
            }
        });
        razad::Sheet report("Report");
        for (std::int64_t row = 1; row <= 100; ++row)
            report.setValue(razad::CellValue::formula("Data!J" + std::to_string(row * 10), razad::SheetFormat::xlsx),
                            row, 1);
        return razad::Workbook({std::move(data), std::move(report)});
    }();
    return workbook;
}

const PlainCells& plainCells() {
    static const PlainCells cells(millionCellWorkbook().sheets[0].cellStorage().begin(),
                                  millionCellWorkbook().sheets[0].cellStorage().end());
    return cells;
}

void cellCounter(benchmark::State& state) {
    state.counters["cells"] = double(kRows * kColumns);
}

// Bytes the heap holds now.
double heapInUse() { return double(mallinfo2().uordblks); }

// 50 snapshots, each followed by a one-cell edit of the copy.
void BM_WorkbookSnapshotThenEdit(benchmark::State& state) {
    const razad::Workbook& source = millionCellWorkbook();
    double held = 0;
    for (auto _ : state) {
        const double before = heapInUse();
        std::vector<razad::Workbook> snapshots;
        snapshots.reserve(kSnapshots);
        for (int i = 0; i < kSnapshots; ++i) {
            snapshots.push_back(source);
            snapshots.back().sheets.modify(0, [&](razad::Sheet& sheet) {
                sheet.setValue(razad::CellValue::integer(i), std::int64_t(i) * 1000 + 1, 1);
            });
        }
        benchmark::DoNotOptimize(snapshots);
        held = heapInUse() - before;
    }
    cellCounter(state);
    state.counters["heldMB"] = held / 1e6;  // what the 50 edited snapshots hold
}

// Fifty whole copies of a million cells would hold gigabytes on a machine
// shared with others, so each copy goes before the next is made: the time is
// that of the 50 copies and edits, the held bytes those of one copy times 50.
void BM_PeerPlainMapSnapshotThenEdit(benchmark::State& state) {
    const PlainCells& source = plainCells();
    double held = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSnapshots; ++i) {
            const double before = heapInUse();
            PlainCells snapshot = source;
            snapshot[razad::CellRef{std::int64_t(i) * 1000 + 1, 1}] = razad::Cell(razad::CellValue::integer(i));
            benchmark::DoNotOptimize(snapshot);
            held = (heapInUse() - before) * kSnapshots;
        }
    }
    cellCounter(state);
    state.counters["heldMB"] = held / 1e6;
}

// The edit runs on a fresh snapshot each time, as after an undo point.
void BM_WorkbookInsertRowAt2(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        razad::Workbook book = millionCellWorkbook();
        state.ResumeTiming();
        book.insertRows("Data", 2, 1);
        benchmark::DoNotOptimize(book);
        state.PauseTiming();
        book = razad::Workbook();  // letting go of the unshared cells is not the edit's cost
        state.ResumeTiming();
    }
    cellCounter(state);
    state.counters["formulas"] = double(kRows + 100);
}

void BM_PeerPlainMapShiftKeys(benchmark::State& state) {
    const PlainCells& source = plainCells();
    for (auto _ : state) {
        PlainCells shifted;
        shifted.reserve(source.size());
        for (const auto& [ref, cell] : source)
            shifted.emplace(razad::CellRef{ref.row >= 2 ? ref.row + 1 : ref.row, ref.column}, cell);
        benchmark::DoNotOptimize(shifted);
        state.PauseTiming();
        shifted = PlainCells();
        state.ResumeTiming();
    }
    cellCounter(state);
}

}  // namespace

BENCHMARK(BM_WorkbookSnapshotThenEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerPlainMapSnapshotThenEdit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WorkbookInsertRowAt2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerPlainMapShiftKeys)->Unit(benchmark::kMillisecond);
