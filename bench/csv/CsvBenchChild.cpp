// One measured step of the CSV benchmark, in a fresh process of its own, so
// that nothing a benchmark before it left in the heap hides what it takes:
//   CsvBenchChild read FILE
//     one read with type inference; prints "SECONDS PEAK_GROWTH_MB
//     WORKBOOK_MB OWN_MB DISTINCT_TEXTS": the read, from the file's name to
//     the workbook; what it added to the memory in use before it at its
//     peak, and once it is done with its workbook held (the heap trimmed);
//     and the cells' own size. A read in a process of its own pays for the
//     fresh memory of its cells as a person's first read of a file does: a
//     read again in the same process found the heap grown already.
//   CsvBenchChild write FILE OUT
//     FILE read with type inference (not timed), then its workbook written to
//     OUT; prints "SECONDS PROCESSOR_SECONDS": the write, from the workbook to
//     the file on disk, and the processor time of all its threads over it.
#include "RazadUved/IO/SpreadsheetCodec.h"
#include "SheetCSV/CSVCodec.h"

#include "../support/PeakMemory.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// A field of /proc/self/status in MB ("VmHWM" the peak, "VmRSS" now).
double statusMB(const char* field) { return benchsupport::statusKB(field) / 1024; }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "read" && argc == 3) && !(mode == "write" && argc == 4)) {
        std::fprintf(stderr, "usage: %s read FILE | write FILE OUT\n", argv[0]);
        return 2;
    }
    try {
        using namespace razad;
        const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
        ReadOptions options;
        options.csv.inferTypes = true;
        if (mode == "write") {
            const Workbook workbook = codec.readFile(argv[2], options).workbook;
            const double processorStart = benchsupport::processorSeconds();
            const auto began = std::chrono::steady_clock::now();
            const WriteResult result = codec.write(workbook, WriteOptions{});
            std::ofstream out(argv[3], std::ios::binary);
            out.write(reinterpret_cast<const char*>(result.data.data()), std::streamsize(result.data.size()));
            out.close();
            if (!out) throw std::runtime_error("cannot write " + std::string(argv[3]));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::printf("%.6f %.6f\n", seconds, benchsupport::processorSeconds() - processorStart);
            return 0;
        }
        const double start = statusMB("VmRSS");
        const auto began = std::chrono::steady_clock::now();
        const ReadResult read = codec.readFile(argv[2], options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double peak = statusMB("VmHWM") - start;
        malloc_trim(0);
        const double held = statusMB("VmRSS") - start;
        // The cells' own size: sixteen bytes for each stored cell (a value
        // that holds a number, a date or a truth value in place) and the UTF-8
        // bytes of each distinct text once, as if every text were kept once
        // and pointed at. Styles, positions and the structure that finds a
        // cell are not counted.
        std::size_t cells = 0, textBytes = 0;
        std::unordered_set<std::string_view> texts;
        for (const auto& [ref, cell] : read.workbook.sheets[0].primaryTable().cells()) {
            ++cells;
            if (const std::optional<std::string_view> text = cell.value() ? cell.value()->textPayload() : std::nullopt)
                if (texts.insert(*text).second) textBytes += text->size();
        }
        const double own = double(cells * 16 + textBytes) / (1 << 20);
        std::printf("%.6f %.3f %.3f %.3f %zu\n", seconds, peak, held, own, texts.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
