// Delimited text at scale: a 46 MB file of one million rows (made here, the
// same bytes for both sides) read with type inference into a workbook, and
// that workbook written back, beside Python's csv module doing the same work
// on the same file (csv_peer.py), timed in the same run.
#include "RazadUved/IO/SpreadsheetCodec.h"
#include "SheetCSV/CSVCodec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

using namespace razad;

constexpr int kRows = 1'000'000;

std::string inputName() { return "/tmp/csv-bench-" + std::to_string(::getpid()) + ".csv"; }

const std::string& inputPath() {
    static const std::string path = [] {
        const std::string file = inputName();
        std::string text;
        text.reserve(48u << 20);
        const char* cities[] = {"Oslo-Sud", "Lyon-Est", "Porto-Mar", "Graz-West", "Turku-Ala", "Gent-Zuid", "Cork-Nord", "Bern-Ost"};
        char line[160];
        for (int i = 1; i <= kRows; ++i) {
            const int n = std::snprintf(
                line, sizeof line, "%d,%s,%d.%02d,2024-%02d-%02d,%s,%s\r\n", i, cities[i % 8], (i * 37) % 100000,
                i % 100, 1 + i % 12, 1 + i % 28, (i % 3) ? "true" : "false",
                (i % 10 == 0) ? "\"note, quoted\"" : (i % 2 ? "ok" : ""));
            text.append(line, std::size_t(n));
        }
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }();
    return path;
}

ReadOptions inferring() {
    ReadOptions options;
    options.csv.inferTypes = true;
    return options;
}

void setBytes(benchmark::State& state) {
    state.counters["MB"] = double(std::ifstream(inputPath(), std::ios::ate | std::ios::binary).tellg()) / 1e6;
}

void BM_ReadWithInference(benchmark::State& state) {
    const SpreadsheetCodec& codec = *CSVCodec::shared().implementation;
    for (auto _ : state) {
        ReadResult result = codec.readFile(inputPath(), inferring());
        benchmark::DoNotOptimize(result.workbook.sheets[0].primaryTable().cells().size());
    }
    setBytes(state);
}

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

// Python's figures for the same two steps; reported as manual times.
std::pair<double, double> peerTimes() {
    static const std::pair<double, double> times = [] {
        const std::string out = inputPath() + ".peer";
        const std::string command = std::string("/usr/bin/python3 ") + OB_CSV_PEER + " " + inputPath() + " " + out;
        std::pair<double, double> result{-1, -1};
        if (FILE* pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lf %lf", &result.first, &result.second) != 2) result = {-1, -1};
            pclose(pipe);
        }
        std::remove(out.c_str());
        return result;
    }();
    return times;
}

void BM_PeerPythonRead(benchmark::State& state) {
    for (auto _ : state) {
        if (peerTimes().first < 0) return state.SkipWithError("python3 did not run the peer");
        state.SetIterationTime(peerTimes().first);
    }
    setBytes(state);
}

void BM_PeerPythonWrite(benchmark::State& state) {
    for (auto _ : state) {
        if (peerTimes().second < 0) return state.SkipWithError("python3 did not run the peer");
        state.SetIterationTime(peerTimes().second);
    }
    setBytes(state);
}

}  // namespace

// The generated file goes when the program ends.
struct RemoveInput {
    ~RemoveInput() { std::remove(inputName().c_str()); }
} removeInput;

BENCHMARK(BM_ReadWithInference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerPythonRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerPythonWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
