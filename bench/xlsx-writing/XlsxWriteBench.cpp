// Two comparisons with libxlsxwriter, which writes each workbook from its own
// calls in the same run:
// - one sheet of a million cells (100,000 rows of ten columns: an integer,
//   four decimals, three texts out of a thousand, a date and a flag) written
//   from the model to the file on disk;
// - ru-probe's copy (the file libxlsxwriter wrote, read and written again)
//   beside libxlsxwriter writing it, for each shape of WritingShapes.h: each
//   write in a fresh process of its own (XlsxWriteBenchChild), the two taking
//   turns so that the machine's load falls on both alike, each going first
//   in every other pair: on a virtual machine that hands freed memory back
//   to its host, the process that follows another pays for touching memory
//   anew (always after libxlsxwriter, the copy of many_sheets spent half a
//   second more zeroing pages in the kernel). The copy reads the file of one
//   untimed libxlsxwriter write made before the pairs. Each pair gives one
//   ratio of times; "x time" is their median, "x time lo" and "x time hi"
//   their range, "x peak" the ratio of the highest peaks, "ours cpu s" and
//   "lxw cpu s" the median processor time over all threads (the copy
//   compresses on helper threads, libxlsxwriter on one), "lxw file MB" and
//   "copy file MB" the sizes (the copy deflates at level 5, libxlsxwriter at
//   zlib's default 6).
// The aims: no more than 0.8 of libxlsxwriter's time, and a copy's peak no
// more than twice libxlsxwriter's. BENCH_WRITE_PAIRS sets the pairs per shape
// (5 when unset).
#include "SheetXLSX/Writing/PackageWriter.h"

#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include <benchmark/benchmark.h>

#ifdef BENCH_WITH_XLSXWRITER
#include <xlsxwriter.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef BENCH_WRITE_CHILD
#include "../support/ChildProcess.h"
#include "WritingShapes.h"
#endif

namespace {

constexpr std::int64_t kRows = 100'000;
constexpr std::int64_t kColumns = 10;

std::string label(std::int64_t row, std::int64_t column) {
    return "item " + std::to_string((row * 7 + column) % 1000);
}
double decimal(std::int64_t row, std::int64_t column) { return double(row) * 1.25 + double(column) / 8; }
razad::CivilDate day(std::int64_t row) { return razad::CivilDate{2000, 1, 1}.adding(row % 9000); }

const razad::Workbook& millionCellWorkbook() {
    static const razad::Workbook workbook = [] {
        razad::Sheet s("Data");
        for (std::int64_t row = 1; row <= kRows; ++row) {
            s.setValue(razad::CellValue::integer(row), row, 1);
            for (std::int64_t column = 2; column <= 5; ++column) {
                s.setValue(razad::CellValue::fromDouble(decimal(row, column)), row, column);
            }
            for (std::int64_t column = 6; column <= 8; ++column) {
                s.setValue(razad::CellValue::text(label(row, column)), row, column);
            }
            s.setValue(razad::CellValue::date(day(row)), row, 9);
            s.setValue(razad::CellValue::boolean(row % 2 == 0), row, 10);
        }
        return razad::Workbook(std::vector<razad::Sheet>{std::move(s)});
    }();
    return workbook;
}

std::filesystem::path outputPath(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()) + ".xlsx");
}

void cellCounters(benchmark::State& state, std::int64_t bytes) {
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows * kColumns) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file MB"] = double(bytes) / 1e6;
}

void BM_GridwellWritesTheMillionCellSheet(benchmark::State& state) {
    const razad::Workbook& workbook = millionCellWorkbook();
    const auto path = outputPath("gridwell");
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const auto result = sheetxlsx::WorkbookWriter::writeWorkbookPackage(workbook, false, {});
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(result.data.data()), std::streamsize(result.data.size()));
        out.close();
        bytes = std::int64_t(result.data.size());
    }
    std::filesystem::remove(path);
    cellCounters(state, bytes);
}
BENCHMARK(BM_GridwellWritesTheMillionCellSheet)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef BENCH_WITH_XLSXWRITER
void BM_LibxlsxwriterWritesTheMillionCellSheet(benchmark::State& state) {
    // The texts are made before the clock runs, as the model's are.
    std::vector<std::string> labels;
    for (std::int64_t row = 1; row <= kRows; ++row) {
        for (std::int64_t column = 6; column <= 8; ++column) labels.push_back(label(row, column));
    }
    const auto path = outputPath("libxlsxwriter");
    for (auto _ : state) {
        lxw_workbook* book = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
        lxw_format* dateFormat = workbook_add_format(book);
        format_set_num_format(dateFormat, "yyyy-mm-dd");
        std::size_t next = 0;
        for (std::int64_t row = 1; row <= kRows; ++row) {
            const auto r = lxw_row_t(row - 1);
            worksheet_write_number(sheet, r, 0, double(row), nullptr);
            for (std::int64_t column = 2; column <= 5; ++column) {
                worksheet_write_number(sheet, r, lxw_col_t(column - 1), decimal(row, column), nullptr);
            }
            for (std::int64_t column = 6; column <= 8; ++column) {
                worksheet_write_string(sheet, r, lxw_col_t(column - 1), labels[next++].c_str(), nullptr);
            }
            const auto d = day(row);
            lxw_datetime when{int(d.year), int(d.month), int(d.day), 0, 0, 0};
            worksheet_write_datetime(sheet, r, 8, &when, dateFormat);
            worksheet_write_boolean(sheet, r, 9, row % 2 == 0, nullptr);
        }
        if (workbook_close(book) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    }
    const auto bytes = std::int64_t(std::filesystem::file_size(path));
    std::filesystem::remove(path);
    cellCounters(state, bytes);
}
BENCHMARK(BM_LibxlsxwriterWritesTheMillionCellSheet)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

#ifdef BENCH_WRITE_CHILD
struct ChildRun {
    double seconds = 0;
    double peakMB = 0;
    double processorSeconds = 0;
};

// One write in a child process; none when it failed.
std::optional<ChildRun> runChild(const std::vector<std::string>& argv) {
    const auto child = benchsupport::runChild(argv);
    ChildRun run;
    double peakKB = 0;
    std::istringstream line(child ? child->out : std::string());
    if (!(line >> run.seconds >> peakKB >> run.processorSeconds)) return std::nullopt;
    run.peakMB = peakKB / 1024.0;
    return run;
}

int pairsPerShape() {
    const char* text = std::getenv("BENCH_WRITE_PAIRS");
    const int pairs = text ? std::atoi(text) : 0;
    return pairs > 0 ? pairs : 5;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

void BM_CopyBesideLibxlsxwriter(benchmark::State& state, std::string_view shape) {
    const auto written = outputPath(("lxw-" + std::string(shape)).c_str());
    const auto rewritten = outputPath(("lxw-again-" + std::string(shape)).c_str());
    const auto copied = outputPath(("copy-" + std::string(shape)).c_str());
    std::vector<double> ours, theirs, ratios, ourProcessor, theirProcessor;
    double ourPeak = 0, theirPeak = 0;
    const auto writeLxw = [&] { return runChild({BENCH_WRITE_CHILD, "lxw", std::string(shape), rewritten.string()}); };
    const auto copyLxw = [&] { return runChild({BENCH_WRITE_CHILD, "copy", written.string(), copied.string()}); };
    const bool haveInput = runChild({BENCH_WRITE_CHILD, "lxw", std::string(shape), written.string()}).has_value();
    bool lxwFirst = true;
    for (auto _ : state) {
        std::optional<ChildRun> lxw, copy;
        if (haveInput) {
            if (lxwFirst) lxw = writeLxw();
            copy = copyLxw();
            if (!lxwFirst) lxw = writeLxw();
        }
        lxwFirst = !lxwFirst;
        if (!lxw || !copy) {
            state.SkipWithError(lxw ? "the copy failed" : "libxlsxwriter failed");
            break;
        }
        state.SetIterationTime(copy->seconds);
        ours.push_back(copy->seconds);
        theirs.push_back(lxw->seconds);
        ratios.push_back(copy->seconds / lxw->seconds);
        ourProcessor.push_back(copy->processorSeconds);
        theirProcessor.push_back(lxw->processorSeconds);
        ourPeak = std::max(ourPeak, copy->peakMB);
        theirPeak = std::max(theirPeak, lxw->peakMB);
    }
    if (!ratios.empty()) {
        state.counters["ours s"] = median(ours);
        state.counters["lxw s"] = median(theirs);
        state.counters["x time"] = median(ratios);
        state.counters["x time lo"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["x time hi"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["ours cpu s"] = median(ourProcessor);
        state.counters["lxw cpu s"] = median(theirProcessor);
        state.counters["ours MB"] = ourPeak;
        state.counters["lxw MB"] = theirPeak;
        state.counters["x peak"] = ourPeak / theirPeak;
        state.counters["lxw file MB"] = double(std::filesystem::file_size(written)) / 1e6;
        state.counters["copy file MB"] = double(std::filesystem::file_size(copied)) / 1e6;
    }
    std::filesystem::remove(written);
    std::filesystem::remove(rewritten);
    std::filesystem::remove(copied);
}

const bool shapesRegistered = [] {
    for (const auto& shape : writebench::shapes()) {
        benchmark::RegisterBenchmark(("BM_CopyBesideLibxlsxwriter/" + std::string(shape.name)).c_str(),
                                     BM_CopyBesideLibxlsxwriter, shape.name)
            ->UseManualTime()
            ->Iterations(pairsPerShape())
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();
#endif

}  // namespace
