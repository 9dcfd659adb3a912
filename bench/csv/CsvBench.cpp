// Delimited text at scale, on four shapes of file (made here, the same bytes
// for both sides): each read with type inference into a workbook, and that
// workbook written back, beside pandas' read_csv and to_csv on the same file
// (csv_peer.py, three runs, each in a fresh interpreter), timed in the same
// run, with Python's csv.reader's bare parse as the floor. pandas reads as a
// user calls it: its own inference of numbers and truth values, no dates.
// The aims: twice pandas' speed both ways ("x pandas" is pandas' median time
// over ours, "x pandas lo" and "hi" the range over the runs of both; a
// write's "cpu s" is its processor time over all threads, where pandas uses
// one), and a read whose peak memory stays within one and a half times the
// cells' own size ("peakPerOwn"). The streaming reader and writer do the
// mixed rows without a workbook; their peak resident memory is reported
// beside the time.
//
// mixed (1,000,000 rows, 67 MB): a whole number; one of eight cities; a
// decimal with two places, every seventh negative; an ISO date; true or
// false; a person's name with a number (about 889,000 distinct texts, empty
// in every ninth row); and a note that is empty, "ok", a code with leading
// zeros, or quoted around a comma, a line break or a doubled quote. The same
// read runs again over the same rows with a note of a quoted line break over
// every piece's length (a piece cut at the first line feed that far in would
// end inside it), where the aim for the peak is the same.
// numbers (1,000,000 rows of 8): whole numbers, decimals of two places,
// negative ones, small and large numbers in exponent form, long fractions.
// long_texts (30,000 rows): a whole number and five texts of 100 to 1,000
// bytes of prose, quoted around their commas, doubled quotes and line breaks.
// wide (5,000 rows of 1,000 columns): numbers, with a short text in every
// tenth column.
//
// Each read runs on one processor, on two, and on all the program may use
// ("cores:1", "cores:2", "cores:all": the first of the processors it was
// started on, as taskset gives them), and pandas' read in the same run on the
// same processors, since a person's machine has two to eight where a server
// has many. DuckDB's read_csv into a table in memory is the second peer of
// each read, on the same processors with as many threads: "x duckdb" (its
// median time over ours) is its default read_csv, which sniffs the dialect,
// the header and the columns' types (dates included); where its sniffer
// cannot read the file it is told the dialect, as a user would have to
// ("told the dialect" 1 on its line). "x duckdb told" is read_csv told the
// dialect on every shape, which spares it the sniffing (peers/duckdb-read.mjs
// under Node, from setup/npm/csv-read-peers.sh). The aims beside them: at
// least pandas' speed on one processor and twice it on two, DuckDB's on one,
// on every shape.
//
// Each read and each write is timed in a fresh process (CsvBenchChild), as
// pandas' and DuckDB's are, so that what earlier reads left in the heap
// spares no read its fresh memory and hides nothing of its peak: peakPerOwn is
// the highest peak's growth over the cells' own size (sixteen bytes a cell
// and each distinct text's bytes once); workbookMB is what stays once the
// read is done (the cells as the sheet stores them, 16 bytes a cell and each
// stored text's box), so that the peak less that is the reading's own: the
// pieces in flight.
#include "RazadUved/IO/SpreadsheetCodec.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVStreamingReader.h"
#include "SheetCSV/CSVStreamingWriter.h"

#include "../support/ChildProcess.h"
#include "../support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sched.h>
#include <optional>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace razad;

constexpr int kRows = 1'000'000;

std::string inputName(const std::string& variant) {
    return "/tmp/csv-bench-" + std::to_string(::getpid()) + "-" + variant + ".csv";
}

// The mixed rows; with `cutsInQuotes`, the row that would run over each
// piece's length (from the end of the note before) gets a quoted note whose
// line break falls just past it instead: the first line feed past each
// piece's length lies inside a record.
std::string mixedRows(bool cutsInQuotes) {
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
    return text;
}

// A fixed pseudo-random sequence (xorshift64*), the same file on every machine.
struct Sequence {
    std::uint64_t state;
    explicit Sequence(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t below(std::uint64_t n) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (state * 0x2545F4914F6CDD1Dull) % n;
    }
};

// A number as the shape's files write them: its shortest text.
void appendNumber(std::string& text, Sequence& random) {
    char buffer[64];
    int n = 0;
    switch (random.below(6)) {
    case 0: n = std::snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)random.below(10'000'000)); break;
    case 1: n = std::snprintf(buffer, sizeof buffer, "%llu.%02llu", (unsigned long long)random.below(100'000),
                              (unsigned long long)random.below(100)); break;
    case 2: n = std::snprintf(buffer, sizeof buffer, "-%llu.%llu", (unsigned long long)random.below(1'000),
                              (unsigned long long)random.below(1'000)); break;
    case 3: n = std::snprintf(buffer, sizeof buffer, "%llu.%llue-%02llu", (unsigned long long)random.below(10),
                              (unsigned long long)random.below(100), 5 + (unsigned long long)random.below(20)); break;
    case 4: n = std::snprintf(buffer, sizeof buffer, "%llu%09llu", 1 + (unsigned long long)random.below(9'000'000),
                              (unsigned long long)random.below(1'000'000'000)); break;
    default: n = std::snprintf(buffer, sizeof buffer, "0.%llu", 1 + (unsigned long long)random.below(1'000'000'000'000ull)); break;
    }
    text.append(buffer, std::size_t(n));
}

std::string numberRows() {
    std::string text;
    Sequence random(11);
    for (int i = 1; i <= kRows; ++i) {
        for (int c = 0; c < 8; ++c) {
            if (c > 0) text += ',';
            appendNumber(text, random);
        }
        text += "\r\n";
    }
    return text;
}

std::string longTextRows() {
    const char* words[] = {"the", "report", "says", "and", "Zürich", "deliveries,", "\"quoted\"", "résumé",
                           "of", "budget", "north", "café", "to", "review", "週報", "Москва", "margin", "status",
                           "forecast", "O'Neil"};
    std::string text;
    Sequence random(12);
    for (int i = 1; i <= 30'000; ++i) {
        text += std::to_string(i);
        for (int c = 0; c < 5; ++c) {
            std::string field;
            const std::size_t length = 100 + random.below(900);
            while (field.size() < length) {
                if (!field.empty()) field += random.below(30) == 0 ? "\n" : " ";
                field += words[random.below(20)];
            }
            text += ",";
            text += CSVCodec::quoteField(field, U',', U'"');
        }
        text += "\r\n";
    }
    return text;
}

std::string wideRows() {
    std::string text;
    Sequence random(13);
    for (int i = 1; i <= 5'000; ++i) {
        for (int c = 0; c < 1'000; ++c) {
            if (c > 0) text += ',';
            if (c % 10 == 9) text += "code-" + std::to_string(random.below(500));
            else appendNumber(text, random);
        }
        text += "\r\n";
    }
    return text;
}

struct FileShape {
    const char* name;
    std::string (*rows)();
};
const FileShape shapes[] = {
    {"mixed", [] { return mixedRows(false); }},
    {"numbers", numberRows},
    {"long_texts", longTextRows},
    {"wide", wideRows},
};

// Each file is made once, when first used, before any peak starts.
const std::string& inputPath(const std::string& shape) {
    static std::map<std::string, std::string> made;
    if (const auto found = made.find(shape); found != made.end()) return found->second;
    std::string text;
    for (const FileShape& s : shapes)
        if (shape == s.name) text = s.rows();
    if (shape == "mixed_cuts") text = mixedRows(true);
    const std::string path = inputName(shape);
    std::ofstream(path, std::ios::binary) << text;
    return made.emplace(shape, path).first->second;
}

void setBytes(benchmark::State& state, const std::string& path) {
    state.counters["MB"] = double(std::ifstream(path, std::ios::ate | std::ios::binary).tellg()) / 1e6;
}

// A field of /proc/self/status in MB ("VmHWM" the peak, "VmRSS" now).
double statusMB(const char* field) { return benchsupport::statusKB(field) / 1024; }

// Starts a new peak at the memory in use now and returns that. What the
// benchmarks before freed goes back to the system first: kept by the heap,
// it was room that a later benchmark's growth did not count.
double resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusMB("VmRSS");
}

// One read, timed and measured by CsvBenchChild in a fresh process on the
// processors the calling thread is held to.
struct ChildRead {
    double seconds = 0, peakGrowthMB = 0, workbookMB = 0, ownMB = 0, distinctTexts = 0;
};
std::optional<ChildRead> readInChild(const std::string& path) {
    const auto child = benchsupport::runChild({OB_CSV_CHILD, "read", path});
    ChildRead read;
    std::istringstream line(child ? child->out : std::string());
    if (!(line >> read.seconds >> read.peakGrowthMB >> read.workbookMB >> read.ownMB >> read.distinctTexts))
        return std::nullopt;
    return read;
}

// The processors the program was started on, and the calling thread (and
// the threads and processes it starts) held to the first `count` of them,
// all of them for 0.
const std::vector<int>& startingProcessors() {
    static const std::vector<int> processors = [] {
        std::vector<int> found;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int k = 0; k < CPU_SETSIZE; ++k)
                if (CPU_ISSET(k, &set)) found.push_back(k);
        return found;
    }();
    return processors;
}
void holdToProcessors(std::size_t count) {
    const std::vector<int>& all = startingProcessors();
    if (count == 0 || count > all.size()) count = all.size();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t k = 0; k < count; ++k) CPU_SET(all[k], &set);
    sched_setaffinity(0, sizeof set, &set);
}
const bool startingProcessorsKnown = !startingProcessors().empty();

// The peers' figures from kPeerRuns runs of csv_peer.py on one shape's file.
constexpr int kPeerRuns = 3;
struct PeerTimes {
    std::vector<double> parse, read, write;
};
const PeerTimes& peerTimes(const std::string& shape, std::size_t cores = 0) {
    static std::map<std::pair<std::string, std::size_t>, PeerTimes> measured;
    if (const auto found = measured.find({shape, cores}); found != measured.end()) return found->second;
    holdToProcessors(cores);
    const std::string& input = inputPath(shape);
    const std::string out = input + ".peer";
    const std::vector<std::string> command{OB_PYTHON, OB_CSV_PEER, input, out, "1"};
    PeerTimes result;
    for (int run = 0; run < kPeerRuns; ++run) {
        const auto child = benchsupport::runChild(command);
        double parse = 0, read = 0, write = 0;
        std::istringstream line(child ? child->out : std::string());
        if (!(line >> parse >> read >> write)) {
            result = {};
            break;
        }
        result.parse.push_back(parse);
        result.read.push_back(read);
        result.write.push_back(write);
    }
    std::remove(out.c_str());
    holdToProcessors(0);
    return measured.emplace(std::pair(shape, cores), std::move(result)).first->second;
}

// DuckDB's times and peaks from kPeerRuns runs of peers/duckdb-read.mjs, each
// in a fresh process, on the same processors as a read on `cores` and as many
// threads: its default read_csv (`read`; `toldOnce` when its sniffer could not
// read the file, so that it was told the dialect, as a user would have to),
// and read_csv told the dialect (`toldRead`), which spares it the sniffing;
// none when it could not run.
struct DuckDBTimes {
    std::vector<double> read, peakMB, toldRead;
    bool toldOnce = false;
};
const DuckDBTimes& duckdbTimes(const std::string& shape, std::size_t cores) {
    static std::map<std::pair<std::string, std::size_t>, DuckDBTimes> measured;
    if (const auto found = measured.find({shape, cores}); found != measured.end()) return found->second;
    holdToProcessors(cores);
    const std::size_t threads = cores == 0 ? startingProcessors().size() : cores;
    DuckDBTimes result;
    bool failed = false;
    for (int run = 0; run < kPeerRuns && !failed; ++run) {
        for (const char* how : {"default", "told"}) {
            const auto child = benchsupport::runChild({OB_CSV_PEER_INSTALL OB_NPM_SET_NODE,
                                                       OB_CSV_PEER_SCRIPTS "/duckdb-read.mjs", inputPath(shape),
                                                       std::to_string(threads), how},
                                                      {"NODE_PATH=" OB_CSV_PEER_INSTALL "/node_modules"});
            double seconds = 0, cells = 0, peakKB = 0;
            int told = 0;
            std::istringstream line(child ? child->out : std::string());
            if (!(line >> seconds >> cells >> peakKB >> told) || cells <= 0) {
                failed = true;
                break;
            }
            if (std::string_view(how) == "told") {
                result.toldRead.push_back(seconds);
                continue;
            }
            result.read.push_back(seconds);
            result.peakMB.push_back(peakKB / 1024);
            result.toldOnce = result.toldOnce || told != 0;
        }
    }
    if (failed) result = {};
    holdToProcessors(0);
    return measured.emplace(std::pair(shape, cores), std::move(result)).first->second;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n == 0 ? 0 : n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// A peer's times over ours: the medians' ratio, and the lowest and highest a
// pair of runs gives.
void peerRatios(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs,
                const std::string& peer = "pandas") {
    if (ours.empty() || theirs.empty()) return;
    state.counters["x " + peer] = median(theirs) / median(ours);
    state.counters["x " + peer + " lo"] =
        *std::min_element(theirs.begin(), theirs.end()) / *std::max_element(ours.begin(), ours.end());
    state.counters["x " + peer + " hi"] =
        *std::max_element(theirs.begin(), theirs.end()) / *std::min_element(ours.begin(), ours.end());
}

void BM_ReadWithInference(benchmark::State& state, const std::string& shape, std::size_t cores) {
    const std::string& path = inputPath(shape);
    const PeerTimes& peer = shape != "mixed_cuts" ? peerTimes(shape, cores) : PeerTimes{};
    const DuckDBTimes& duckdb = shape != "mixed_cuts" ? duckdbTimes(shape, cores) : DuckDBTimes{};
    holdToProcessors(cores);
    state.counters["cores"] = double(cores == 0 ? startingProcessors().size() : cores);
    std::vector<double> seconds;
    std::optional<ChildRead> largest;  // the read of the highest peak
    for (auto _ : state) {
        // Each read in a fresh process, as pandas' and DuckDB's are.
        const std::optional<ChildRead> read = readInChild(path);
        if (!read) {
            state.SkipWithError("the reading child failed");
            break;
        }
        seconds.push_back(read->seconds);
        state.SetIterationTime(read->seconds);
        if (!largest || read->peakGrowthMB > largest->peakGrowthMB) largest = read;
    }
    holdToProcessors(0);
    setBytes(state, path);
    // What one read (its workbook held) added to the memory in use before it,
    // at its peak and once it is done, in a process that did nothing else.
    if (largest) {
        state.counters["peakGrowthMB"] = largest->peakGrowthMB;
        state.counters["workbookMB"] = largest->workbookMB;
        state.counters["cellsOwnMB"] = largest->ownMB;
        state.counters["distinctTexts"] = largest->distinctTexts;
        state.counters["peakPerOwn"] = largest->peakGrowthMB / largest->ownMB;
    }
    if (shape != "mixed_cuts") {
        peerRatios(state, seconds, peer.read);
        peerRatios(state, seconds, duckdb.read, "duckdb");
        peerRatios(state, seconds, duckdb.toldRead, "duckdb told");
    }
}

void BM_Write(benchmark::State& state, const std::string& shape) {
    const std::string out = inputPath(shape) + ".out";
    std::vector<double> seconds, processor;
    for (auto _ : state) {
        const auto child = benchsupport::runChild({OB_CSV_CHILD, "write", inputPath(shape), out});
        double written = 0, busy = 0;
        std::istringstream line(child ? child->out : std::string());
        if (!(line >> written >> busy)) {
            state.SkipWithError("the writing child failed");
            break;
        }
        seconds.push_back(written);
        processor.push_back(busy);
        state.SetIterationTime(written);
    }
    if (!processor.empty()) state.counters["cpu s"] = median(processor);
    std::remove(out.c_str());
    setBytes(state, inputPath(shape));
    peerRatios(state, seconds, peerTimes(shape).write);
}

void BM_StreamReadWithInference(benchmark::State& state) {
    CSVReadOptions options;
    options.inferTypes = true;
    const CSVStreamingReader reader(inputPath("mixed"), options);
    const double start = resetPeak();
    for (auto _ : state) {
        std::int64_t values = 0;
        reader.forEachRecord([&](const CSVStreamingReader::Record& record) { values += std::int64_t(record.size()); });
        benchmark::DoNotOptimize(values);
    }
    // What the reading added to the memory in use when it began.
    state.counters["peakGrowthMB"] = statusMB("VmHWM") - start;
    setBytes(state, inputPath("mixed"));
}

void BM_StreamWrite(benchmark::State& state) {
    CSVReadOptions options;
    options.inferTypes = true;
    std::vector<CSVStreamingReader::Record> records;
    CSVStreamingReader(inputPath("mixed"), options).forEachRecord([&](const auto& record) { records.push_back(record); });
    const std::string out = inputPath("mixed") + ".stream";
    for (auto _ : state) {
        CSVStreamingWriter writer(out, CSVWriteOptions{});
        for (const auto& record : records) writer.appendValues(record);
        writer.close();
    }
    std::remove(out.c_str());
    setBytes(state, inputPath("mixed"));
}

// The peer's runs as manual times, its median among the counters.
void reportPeer(benchmark::State& state, const std::string& shape, std::vector<double> PeerTimes::*step) {
    const std::vector<double>& times = peerTimes(shape).*step;
    std::size_t run = 0;
    for (auto _ : state) {
        if (times.empty())
            return state.SkipWithError("the peer did not run: " OB_PYTHON " with pandas (setup/apt/test/bench.txt)");
        state.SetIterationTime(times[run++ % times.size()]);
    }
    state.counters["median s"] = median(times);
    setBytes(state, inputPath(shape));
}

void BM_PeerCsvReaderBareParse(benchmark::State& state, const std::string& shape) {
    reportPeer(state, shape, &PeerTimes::parse);
}
void BM_PeerPandasReadCsv(benchmark::State& state, const std::string& shape, std::size_t cores) {
    const std::vector<double>& times = peerTimes(shape, cores).read;
    std::size_t run = 0;
    for (auto _ : state) {
        if (times.empty())
            return state.SkipWithError("the peer did not run: " OB_PYTHON " with pandas (setup/apt/test/bench.txt)");
        state.SetIterationTime(times[run++ % times.size()]);
    }
    state.counters["median s"] = median(times);
    state.counters["cores"] = double(cores == 0 ? startingProcessors().size() : cores);
    setBytes(state, inputPath(shape));
}
void BM_PeerDuckDBReadCsv(benchmark::State& state, const std::string& shape, std::size_t cores) {
    const DuckDBTimes& times = duckdbTimes(shape, cores);
    std::size_t run = 0;
    for (auto _ : state) {
        if (times.read.empty())
            return state.SkipWithError("the peer did not run: DuckDB under Node (setup/npm/csv-read-peers.sh)");
        state.SetIterationTime(times.read[run++ % times.read.size()]);
    }
    state.counters["median s"] = median(times.read);
    state.counters["told median s"] = median(times.toldRead);
    state.counters["told the dialect"] = times.toldOnce ? 1 : 0;
    state.counters["peakMB"] = median(times.peakMB);
    state.counters["cores"] = double(cores == 0 ? startingProcessors().size() : cores);
    setBytes(state, inputPath(shape));
}
void BM_PeerPandasToCsv(benchmark::State& state, const std::string& shape) {
    reportPeer(state, shape, &PeerTimes::write);
}

}  // namespace

// The generated files go when the program ends.
struct RemoveInputs {
    ~RemoveInputs() {
        for (const FileShape& shape : shapes) std::remove(inputName(shape.name).c_str());
        std::remove(inputName("mixed_cuts").c_str());
    }
} removeInputs;

const bool registered = [] {
    const auto add = [](const std::string& name, auto function, const std::string& shape, int iterations) {
        benchmark::RegisterBenchmark((name + "/" + shape).c_str(), function, shape)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
    };
    const auto addOnCores = [](const std::string& name, auto function, const std::string& shape, int iterations) {
        for (const std::size_t cores : {std::size_t(1), std::size_t(2), std::size_t(0)})
            benchmark::RegisterBenchmark((name + "/" + shape + "/cores:" + (cores ? std::to_string(cores) : "all")).c_str(),
                                         function, shape, cores)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(iterations);
    };
    for (const FileShape& shape : shapes) {
        addOnCores("BM_ReadWithInference", BM_ReadWithInference, shape.name, 3);
        if (std::string(shape.name) == "mixed") add("BM_ReadWithInference", [](benchmark::State& state, const std::string& s) {
            BM_ReadWithInference(state, s, 0);
        }, "mixed_cuts", 3);
        addOnCores("BM_PeerPandasReadCsv", BM_PeerPandasReadCsv, shape.name, kPeerRuns);
        addOnCores("BM_PeerDuckDBReadCsv", BM_PeerDuckDBReadCsv, shape.name, kPeerRuns);
        add("BM_PeerCsvReaderBareParse", BM_PeerCsvReaderBareParse, shape.name, kPeerRuns);
        add("BM_Write", BM_Write, shape.name, 3);
        add("BM_PeerPandasToCsv", BM_PeerPandasToCsv, shape.name, kPeerRuns);
    }
    benchmark::RegisterBenchmark("BM_StreamReadWithInference", BM_StreamReadWithInference)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_StreamWrite", BM_StreamWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
    return true;
}();
