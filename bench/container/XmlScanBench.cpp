// XML scanning throughput: the own scanner with a no-op handler against expat
// and libxml2's SAX parser on the same bytes, the piece-fed driver end to end
// from a deflated entry, and the peak memory of the driver on a 1 GB part.
#include "BenchData.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/XML/SAXDriver.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

void BM_ScannerNoOp(benchmark::State& state) {
    for (auto _ : state) {
        NoOpHandler handler;
        razad::SAXDriver::parse(razad::asBytes(part()), "xl/worksheets/sheet1.xml", handler);
        benchmark::DoNotOptimize(handler.events);
    }
    setThroughput(state, part().size());
}
BENCHMARK(BM_ScannerNoOp)->UseRealTime()->Unit(benchmark::kMillisecond);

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
void BM_ExpatNoOp(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t events = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &events);
        XML_SetElementHandler(
            parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(data); },
            [](void* data, const XML_Char*) { ++*static_cast<std::size_t*>(data); });
        XML_SetCharacterDataHandler(parser,
                                    [](void* data, const XML_Char*, int n) { *static_cast<std::size_t*>(data) += n; });
        XML_Parse(parser, part().data(), static_cast<int>(part().size()), 1);
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(events);
    }
    setThroughput(state, part().size());
}
BENCHMARK(BM_ExpatNoOp)->Unit(benchmark::kMillisecond);
#endif

#if BENCH_WITH_LIBXML2
void BM_Libxml2SaxNoOp(benchmark::State& state) {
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
        xmlSAXUserParseMemory(&sax, &events, part().data(), static_cast<int>(part().size()));
        benchmark::DoNotOptimize(events);
    }
    setThroughput(state, part().size());
}
BENCHMARK(BM_Libxml2SaxNoOp)->Unit(benchmark::kMillisecond);
#endif

void BM_PieceFedDriverFromEntry(benchmark::State& state) {
    static const razad::ZipArchive archive = razad::ZipArchive::open(bench::packageOf(part()));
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
BENCHMARK(BM_PieceFedDriverFromEntry)->UseRealTime()->Unit(benchmark::kMillisecond);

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
