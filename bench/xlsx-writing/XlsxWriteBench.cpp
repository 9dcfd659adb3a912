// One sheet of a million cells (100,000 rows of ten columns: an integer, four
// decimals, three texts out of a thousand, a date and a flag) written as an
// xlsx file, from the model to the file on disk, beside libxlsxwriter writing
// the same values from its own calls to its file. Both compress at zlib's
// default level. The aim: no more than 0.8 of libxlsxwriter's time.
#include "SheetXLSX/Writing/PackageWriter.h"

#include "RazadUved/Sheet/Sheet.h"

#include <benchmark/benchmark.h>

#ifdef BENCH_WITH_XLSXWRITER
#include <xlsxwriter.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::int64_t kRows = 100'000;
constexpr std::int64_t kColumns = 10;

std::string label(std::int64_t row, std::int64_t column) {
    return "item " + std::to_string((row * 7 + column) % 1000);
}
double decimal(std::int64_t row, std::int64_t column) { return double(row) * 1.25 + double(column) / 8; }
razad::CivilDate day(std::int64_t row) { return razad::CivilDate{2000, 1, 1}.adding(row % 9000); }

const razad::Sheet& millionCellSheet() {
    static const razad::Sheet sheet = [] {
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
        return s;
    }();
    return sheet;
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
    const razad::Sheet& sheet = millionCellSheet();
    const auto path = outputPath("gridwell");
    std::int64_t bytes = 0;
    for (auto _ : state) {
        sheetxlsx::WorkbookWriter::PackageSource source;
        source.sheets = {&sheet};
        const auto result = sheetxlsx::WorkbookWriter::writePackage(source, false, {});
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

}  // namespace
