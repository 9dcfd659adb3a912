// The memory of one CSV read with type inference, in a fresh process of its
// own, so that nothing a benchmark before it left in the heap hides what the
// read takes: CsvReadChild FILE prints "PEAK_GROWTH_MB WORKBOOK_MB OWN_MB
// DISTINCT_TEXTS": what the read added to the memory in use before it at its
// peak, and once it is done with its workbook held (the heap trimmed); and
// the cells' own size.
#include "RazadUved/IO/SpreadsheetCodec.h"
#include "SheetCSV/CSVCodec.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <malloc.h>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// A field of /proc/self/status in MB ("VmHWM:" the peak, "VmRSS:" now).
double statusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return double(std::stoll(line.substr(field.size()))) / 1024;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    try {
        using namespace razad;
        const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
        ReadOptions options;
        options.csv.inferTypes = true;
        const double start = statusMB("VmRSS:");
        const ReadResult read = codec.readFile(argv[1], options);
        const double peak = statusMB("VmHWM:") - start;
        malloc_trim(0);
        const double held = statusMB("VmRSS:") - start;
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
        std::printf("%.3f %.3f %.3f %zu\n", peak, held, own, texts.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
