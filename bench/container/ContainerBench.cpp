// Inflate throughput of entry streams against a plain zlib loop over the same
// data, and the ZIP writer at compression levels 1, 3 and 6.
#include "BenchData.h"

#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

namespace {

// Measures how fast one large worksheet part is unpacked and packed. The part and its archive are
// function-local statics, made on first use and shared by the benchmarks. The three unpacking
// benchmarks read the same entry, and all of them report throughput in uncompressed bytes, so
// their rates compare directly with each other and with the writers.
constexpr std::size_t partSize = 64 << 20;

const std::string& part() {
    static const std::string xml = bench::worksheetXML(partSize);
    return xml;
}

// The package is compressed at the default level 6 of packageOf, whatever level the writer
// benchmarks are running.
const razad::ZipArchive& archive() {
    static const razad::ZipArchive a = razad::ZipArchive::open(bench::packageOf(part()));
    return a;
}

// The floor: zlib's raw inflate straight into a reused 1 MiB buffer.
void BM_RawZlibInflateLoop(benchmark::State& state) {
    // Asking for the entry before the loop keeps building the part and the archive out of the
    // timing.
    const auto [compressed, entry] = archive().rawEntry("xl/worksheets/sheet1.xml");
    razad::Bytes out(1 << 20);
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw deflate with a 32 KiB window and no zlib header or
        // checksum, which is how ZIP stores an entry.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        std::size_t total = 0;
        int status = Z_OK;
        // Z_OK means there is more to do; Z_STREAM_END or an error ends the loop. Each round
        // overwrites the buffer, so only the byte count survives.
        while (status == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(part().size()));
}
BENCHMARK(BM_RawZlibInflateLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EntryStreamDrain(benchmark::State& state) {
    for (auto _ : state) {
        // Draining uses a stream up, so each iteration opens a new one.
        razad::ZipEntryStream stream = archive().entryStream("xl/worksheets/sheet1.xml");
        std::size_t total = 0;
        while (auto piece = stream.nextPiece()) total += piece->size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(part().size()));
}
BENCHMARK(BM_EntryStreamDrain)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Extract(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(archive().extract("xl/worksheets/sheet1.xml").size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(part().size()));
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);

// A streamed worksheet entry in 64 KiB chunks, as the workbook writer sends them.
void BM_ZipWriterStreamed(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const razad::ByteView bytes = razad::asBytes(part());
    std::size_t archiveSize = 0;
    for (auto _ : state) {
        razad::ZipWriter writer;
        writer.compressionLevel() = level;
        writer.beginEntry("xl/worksheets/sheet1.xml");
        // The part slightly exceeds 64 MiB, giving 1,024 full chunks and a short last one, which
        // the min keeps within the view.
        for (std::size_t at = 0; at < bytes.size(); at += 65'536) {
            writer.write(bytes.subspan(at, std::min<std::size_t>(65'536, bytes.size() - at)));
        }
        writer.endEntry();
        archiveSize = writer.finish().size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    // Uncompressed size over the finished archive's size, so higher means tighter packing.
    state.counters["ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(archiveSize);
}
BENCHMARK(BM_ZipWriterStreamed)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

// Hands over the whole part in one add, to set against the chunked writes at the same levels.
void BM_ZipWriterWhole(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) {
        razad::ZipWriter writer;
        writer.compressionLevel() = level;
        writer.add("xl/worksheets/sheet1.xml", razad::asBytes(part()));
        benchmark::DoNotOptimize(writer.finish().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(part().size()));
}
BENCHMARK(BM_ZipWriterWhole)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
