// Reading the one-million-cell sheet of SheetXLSX/tests/data/lxw_million.h
// (50,000 rows by 20 columns, half of them shared strings) whole and row by
// row, beside openpyxl's read-only mode, ExcelJS and SheetJS reading the same
// file in the same run, and the same million cells from a 446 MB worksheet
// part. The whole read and openpyxl's also run on the sheet's varied-texts
// form (200,000 distinct shared strings in place of 5,000), where the shared
// strings, not the cells, are most of the work. Last, ru-probe's copy of the
// sheet (read and written again) beside libxlsxwriter writing it alone, each
// in a fresh process; the aim: the copy in no more than 0.8 of that time.
// Each read's figure comes with the peak resident memory of a process that
// does only that read; the whole reads also with that process's time
// ("first read s"), since a fresh process pays page faults and heap growth
// that the repeated reads of the timing loop no longer pay. One fresh process
// is one noisy sample: the whole read runs in kFreshReads of them and
// openpyxl kPeerRuns times, each side giving its median, lowest and highest
// ("... min s", "... max s"), and openpyxl's line the ratio of the two
// medians ("x ours fresh"). The aims: at least 30 times openpyxl's speed on
// both sheets, fresh, and 50 times SheetJS's, and memory that follows the
// cells, not the part's size.
//
// The peers' times are their own clocks around loading and walking the
// file, without the interpreter's start-up (reported apart as "with start-up s");
// ours is the child's own clock around the read, without the fork.
#include "RazadUved/Container/ZipWriter.h"
#include "SheetXLSX/Package/XLSXCodec.h"
#include "SheetXLSX/tests/data/lxw_million.h"
#include "tools/ru-probe/WorkbookCopy.h"

#include "../support/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kRows = 50'000;
constexpr std::int64_t kColumns = 20;
constexpr double kCells = double(kRows * kColumns);

double megabytes(const rusage& usage) { return double(usage.ru_maxrss) / 1024.0; }

// The files written here go when the program ends (the measuring children
// leave with _exit and remove nothing).
struct WrittenFiles {
    std::vector<std::filesystem::path> paths;
    ~WrittenFiles() {
        for (const auto& p : paths) std::filesystem::remove(p);
    }
};
WrittenFiles& writtenFiles() {
    static WrittenFiles files;
    return files;
}

// The fixture is written by a child process, so that the writer's memory is
// never part of this process (whose children's peaks are measured).
std::filesystem::path writeFixture(int texts) {
    auto p = std::filesystem::temp_directory_path() /
             ("xlsx-read-bench-" + std::to_string(texts) + "-" + std::to_string(getpid()) + ".xlsx");
    const pid_t child = fork();
    if (child == 0) _exit(writeMillionCellBook(p.c_str(), int(kRows), int(kColumns), texts));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    writtenFiles().paths.push_back(p);
    return p;
}

const std::filesystem::path& fixture(int texts = kRepeatedTexts) {
    if (texts == kVariedTexts) {
        static const std::filesystem::path varied = writeFixture(kVariedTexts);
        return varied;
    }
    static const std::filesystem::path repeated = writeFixture(kRepeatedTexts);
    return repeated;
}

// A read in a fresh child process: its time (page faults and the
// allocator's first growth included, which a repeated read in one process
// no longer pays) and the child's peak resident memory.
struct ChildRun {
    double seconds = 0;
    double peakMB = 0;
};

// Fresh children of the whole read, and runs of a peer.
constexpr int kFreshReads = 5;
constexpr int kPeerRuns = 3;

// The median, lowest and highest of a few samples.
struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread spreadOf(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

void spreadCounters(benchmark::State& state, const std::string& name, const Spread& spread) {
    state.counters[name + " s"] = spread.median;
    state.counters[name + " min s"] = spread.low;
    state.counters[name + " max s"] = spread.high;
}
ChildRun childRun(const std::function<void()>& work) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const auto start = std::chrono::steady_clock::now();
        try {
            work();
        } catch (...) {
            _exit(1);  // never back into the benchmark loop in the child
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (write(out[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
        _exit(0);
    }
    close(out[1]);
    ChildRun run;
    if (read(out[0], &run.seconds, sizeof run.seconds) != sizeof run.seconds) run.seconds = 0;
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.peakMB = megabytes(usage);
    return run;
}

struct PeerRun {
    std::int64_t cells = 0;
    double seconds = 0;      // the peer's own clock
    double wallSeconds = 0;  // with start-up
    double peakMB = 0;
};

// Runs a peer program and reads its "CELLS SECONDS PEAK_KB" line; none when it
// cannot run. The peer reports its own peak: a spawned child's rusage peak
// counts this process's resident size at the spawn.
std::optional<PeerRun> runPeer(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    const auto child = benchsupport::runChild(argv, extraEnv);
    if (!child) return std::nullopt;
    PeerRun run;
    run.wallSeconds = child->wallSeconds;
    std::istringstream line(child->out);
    double peakKB = 0;
    if (!(line >> run.cells >> run.seconds >> peakKB)) return std::nullopt;
    run.peakMB = peakKB / 1024.0;
    return run;
}

void counters(benchmark::State& state, double peakMB) {
    state.counters["cells/s"] = benchmark::Counter(kCells * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak MB"] = peakMB;
}

// Our figures from the fresh child: the first read's time beside the peak.
void counters(benchmark::State& state, const ChildRun& first) {
    counters(state, first.peakMB);
    state.counters["first read s"] = first.seconds;
}

// The whole read in kFreshReads fresh children: the times' spread, and the
// highest peak.
struct FreshReads {
    Spread seconds;
    double peakMB = 0;
};
FreshReads freshReads(const std::function<void()>& work) {
    FreshReads fresh;
    std::vector<double> seconds;
    for (int i = 0; i < kFreshReads; ++i) {
        const ChildRun run = childRun(work);
        seconds.push_back(run.seconds);
        fresh.peakMB = std::max(fresh.peakMB, run.peakMB);
    }
    fresh.seconds = spreadOf(std::move(seconds));
    return fresh;
}

razad::ReadOptions oneWorker() {
    razad::ReadOptions options;
    options.concurrency = 1;
    return options;
}

std::int64_t streamCells() {
    std::int64_t cells = 0;
    const auto reader = sheetxlsx::XLSXCodec::streamingReaderFile(fixture());
    reader.forEachRow("Data", 0, {}, [&](const razad::StreamedRow& row) { cells += std::int64_t(row.cells.size()); });
    return cells;
}

const std::filesystem::path& largePartFixture();

// A forked child starts from this process's resident size, so every peak is
// measured once, before this process has read anything itself.
struct Peaks {
    FreshReads whole, wholeVaried;
    ChildRun streamed, largePart;
};
const Peaks& peaks() {
    static const Peaks measured = [] {
        fixture();  // made here, not in each measuring child
        fixture(kVariedTexts);
        largePartFixture();
        Peaks p;
        p.whole = freshReads([] { sheetxlsx::XLSXCodec::readFile(fixture(), oneWorker()); });
        p.wholeVaried = freshReads([] { sheetxlsx::XLSXCodec::readFile(fixture(kVariedTexts), oneWorker()); });
        p.streamed = childRun([] { streamCells(); });
        p.largePart = childRun([] { sheetxlsx::XLSXCodec::readFile(largePartFixture(), oneWorker()); });
        return p;
    }();
    return measured;
}

void BM_OrvelReadsWhole(benchmark::State& state, int texts) {
    const auto& path = fixture(texts);
    const auto options = oneWorker();
    const FreshReads& fresh = texts == kVariedTexts ? peaks().wholeVaried : peaks().whole;
    for (auto _ : state) {
        auto read = sheetxlsx::XLSXCodec::readFile(path, options);
        benchmark::DoNotOptimize(read.workbook.sheets.size());
    }
    counters(state, fresh.peakMB);
    spreadCounters(state, "first read", fresh.seconds);
}
// Several seconds of repeated reads: on a loaded machine one or two give no steady figure.
BENCHMARK_CAPTURE(BM_OrvelReadsWhole, repeated_texts, kRepeatedTexts)
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrvelReadsWhole, varied_texts, kVariedTexts)
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

void BM_OrvelStreamsRows(benchmark::State& state) {
    const ChildRun& first = peaks().streamed;
    for (auto _ : state) benchmark::DoNotOptimize(streamCells());
    counters(state, first);
}
BENCHMARK(BM_OrvelStreamsRows)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

// The same million cells in a 446 MB worksheet part: every cell carries 400
// bytes of white space, so the part is a hundred times the size of the
// compact one while the cells are the same. The read's peak memory should
// match the compact read's, not grow with the part.
const std::filesystem::path& largePartFixture() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("xlsx-read-bench-large-" + std::to_string(getpid()) + ".xlsx");
        const pid_t child = fork();
        if (child == 0) {
            const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
            razad::ZipFileWriter zip(p);
            zip.add("[Content_Types].xml", razad::asBytes(std::string(
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
                "PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                "spreadsheetml.sheet.main+xml\"/></Types>")));
            zip.add("_rels/.rels", razad::asBytes("<Relationships><Relationship Id=\"rId1\" Type=\"" + ns +
                                                  "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
            zip.add("xl/workbook.xml", razad::asBytes(std::string(
                "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Data\" r:id=\"rId1\"/></sheets></workbook>")));
            zip.add("xl/_rels/workbook.xml.rels",
                    razad::asBytes("<Relationships><Relationship Id=\"rId1\" Type=\"" + ns +
                                   "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"));
            zip.beginEntry("xl/worksheets/sheet1.xml");
            zip.writeText("<worksheet><sheetData>");
            const std::string padding(400, ' ');
            std::string row;
            for (std::int64_t r = 1; r <= kRows; ++r) {
                row = "<row r=\"" + std::to_string(r) + "\">";
                for (std::int64_t c = 0; c < kColumns; ++c) {
                    row += "<c t=\"inlineStr\">" + padding + "<is><t>item-" + std::to_string((r * 7 + c) % 5000) +
                           "</t></is></c>";
                }
                zip.writeText(row + "</row>");
            }
            zip.writeText("</sheetData></worksheet>");
            zip.endEntry();
            zip.finish();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
        writtenFiles().paths.push_back(p);
        return p;
    }();
    return path;
}

void BM_OrvelReadsWholeFromA446MBPart(benchmark::State& state) {
    const auto& path = largePartFixture();
    const ChildRun& first = peaks().largePart;
    for (auto _ : state) {
        auto read = sheetxlsx::XLSXCodec::readFile(path, oneWorker());
        benchmark::DoNotOptimize(read.workbook.sheets.size());
    }
    counters(state, first);
    const auto archive = razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(path));
    state.counters["part MB"] = double(archive.find("xl/worksheets/sheet1.xml")->uncompressedSize) / 1e6;
}
BENCHMARK(BM_OrvelReadsWholeFromA446MBPart)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer's runs; none when one could not run or read another count of cells.
std::optional<std::vector<PeerRun>> runPeerBenchmark(benchmark::State& state, const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& env) {
    std::vector<PeerRun> runs;
    for (auto _ : state) {
        const auto run = runPeer(argv, env);
        if (!run) {
            state.SkipWithError(("cannot run " + argv[0] + " (see setup/npm/xlsx-read-peers.sh)").c_str());
            return std::nullopt;
        }
        if (double(run->cells) != kCells) {
            state.SkipWithError("the peer read a different number of cells");
            return std::nullopt;
        }
        state.SetIterationTime(run->seconds);
        runs.push_back(*run);
    }
    double peakMB = 0;
    for (const PeerRun& run : runs) peakMB = std::max(peakMB, run.peakMB);
    counters(state, peakMB);
    if (!runs.empty()) state.counters["with start-up s"] = runs.back().wallSeconds;
    return runs;
}

void BM_OpenpyxlReadOnly(benchmark::State& state, int texts) {
    const auto runs =
        runPeerBenchmark(state, {OB_PYTHON, BENCH_PEER_SCRIPTS "/read-openpyxl.py", fixture(texts).string()}, {});
    if (!runs) return;
    std::vector<double> seconds;
    for (const PeerRun& run : *runs) seconds.push_back(run.seconds);
    const Spread peer = spreadOf(std::move(seconds));
    spreadCounters(state, "read", peer);
    // Both medians from fresh processes, each on its own clock around the read.
    const FreshReads& ours = texts == kVariedTexts ? peaks().wholeVaried : peaks().whole;
    if (ours.seconds.median > 0) state.counters["x ours fresh"] = peer.median / ours.seconds.median;
}
BENCHMARK_CAPTURE(BM_OpenpyxlReadOnly, repeated_texts, kRepeatedTexts)
    ->UseManualTime()
    ->Iterations(kPeerRuns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenpyxlReadOnly, varied_texts, kVariedTexts)
    ->UseManualTime()
    ->Iterations(kPeerRuns)
    ->Unit(benchmark::kMillisecond);

void runNodePeer(benchmark::State& state, const char* peer) {
    runPeerBenchmark(state,
                     {BENCH_PEER_INSTALL OB_NPM_SET_NODE, BENCH_PEER_SCRIPTS "/read-peer.mjs", peer,
                      fixture().string()},
                     {"NODE_PATH=" BENCH_PEER_INSTALL "/node_modules"});
}

void BM_ExcelJS(benchmark::State& state) { runNodePeer(state, "exceljs"); }
BENCHMARK(BM_ExcelJS)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SheetJS(benchmark::State& state) { runNodePeer(state, "sheetjs"); }
BENCHMARK(BM_SheetJS)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Each pass a fresh process, as a copy from the command line is: its own
// clock around the work, so the fork is not counted on either side.
void runFreshWrites(benchmark::State& state, const std::function<void(const std::filesystem::path&)>& write) {
    const auto out = std::filesystem::temp_directory_path() /
                     ("xlsx-copy-bench-" + std::to_string(getpid()) + ".xlsx");
    fixture();  // made before the clock runs
    for (auto _ : state) {
        const ChildRun run = childRun([&] { write(out); });
        if (run.seconds <= 0) {
            state.SkipWithError("the writing process failed");
            break;
        }
        state.SetIterationTime(run.seconds);
    }
    if (std::filesystem::exists(out)) state.counters["file MB"] = double(std::filesystem::file_size(out)) / 1e6;
    std::filesystem::remove(out);
    // No peak: a forked child starts from this process's size, grown by the reads before.
    state.counters["cells/s"] = benchmark::Counter(kCells * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RuProbeCopies(benchmark::State& state) {
    runFreshWrites(state, [](const std::filesystem::path& out) { razad::probe::copyWorkbook(fixture(), out); });
}
BENCHMARK(BM_RuProbeCopies)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LibxlsxwriterWritesTheSheet(benchmark::State& state) {
    runFreshWrites(state, [](const std::filesystem::path& out) {
        if (writeMillionCellBook(out.c_str(), int(kRows), int(kColumns), kRepeatedTexts) != 0) _exit(1);
    });
}
BENCHMARK(BM_LibxlsxwriterWritesTheSheet)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
