// Delimited text at scale: a file of one million rows of seven fields (made
// here, the same bytes for both sides) read with type inference into a
// workbook, and that workbook written back, beside pandas' read_csv and
// to_csv on the same file (csv_peer.py), timed in the same run, with Python's
// csv.reader's bare parse as the floor. The aims: twice pandas' speed both
// ways, and a read whose peak memory stays within twice the cells' own size.
// The streaming reader and writer do the same rows without a workbook; their
// peak resident memory is reported beside the time.
//
// Each row (67 MB in all): a whole number; one of eight cities; a decimal
// with two places, every seventh negative; an ISO date; true or false; a
// person's name with a number (about 889,000 distinct texts, empty in every
// ninth row); and a note that is empty, "ok", a code with leading zeros, or
// quoted around a comma, a line break or a doubled quote. Numbers, dates and
// truth values are four fields of seven; texts that repeat, texts that do
// not, and empty fields make the rest. peakPerOwn is the peak's growth over
// the cells' own size (below), which the aim puts at 2 or less; workbookMB
// is what stays once the read is done (the cells as the sheet stores them),
// so that the peak less that is the reading's own: the file's bytes and the
// pieces in flight. The same read runs again over the same rows cut so that
// every piece ends inside a quoted line break (a note over a piece's end),
// where the aim for the peak is the same.
#include "RazadUved/IO/SpreadsheetCodec.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVStreamingReader.h"
#include "SheetCSV/CSVStreamingWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <unistd.h>

namespace {

using namespace razad;

constexpr int kRows = 1'000'000;

std::string inputName(const char* variant = "") {
    return "/tmp/csv-bench-" + std::to_string(::getpid()) + variant + ".csv";
}

// The rows below; with `cutsInQuotes`, the row that would run over each
// piece's cut (the first line feed a piece's length past the piece's start)
// gets a quoted note whose line break falls just past the cut instead, so
// that every piece ends inside a record.
void writeInput(const std::string& file, bool cutsInQuotes) {
    std::string text;
    text.reserve(80u << 20);
    const char* cities[] = {"Oslo-Sud", "Lyon-Est", "Porto-Mar", "Graz-West", "Turku-Ala", "Gent-Zuid", "Cork-Nord", "Bern-Ost"};
    const char* given[] = {"Ada", "Bjørn", "Chloé", "Dmitri", "Eun-ji", "Farah", "Gustav", "Hana",
                           "Ines", "José", "Kwame", "Lena", "Mateo", "Nadia", "Olle", "Priya"};
    const char* family[] = {"Andersen", "Brandt", "Castro", "Dubois", "Eriksen", "Fischer", "García", "Horvat",
                            "Ivanova", "Jensen", "Kowalski", "Larsen", "Moreau", "Novak", "Olsen", "Petrov"};
    const char* notes[] = {"", "ok", "", "00417", "\"note, quoted\"", "", "\"first line\nsecond line\"", "ok",
                           "\"say \"\"hi\"\"\"", ""};
    char line[256];
    std::size_t cut = CSVCodec::readPieceBytes;
    for (int i = 1; i <= kRows; ++i) {
        const unsigned mixed = unsigned(i) * 2654435761u;
        char name[64] = "";
        if (i % 9 != 0)
            std::snprintf(name, sizeof name, "%s %s %u", given[mixed >> 28], family[(mixed >> 24) & 15],
                          (mixed >> 4) % 100000);
        const int n = std::snprintf(line, sizeof line, "%d,%s,%s%d.%02d,2024-%02d-%02d,%s,%s,", i, cities[i % 8],
                                    i % 7 == 0 ? "-" : "", (i * 37) % 100000, i % 100, 1 + i % 12, 1 + i % 28,
                                    (i % 3) ? "true" : "false", name);
        text.append(line, std::size_t(n));
        if (cutsInQuotes && text.size() + 40 >= cut) {
            text += '"';
            if (text.size() < cut) text.append(cut - text.size(), 'p');
            text += "\nq\"\r\n";
            cut = text.size() - 4 + CSVCodec::readPieceBytes;  // the piece after starts past the quoted line feed
        } else {
            text.append(notes[(mixed >> 8) % 10]).append("\r\n");
        }
    }
    std::ofstream(file, std::ios::binary) << text;
}

const std::string& inputPath() {
    static const std::string path = [] {
        writeInput(inputName(), false);
        return inputName();
    }();
    return path;
}

const std::string& cutsInQuotesPath() {
    static const std::string path = [] {
        writeInput(inputName("-cuts"), true);
        return inputName("-cuts");
    }();
    return path;
}

ReadOptions inferring() {
    ReadOptions options;
    options.csv.inferTypes = true;
    return options;
}

void setBytes(benchmark::State& state, const std::string& path = inputPath()) {
    state.counters["MB"] = double(std::ifstream(path, std::ios::ate | std::ios::binary).tellg()) / 1e6;
}

// A field of /proc/self/status in MB ("VmHWM:" the peak, "VmRSS:" now).
double statusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return double(std::stoll(line.substr(field.size()))) / 1024;
    return -1;
}

// Starts a new peak at the memory in use now and returns that. What the
// benchmarks before freed goes back to the system first: kept by the heap,
// it was room that a later benchmark's growth did not count.
double resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusMB("VmRSS:");
}

// The cells' own size: sixteen bytes for each stored cell (a value that holds
// a number, a date or a truth value in place) and the UTF-8 bytes of each
// distinct text once, as if every text were kept once and pointed at. Styles,
// positions and the structure that finds a cell are not counted.
struct OwnSize {
    double mb = 0;
    std::size_t distinctTexts = 0;
};
OwnSize cellsOwnSize(const Workbook& workbook) {
    std::size_t cells = 0, textBytes = 0;
    std::unordered_set<std::string_view> texts;
    for (const auto& [ref, cell] : workbook.sheets[0].primaryTable().cells()) {
        ++cells;
        if (const std::optional<std::string_view> text = cell.value() ? cell.value()->textPayload() : std::nullopt)
            if (texts.insert(*text).second) textBytes += text->size();
    }
    return {double(cells * 16 + textBytes) / (1 << 20), texts.size()};
}

// `path` is made before the peak starts.
void readWithInference(benchmark::State& state, const std::string& path) {
    const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
    const double start = resetPeak();
    std::optional<ReadResult> held;
    for (auto _ : state) {
        // Releasing the last read's workbook is not part of reading (nor is
        // dropping pandas' frame in the peer's time).
        state.PauseTiming();
        held.reset();
        state.ResumeTiming();
        held.emplace(codec.readFile(path, inferring()));
        benchmark::DoNotOptimize(held->workbook.sheets[0].primaryTable().cells().size());
    }
    // What one read (its workbook held) added to the memory in use before it,
    // at its peak and once it is done.
    state.counters["peakGrowthMB"] = statusMB("VmHWM:") - start;
    state.counters["workbookMB"] = statusMB("VmRSS:") - start;
    const OwnSize own = cellsOwnSize(held->workbook);
    state.counters["cellsOwnMB"] = own.mb;
    state.counters["distinctTexts"] = double(own.distinctTexts);
    state.counters["peakPerOwn"] = state.counters["peakGrowthMB"] / own.mb;
    setBytes(state, path);
}

void BM_ReadWithInference(benchmark::State& state) { readWithInference(state, inputPath()); }
// The same rows with every piece's cut inside a quoted line break.
void BM_ReadWithInferenceCutsInQuotes(benchmark::State& state) { readWithInference(state, cutsInQuotesPath()); }

void BM_Write(benchmark::State& state) {
    const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
    const Workbook workbook = codec.readFile(inputPath(), inferring()).workbook;
    const std::string out = inputPath() + ".out";
    for (auto _ : state) {
        const WriteResult result = codec.write(workbook, WriteOptions{});
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(result.data.data()),
                                                   std::streamsize(result.data.size()));
    }
    std::remove(out.c_str());
    setBytes(state);
}

void BM_StreamReadWithInference(benchmark::State& state) {
    CSVReadOptions options;
    options.inferTypes = true;
    const CSVStreamingReader reader(inputPath(), options);
    const double start = resetPeak();
    for (auto _ : state) {
        std::int64_t values = 0;
        reader.forEachRecord([&](const CSVStreamingReader::Record& record) { values += std::int64_t(record.size()); });
        benchmark::DoNotOptimize(values);
    }
    // What the reading added to the memory in use when it began.
    state.counters["peakGrowthMB"] = statusMB("VmHWM:") - start;
    setBytes(state);
}

void BM_StreamWrite(benchmark::State& state) {
    CSVReadOptions options;
    options.inferTypes = true;
    std::vector<CSVStreamingReader::Record> records;
    CSVStreamingReader(inputPath(), options).forEachRecord([&](const auto& record) { records.push_back(record); });
    const std::string out = inputPath() + ".stream";
    for (auto _ : state) {
        CSVStreamingWriter writer(out, CSVWriteOptions{});
        for (const auto& record : records) writer.appendValues(record);
        writer.close();
    }
    std::remove(out.c_str());
    setBytes(state);
}

// The peers' figures from one run of csv_peer.py; reported as manual times.
struct PeerTimes {
    double parse = -1, read = -1, write = -1;
};
const PeerTimes& peerTimes() {
    static const PeerTimes times = [] {
        const std::string out = inputPath() + ".peer";
        const std::string command = std::string("/usr/bin/python3 ") + OB_CSV_PEER + " " + inputPath() + " " + out;
        PeerTimes result;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lf %lf %lf", &result.parse, &result.read, &result.write) != 3) result = {};
            if (pclose(pipe) != 0) result = {};
        }
        std::remove(out.c_str());
        return result;
    }();
    return times;
}

void reportPeer(benchmark::State& state, double PeerTimes::*step) {
    for (auto _ : state) {
        if (peerTimes().*step < 0)
            return state.SkipWithError("the peer did not run: /usr/bin/python3 with pandas (setup/apt/bench.txt)");
        state.SetIterationTime(peerTimes().*step);
    }
    setBytes(state);
}

void BM_PeerCsvReaderBareParse(benchmark::State& state) { reportPeer(state, &PeerTimes::parse); }
void BM_PeerPandasReadCsv(benchmark::State& state) { reportPeer(state, &PeerTimes::read); }
void BM_PeerPandasToCsv(benchmark::State& state) { reportPeer(state, &PeerTimes::write); }

}  // namespace

// The generated file goes when the program ends.
struct RemoveInput {
    ~RemoveInput() {
        std::remove(inputName().c_str());
        std::remove(inputName("-cuts").c_str());
    }
} removeInput;

BENCHMARK(BM_ReadWithInference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadWithInferenceCutsInQuotes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerPandasReadCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PeerCsvReaderBareParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerPandasToCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_StreamReadWithInference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
