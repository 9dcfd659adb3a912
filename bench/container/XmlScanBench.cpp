// XML scanning throughput: the own scanner with a no-op handler against expat
// and libxml2's SAX parser on the same bytes (a worksheet, argument 0, and a
// shared-strings part, argument 1), their ratio measured in one run, the
// piece-fed driver end to end from a deflated entry (in UTF-8 and in a legacy
// encoding), and the peak memory of the driver on a 1 GB part.
#include "BenchData.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/XML/SAXDriver.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>

#if BENCH_WITH_EXPAT
#include <expat.h>
#endif
#if BENCH_WITH_LIBXML2
#include <libxml/parser.h>
#endif

namespace {

constexpr std::size_t partSize = 64 << 20;

const std::string& part() {
    static const std::string xml = bench::worksheetXML(partSize);
    return xml;
}

const std::string& sharedStrings() {
    static const std::string xml = bench::sharedStringsXML(partSize);
    return xml;
}

// Argument 0: the worksheet, 1: the shared strings.
const std::string& partOf(const benchmark::State& state) { return state.range(0) == 0 ? part() : sharedStrings(); }

void setThroughput(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Touches what it receives, as a real handler must, but keeps nothing.
class NoOpHandler : public razad::SAXHandler {
public:
    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override {
        events += name.size() + attributes.size();
    }
    void characters(std::string_view text) override { events += text.size(); }
    void endElement(std::string_view name) override { events += name.size(); }
    std::size_t events = 0;
};

std::size_t scanOnce(const std::string& xml) {
    NoOpHandler handler;
    razad::SAXDriver::parse(razad::asBytes(xml), "xl/part.xml", handler);
    return handler.events;
}

void BM_ScannerNoOp(benchmark::State& state) {
    const std::string& xml = partOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(scanOnce(xml));
    setThroughput(state, xml.size());
}
BENCHMARK(BM_ScannerNoOp)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same rows in a part small enough to stay in the cache: the scanner's
// own cost, without the two passes (UTF-8 check, scan) over main memory.
void BM_ScannerNoOpInCache(benchmark::State& state) {
    static const std::string xml = bench::worksheetXML(1 << 20);
    for (auto _ : state) {
        NoOpHandler handler;
        razad::SAXDriver::parse(razad::asBytes(xml), "xl/worksheets/sheet1.xml", handler);
        benchmark::DoNotOptimize(handler.events);
    }
    setThroughput(state, xml.size());
}
BENCHMARK(BM_ScannerNoOpInCache)->UseRealTime()->Unit(benchmark::kMicrosecond);

#if BENCH_WITH_EXPAT
std::size_t expatOnce(const std::string& xml) {
    std::size_t events = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(
        parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(data); },
        [](void* data, const XML_Char*) { ++*static_cast<std::size_t*>(data); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int n) { *static_cast<std::size_t*>(data) += n; });
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(parser);
    return events;
}

void BM_ExpatNoOp(benchmark::State& state) {
    const std::string& xml = partOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(expatOnce(xml));
    setThroughput(state, xml.size());
}
BENCHMARK(BM_ExpatNoOp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Both parsers in turn on the same part, so that the counter "ratio" (expat's
// time over the scanner's) comes from one run under the same conditions. The
// times are this thread's CPU time: other work on the machine does not count.
void BM_ScannerOverExpat(benchmark::State& state) {
    const std::string& xml = partOf(state);
    double scanner = 0, expat = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        benchmark::DoNotOptimize(scanOnce(xml));
        const double t1 = threadSeconds();
        benchmark::DoNotOptimize(expatOnce(xml));
        const double t2 = threadSeconds();
        scanner += t1 - t0;
        expat += t2 - t1;
    }
    const double megabytes = double(xml.size()) * double(state.iterations()) / 1e6;
    state.counters["scanner_MBps"] = megabytes / scanner;
    state.counters["expat_MBps"] = megabytes / expat;
    state.counters["ratio"] = expat / scanner;
}
BENCHMARK(BM_ScannerOverExpat)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);
#endif

#if BENCH_WITH_LIBXML2
void BM_Libxml2SaxNoOp(benchmark::State& state) {
    const std::string& xml = partOf(state);
    for (auto _ : state) {
        std::size_t events = 0;
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                                int, const xmlChar**) { ++*static_cast<std::size_t*>(ctx); };
        sax.endElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
            ++*static_cast<std::size_t*>(ctx);
        };
        sax.characters = [](void* ctx, const xmlChar*, int n) { *static_cast<std::size_t*>(ctx) += n; };
        xmlSAXUserParseMemory(&sax, &events, xml.data(), static_cast<int>(xml.size()));
        benchmark::DoNotOptimize(events);
    }
    setThroughput(state, xml.size());
}
BENCHMARK(BM_Libxml2SaxNoOp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// The worksheet from a deflated entry, as written (argument 0) and declared
// windows-1252 (argument 1: the same bytes, transcoded piece by piece).
void BM_PieceFedDriverFromEntry(benchmark::State& state) {
    static const razad::ZipArchive utf8 = razad::ZipArchive::open(bench::packageOf(part()));
    static const razad::ZipArchive legacy = [] {
        std::string xml = part();
        xml.replace(xml.find("UTF-8"), 5, "windows-1252");
        return razad::ZipArchive::open(bench::packageOf(xml));
    }();
    const razad::ZipArchive& archive = state.range(0) == 0 ? utf8 : legacy;
    std::int64_t carry = 0;
    for (auto _ : state) {
        razad::ZipEntryStream stream = archive.entryStream("xl/worksheets/sheet1.xml");
        NoOpHandler handler;
        carry = razad::SAXDriver::parsePieces(stream, "xl/worksheets/sheet1.xml", handler);
        benchmark::DoNotOptimize(handler.events);
    }
    setThroughput(state, part().size());
    state.counters["largestCarry"] = static_cast<double>(carry);
}
BENCHMARK(BM_PieceFedDriverFromEntry)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

long peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A 1 GB worksheet streamed into a package and parsed back in pieces. The
// counters show the driver's largest carry and the process's peak memory,
// which stays near the package's compressed size, not the part's.
void BM_PieceFedDriverOneGigabytePart(benchmark::State& state) {
    const std::size_t target = std::size_t{1} << 30;
    razad::ZipWriter writer;
    writer.compressionLevel() = 1;
    writer.beginEntry("xl/worksheets/sheet1.xml");
    const std::string block = bench::worksheetXML(1 << 20);
    const std::string rows = block.substr(block.find("<row"), block.rfind("</sheetData>") - block.find("<row"));
    writer.writeText(block.substr(0, block.find("<row")));
    std::size_t written = 0;
    while (written < target) {
        writer.writeText(rows);
        written += rows.size();
    }
    writer.writeText("</sheetData></worksheet>");
    writer.endEntry();
    const razad::ZipArchive archive = razad::ZipArchive::open(writer.finish());
    std::int64_t carry = 0;
    for (auto _ : state) {
        razad::ZipEntryStream stream = archive.entryStream("xl/worksheets/sheet1.xml");
        NoOpHandler handler;
        carry = razad::SAXDriver::parsePieces(stream, "xl/worksheets/sheet1.xml", handler);
    }
    setThroughput(state, written);
    state.counters["largestCarry"] = static_cast<double>(carry);
    state.counters["packageMB"] = static_cast<double>(archive.source().count() >> 20);
    state.counters["peakRSS_MB"] = static_cast<double>(peakResidentMegabytes());
}
BENCHMARK(BM_PieceFedDriverOneGigabytePart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
