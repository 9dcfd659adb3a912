// One million formulas of about 30 characters (the aim: parse and print in
// 1 µs each), read and printed in the xlsx and OpenDocument dialects, and the
// peer beside them: openpyxl's formula tokenizer (Python) over the same
// formulas, run from here so both figures come from one run. The counter
// "us/formula" is the time per formula in microseconds; "chars/formula" the
// mean length.
#include "RazadUved/Formulas/Formula.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace razad;

namespace {

constexpr int kFormulas = 1'000'000;

// Spreadsheet-like formulas: references, ranges, calls, operators, literals.
std::vector<std::string> makeFormulas() {
    std::mt19937 random(23);
    auto cell = [&random](int rows = 500) {
        return columnLetters(1 + int(random() % 26)) + std::to_string(1 + random() % rows);
    };
    std::vector<std::string> out;
    out.reserve(kFormulas);
    for (int i = 0; i < kFormulas; ++i) {
        switch (i % 8) {
        case 0: out.push_back("SUM(" + cell() + ":" + cell() + ")*2+" + cell()); break;
        case 1: out.push_back("IF(" + cell() + ">0," + cell() + ",\"none\")&\"x\""); break;
        case 2: out.push_back("VLOOKUP(" + cell() + ",Data!$A$1:$C$99,2,FALSE)"); break;
        case 3: out.push_back("ROUND(" + cell() + "*1.075-" + cell() + "/12,2)"); break;
        case 4: out.push_back("(" + cell() + "+" + cell() + ")*(" + cell() + "-1)%"); break;
        case 5: out.push_back("AVERAGE(" + cell() + ":" + cell() + "," + cell() + ")"); break;
        case 6: out.push_back("IFERROR(INDEX(B:B,MATCH(" + cell() + ",A:A,0)),0)"); break;
        default: out.push_back("'My Sheet'!" + cell() + "+SUM({1,2,3})-" + cell()); break;
        }
    }
    return out;
}

const std::vector<std::string>& formulas() {
    static const std::vector<std::string> f = makeFormulas();
    return f;
}

double meanLength() {
    double total = 0;
    for (const auto& f : formulas()) total += double(f.size());
    return total / double(formulas().size());
}

void report(benchmark::State& state) {
    state.counters["us/formula"] = benchmark::Counter(double(formulas().size()) * 1e-6,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    state.counters["chars/formula"] = meanLength();
}

void BM_ParseXlsx(benchmark::State& state) {
    (void)formulas();  // made before the clock runs
    for (auto _ : state)
        for (const auto& f : formulas()) benchmark::DoNotOptimize(parseFormula(f, SheetFormat::xlsx));
    report(state);
}

std::vector<FormulaExpr> parsedTrees(SheetFormat dialect) {
    std::vector<FormulaExpr> trees;
    trees.reserve(formulas().size());
    for (const auto& f : formulas()) trees.push_back(parseFormula(f, dialect));
    return trees;
}

void BM_PrintXlsx(benchmark::State& state) {
    const auto trees = parsedTrees(SheetFormat::xlsx);
    for (auto _ : state)
        for (const auto& t : trees) benchmark::DoNotOptimize(formulaText(t, SheetFormat::xlsx));
    report(state);
}

void BM_ParseAndPrintXlsx(benchmark::State& state) {
    (void)formulas();
    for (auto _ : state)
        for (const auto& f : formulas())
            benchmark::DoNotOptimize(formulaText(parseFormula(f, SheetFormat::xlsx), SheetFormat::xlsx));
    report(state);
}

void BM_ParseAndPrintOds(benchmark::State& state) {
    std::vector<std::string> odsTexts;
    odsTexts.reserve(formulas().size());
    for (const auto& t : parsedTrees(SheetFormat::xlsx)) odsTexts.push_back(storedFormulaText(SheetFormat::ods, t));
    for (auto _ : state)
        for (const auto& f : odsTexts)
            benchmark::DoNotOptimize(storedFormulaText(SheetFormat::ods, parseFormula(f, SheetFormat::ods)));
    report(state);
}

// Inserting a row above every reference: what a row edit costs per formula.
void BM_ShiftRows(benchmark::State& state) {
    const auto trees = parsedTrees(SheetFormat::xlsx);
    for (auto _ : state)
        for (const auto& t : trees) benchmark::DoNotOptimize(t.shiftReferences(1, FormulaExpr::Axis::rows, 2));
    report(state);
}

// The peer: openpyxl tokenizes (it does not build a tree or print), timed by
// Python itself over the same million formulas.
void BM_PeerOpenpyxlTokenize(benchmark::State& state) {
    char path[] = "/tmp/formula-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return state.SkipWithError("no temporary file");
    close(fd);
    {
        std::ofstream out(path);
        for (const auto& f : formulas()) out << f << '\n';
    }
    // Appended piece by piece: GCC 12 misreads the inlined std::string
    // concatenation here as a copy past its object.
    std::string command = OB_PYTHON " ";
    command += OB_OPENPYXL_TOKENIZE;
    command += ' ';
    command += path;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1;
        long tokens = 0;
        if (pipe && std::fscanf(pipe, "%lf %ld", &seconds, &tokens) != 2) seconds = -1;
        if (pipe) pclose(pipe);
        if (seconds < 0) {
            state.SkipWithError("openpyxl is not installed (Debian python3-openpyxl)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    unlink(path);
    report(state);
}

}  // namespace

BENCHMARK(BM_ParseXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndPrintXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndPrintOds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerOpenpyxlTokenize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
