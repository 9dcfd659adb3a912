// One million numbers through a General and a date format; the counter
// "values/s" reports the rate.
#include "RazadUved/Model/NumberFormatter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kValues = 1'000'000;

const std::vector<double>& values() {
    static const std::vector<double> v = [] {
        std::mt19937_64 engine(13);
        // Draws from 1 up to but not including 80,000, with fractions, so the date format has a
        // time of day to print as well as a day.
        std::uniform_real_distribution<double> serials(1, 80'000);
        std::vector<double> out(kValues);
        for (auto& x : out) x = serials(engine);
        return out;
    }();
    return v;
}

void formatAll(benchmark::State& state, const char* code) {
    const razad::NumberFormatter formatter(code);
    // Fetched before the loop because the first call generates the million numbers, which must not
    // be timed.
    const auto& input = values();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (double x : input) bytes += formatter.format(x).text.size();
        // Using the summed lengths keeps the compiler from dropping the formatting.
        benchmark::DoNotOptimize(bytes);
    }
    // Total values over all iterations, divided by CPU time: 10 iterations in 2 s give 5 million
    // per second.
    state.counters["values/s"] =
        benchmark::Counter(double(kValues) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FormatGeneral(benchmark::State& state) { formatAll(state, "General"); }
void BM_FormatDate(benchmark::State& state) { formatAll(state, "yyyy-mm-dd h:mm:ss"); }

}  // namespace

BENCHMARK(BM_FormatGeneral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatDate)->Unit(benchmark::kMillisecond);
