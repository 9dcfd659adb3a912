/*
 * Checks the zip container by writing archives with the in-memory writer and the file writer and
 * reading them back through ZipArchive, both whole and piece by piece. One seeded sequence of
 * calls drives either writer and returns the contents it wrote, which the read-back helper then
 * compares. Other tests look at raw record bytes, entry order, the step to ZIP64 records, misuse
 * and cancellation, and hand finished files to outside tools.
 */
#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"

#include "ContainerTestSupport.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <map>

namespace razad {
namespace {

using namespace razad::testing;

// Reads a little-endian number by folding in the bytes from the highest address down: 50 4B 06 06
// gives 0x06064B50. There is no range check, so at + width must stay within b, and a width above 8
// would shift the first bytes out.
std::uint64_t get(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Writes the same random entries through one front end; returns name -> content.
template <typename Writer>
std::map<std::string, Bytes> writeRandomEntries(Writer& writer, unsigned seed) {
    // The generator also decides the piece sizes below, so two writers given the same seed see the
    // same calls in the same order. Adding or moving a draw changes the entries that follow it.
    std::mt19937 rng(seed);
    std::map<std::string, Bytes> contents;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "part" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".xml");
        // Every fifth entry has 0 to 69 bytes, which falls on both sides of the 64-byte limit up
        // to which add stores data unpacked.
        const std::size_t size = (i % 5 == 0) ? rng() % 70 : rng() % 300'000;
        const Bytes data = (i % 3 == 0) ? randomBytes(size, seed + i) : sheetLikeBytes(size, seed + i);
        // Remainders 0 and 1 pick add and addRaw; 2 and 3 share the streamed branch, where odd
        // entries use write and even ones writeText. Entry 6 is random bytes sent through
        // writeText, so text must reach the archive unaltered.
        switch (i % 4) {
        case 0: writer.add(name, data, i % 8 == 0); break;
        case 1: {
            // addRaw takes the bytes as they will lie in the archive, so the checksum and the size
            // passed with them are those of the unpacked data. When deflate gives no result, the
            // data goes in as it is under method 0.
            const auto compressed = Deflate::deflate(data);
            if (compressed) {
                writer.addRaw(name, *compressed, 8, CRC32::checksum(data), static_cast<std::int64_t>(data.size()));
            } else {
                writer.addRaw(name, data, 0, CRC32::checksum(data), static_cast<std::int64_t>(data.size()));
            }
            break;
        }
        default: {
            writer.beginEntry(name);
            std::size_t at = 0;
            while (at < data.size()) {
                // The + 1 keeps a step from being zero, which would loop forever, and the minimum
                // cuts the last step to what is left. Empty data skips the loop, and the entry is
                // still begun and ended.
                const std::size_t step = std::min<std::size_t>(rng() % 40'000 + 1, data.size() - at);
                if (i % 2) writer.write(ByteView(data).subspan(at, step));
                else writer.writeText(asText(ByteView(data).subspan(at, step)));
                at += step;
            }
            writer.endEntry();
        }
        }
        contents[name] = data;
    }
    return contents;
}

void expectReadsBack(const ZipArchive& archive, const std::map<std::string, Bytes>& contents) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(contents.size(), archive.names().size());
    for (const auto& [name, data] : contents) {
        SCOPED_TRACE(name);
        EXPECT_EQ(data, archive.extract(name));
        Bytes streamed;
        auto stream = archive.entryStream(name);
        while (auto piece = stream.nextPiece()) streamed.insert(streamed.end(), piece->begin(), piece->end());
        EXPECT_EQ(data, streamed);
    }
}

TEST(ZipRoundTrip, WholeRawAndStreamedEntriesReadBackThroughBothFrontEnds) {
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "forceZip64" : "plain");
        ZipWriter memory;
        // Set before the first entry, so that the whole archive is written in one mode.
        memory.forceZip64() = zip64;
        const auto contents = writeRandomEntries(memory, 21);
        expectReadsBack(ZipArchive::open(memory.finish()), contents);

        const auto path = scratchFolder("roundtrip") / (zip64 ? "wide.zip" : "plain.zip");
        {
            // The inner scope destroys the writer before the file is opened for reading.
            ZipFileWriter file(path);
            file.forceZip64() = zip64;
            // Comparing the returned maps shows that both writers were fed the same input, so the
            // two read-backs test the same entries.
            EXPECT_EQ(contents, writeRandomEntries(file, 21));
            file.finish();
        }
        expectReadsBack(ZipArchive::open(std::make_shared<FileByteSource>(path)), contents);
    }
}

// A streamed entry's last block is compressed while the next entries are
// made; they still land after it, in the order given, and the bytes never
// depend on which finished first.
TEST(ZipRoundTrip, EntriesFollowAStreamedEntryInTheOrderGiven) {
    const Bytes sheet = sheetLikeBytes(300'000, 1);
    const Bytes small = sheetLikeBytes(2'000, 2);
    const Bytes large = sheetLikeBytes(100'000, 3);
    const auto streamed = [](ZipWriter& writer, const std::string& name, const Bytes& data) {
        writer.beginEntry(name);
        writer.write(data);
        writer.endEntry();
    };
    // Must list the names in the order of the calls below, since the offset check walks this list.
    const std::vector<std::string> order{"sheet1", "rels1", "raw1", "sheet2", "large", "short", "sheet3", "tail"};
    const auto write = [&] {
        ZipWriter writer;
        streamed(writer, "sheet1", sheet);
        writer.add("rels1", small);
        writer.addRaw("raw1", small, 0, CRC32::checksum(small), static_cast<std::int64_t>(small.size()));
        streamed(writer, "sheet2", sheet);
        writer.add("large", large);  // too large to wait in a copy
        streamed(writer, "short", small);  // compressed on the spot
        streamed(writer, "sheet3", sheet);
        writer.add("tail", small);
        return writer.finish();
    };
    const Bytes bytes = write();
    const ZipArchive archive = ZipArchive::open(bytes);
    // Starts below zero because the first local header may lie at offset 0 and the comparison is
    // strict.
    std::int64_t previous = -1;
    for (const std::string& name : order) {
        SCOPED_TRACE(name);
        const auto* entry = archive.find(name);
        ASSERT_TRUE(entry);
        EXPECT_GT(entry->localHeaderOffset, previous);
        previous = entry->localHeaderOffset;
        const Bytes& expected = name.starts_with("sheet") ? sheet : name == "large" ? large : small;
        EXPECT_EQ(expected, archive.extract(name));
    }
    // Repeated runs give the timing of the compression a chance to differ. Whole archives are
    // compared, so a header field that changed from run to run would fail here too.
    for (int again = 0; again < 3; ++again) EXPECT_EQ(bytes, write());
}

TEST(ZipRoundTrip, OtherToolsAcceptWhatWeWrite) {
    const bool unzip = orvel::test::peerPresent(haveTool("unzip"), "unzip");
    const bool python = orvel::test::peerPresent(haveTool(OB_PYTHON), OB_PYTHON);
    // One of the two tools is enough; the checks below run only for those that were found.
    OB_REQUIRE_PEER(unzip || python, "unzip or " OB_PYTHON);
    for (bool zip64 : {false, true}) {
        const auto path = scratchFolder("interop") / (zip64 ? "wide.zip" : "plain.zip");
        {
            ZipFileWriter file(path);
            file.forceZip64() = zip64;
            writeRandomEntries(file, 5);
            // Two ways to an empty entry: streamed with no write between begin and end, and added
            // whole from an empty view.
            file.beginEntry("empty-streamed.xml");
            file.endEntry();
            file.add("empty.txt", ByteView());
            file.finish();
        }
        if (unzip) {
            EXPECT_EQ(0, run("unzip -tqq " + path.string())) << path;
        }
        if (python) {
            // testzip returns the name of the first bad entry or None, so the assert turns a bad
            // entry into a non-zero exit code.
            const std::string check =
                OB_PYTHON " -c 'import zipfile,sys; assert zipfile.ZipFile(sys.argv[1]).testzip() is None' " + path.string();
            EXPECT_EQ(0, run(check)) << path;
        }
    }
}

TEST(ZipRoundTrip, HeaderFieldsOfEachEntryKind) {
    ZipWriter writer;
    writer.add("empty", ByteView());
    writer.add("64", Bytes(64, 'a'));
    writer.add("65-repeated", Bytes(65, 'a'));
    writer.add("65-noise", randomBytes(65, 3));
    writer.beginEntry("streamed");
    writer.endEntry();
    const Bytes bytes = writer.finish();
    const ZipArchive archive = ZipArchive::open(bytes);
    struct Expect {
        const char* name;
        std::uint16_t method;
    };
    // 64 equal letters are stored although they would pack well, 65 are deflated, and 65 bytes of
    // noise are stored. A streamed entry has method 8 even when it is empty.
    for (const Expect& e : {Expect{"empty", 0}, Expect{"64", 0}, Expect{"65-repeated", 8}, Expect{"65-noise", 0},
                            Expect{"streamed", 8}}) {
        SCOPED_TRACE(e.name);
        const auto* entry = archive.find(e.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(e.method, entry->method);
        const std::size_t local = static_cast<std::size_t>(entry->localHeaderOffset);
        const bool streamed = std::string(e.name) == "streamed";
        // Offsets count from the start of the local header: 4 is the version needed, 6 the flags,
        // 10 and 12 the time and date, 14 the CRC, 18 the packed size and 28 the extra field's
        // length. The streamed entry's 20 extra bytes match a ZIP64 field, a 4-byte head and two
        // 8-byte sizes, yet its 4-byte size field must still hold the real size.
        EXPECT_EQ(streamed ? 45u : 20u, get(bytes, local + 4, 2));
        // Bit 11 marks the name as UTF-8.
        EXPECT_EQ(0x0800u, get(bytes, local + 6, 2));
        EXPECT_EQ(0x0000u, get(bytes, local + 10, 2));
        EXPECT_EQ(0x5C21u, get(bytes, local + 12, 2));
        EXPECT_EQ(streamed ? 20u : 0u, get(bytes, local + 28, 2));
        EXPECT_EQ(entry->crc32, get(bytes, local + 14, 4));
        EXPECT_EQ(static_cast<std::uint64_t>(entry->compressedSize), get(bytes, local + 18, 4));
    }
    const auto* streamed = archive.find("streamed");
    EXPECT_EQ(0, streamed->uncompressedSize);
    EXPECT_EQ(0u, streamed->crc32);
    EXPECT_GT(streamed->compressedSize, 0) << "the encoder's final block";
}

Bytes archiveOfEntries(int count) {
    ZipWriter writer;
    for (int i = 0; i < count; ++i) writer.add(std::to_string(i), ByteView());
    return writer.finish();
}

TEST(ZipRoundTrip, ZIP64RecordsFromSixtyFiveThousandFiveHundredAndThirtyFiveEntries) {
    const Bytes below = archiveOfEntries(65'534);
    // Counted back from the end of the file: 22 bytes of end record without a comment, 20 of ZIP64
    // locator, 56 of ZIP64 end record. With 65,534 entries the count still fits, so no such record
    // may stand there.
    EXPECT_NE(0x06064B50u, get(below, below.size() - 22 - 20 - 56, 4));
    EXPECT_EQ(65'534u, get(below, below.size() - 22 + 10, 2));
    EXPECT_EQ(65'534u, ZipArchive::open(below).names().size());

    // 65,535 is 0xFFFF, the value that sends a reader to the ZIP64 record, so it cannot be written
    // as a plain count.
    const Bytes at = archiveOfEntries(65'535);
    EXPECT_EQ(0x06064B50u, get(at, at.size() - 22 - 20 - 56, 4));
    EXPECT_EQ(0x07064B50u, get(at, at.size() - 22 - 20, 4));
    EXPECT_EQ(0xFFFFu, get(at, at.size() - 22 + 10, 2));
    EXPECT_EQ(65'535u, ZipArchive::open(at).names().size());
    const Bytes many = archiveOfEntries(70'000);
    EXPECT_EQ(70'000u, ZipArchive::open(many).names().size());
}

TEST(ZipRoundTrip, MisuseIsRefusedRatherThanWritingACorruptArchive) {
    ZipWriter writer;
    // With no entry open, write and endEntry do nothing; the name list at the end shows that they
    // left no entry behind.
    writer.write(asBytes("ignored"));
    writer.endEntry();
    writer.beginEntry("open.xml");
    // The three refused calls must leave the open entry usable: it is written, ended and finished
    // normally afterwards.
    EXPECT_THROW(writer.add("other", asBytes("x")), SheetError);
    EXPECT_THROW(writer.beginEntry("second"), SheetError);
    EXPECT_THROW(writer.finish(), SheetError);
    writer.writeText("<x/>");
    writer.endEntry();
    const ZipArchive archive = ZipArchive::open(writer.finish());
    EXPECT_EQ((std::vector<std::string>{"open.xml"}), archive.names());
}

TEST(ZipRoundTrip, CancelledWriterStopsBeforeWriting) {
    CancellableTask task;
    // run is not handed the task, so this scope is what ties the two together.
    TaskScope scope(task);
    ZipWriter writer;
    task.cancel();
    EXPECT_THROW(OperationCancellation::run([&] { writer.add("a", asBytes("x")); }), CancellationError);
    writer.add("a", asBytes("x"));  // outside run: completes
    // One entry, not two: the cancelled add left nothing in the writer.
    EXPECT_EQ(1u, ZipArchive::open(writer.finish()).names().size());
}

}  // namespace
}  // namespace razad
