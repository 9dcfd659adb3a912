/*
 * Checks that damaged or dishonest ZIP archives are refused with the right error and without large
 * allocations. Archives are first built correctly with ZipWriter, then header fields are
 * overwritten at fixed offsets through put. Some damage must be caught by ZipArchive::open, the
 * rest only when the entry is read, by extract and by the entry stream alike. Other tests cover
 * the ratio limit, duplicate names and a name that is not UTF-8. The offsets hold only while the
 * writer adds no archive comment and its ZIP64 record stays 56 bytes long.
 */
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"

#include "RazadUved/Container/CRC32.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>

namespace razad {
namespace {

using namespace razad::testing;

// Writes the low width bytes of value, least significant first, as ZIP stores numbers: 5000 in 4
// bytes becomes 88 13 00 00. The caller must keep at + width within the buffer, since nothing is
// resized or checked.
void put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t get(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Archives made by our writer, then damaged field by field.
struct Archive {
    Bytes bytes;
    // The end record is 22 bytes long when it has no comment.
    std::size_t end() const { return bytes.size() - 22; }
    // Counted back over the end record (22), the ZIP64 locator (20) and the ZIP64 record itself
    // (56); meaningful only for an archive made with zip64 set.
    std::size_t zip64Record() const { return bytes.size() - 22 - 20 - 56; }
    std::size_t central() const {
        const std::uint64_t at = get(bytes, end() + 16, 4);
        // 0xFFFFFFFF in the 32-bit offset field means the real offset is the 64-bit one in the
        // ZIP64 record.
        return at == 0xFFFFFFFF ? get(bytes, zip64Record() + 48, 8) : at;
    }
    // The central header of the k-th entry.
    std::size_t header(int k) const {
        std::size_t at = central();
        // A record is 46 fixed bytes plus name, extra field and comment, whose lengths stand at
        // 28, 30 and 32. With neither extra field nor comment, the record for a.txt takes 51
        // bytes.
        for (int i = 0; i < k; ++i) at += 46 + get(bytes, at + 28, 2) + get(bytes, at + 30, 2) + get(bytes, at + 32, 2);
        return at;
    }
};

// Entries are stored, not deflated, so their compressed and real sizes both equal size. There are
// three names, so entries must not exceed 3.
Archive makeArchive(std::size_t size, bool zip64 = false, int entries = 1) {
    ZipWriter writer;
    writer.forceZip64() = zip64;
    const char* names[] = {"a.txt", "b.txt", "c.txt"};
    for (int i = 0; i < entries; ++i) writer.add(names[i], randomBytes(size, 10 + i), true);
    return {writer.finish()};
}

struct Case {
    std::string name;
    std::function<Bytes()> make;
    std::string detail;
    // ZipLimits{100, 150} allows 100 entries and 150 expanded bytes, so two entries of 100 bytes,
    // 200 in total, go over it.
    ZipLimits limits = {};
};

TEST(ZipReaderHostile, OpeningRefusesDamagedAndOversizedArchives) {
    const std::vector<Case> cases = {
        {"21 bytes", [] { return Bytes(21, 0); }, "file too small"},
        {"no end record", [] { return Bytes(300, 0); }, "end of central directory not found"},
        {"ZIP64 locator points outside",
         [] {
             Archive a = makeArchive(10, true);
             // The locator is the 20 bytes before the end record, with the record's offset at 8.
             // Only 10 bytes follow the new offset, too few for a 56-byte record.
             put(a.bytes, a.end() - 20 + 8, a.bytes.size() - 10, 8);
             return a.bytes;
         },
         "ZIP64 end of central directory lies outside the file"},
        {"ZIP64 record with a wrong signature",
         [] {
             Archive a = makeArchive(10, true);
             a.bytes[a.zip64Record() + 3] = 0x07;
             return a.bytes;
         },
         "bad ZIP64 end of central directory"},
        {"ZIP64 count of 2^63",
         [] {
             Archive a = makeArchive(10, true);
             // 2^63 is one more than a signed 64-bit integer can hold.
             put(a.bytes, a.zip64Record() + 32, std::uint64_t{1} << 63, 8);
             return a.bytes;
         },
         "ZIP64 central directory value out of range"},
        {"ZIP64 markers without a record",
         [] {
             Archive a = makeArchive(10);
             // 0xFFFF as the entry count says the true count is in a ZIP64 record, which this
             // archive does not have.
             put(a.bytes, a.end() + 10, 0xFFFF, 2);
             return a.bytes;
         },
         "ZIP64 markers without a ZIP64 record"},
        {"central directory beyond the file",
         [] {
             Archive a = makeArchive(10);
             put(a.bytes, a.end() + 12, 5000, 4);
             return a.bytes;
         },
         "corrupt central directory"},
        {"too many declared entries", [] { return makeArchive(10, false, 2).bytes; },
         "the package declares 2 entries, above the limit of 1", ZipLimits{1}},
        {"truncated central directory: fewer records than declared",
         [] {
             Archive a = makeArchive(10);
             // Two records are declared but one is present, so the reader meets other bytes where
             // the second signature should be.
             put(a.bytes, a.end() + 10, 2, 2);
             return a.bytes;
         },
         "bad central directory entry"},
        {"central record with a wrong signature",
         [] {
             Archive a = makeArchive(10);
             a.bytes[a.header(0) + 2] = 9;
             return a.bytes;
         },
         "bad central directory entry"},
        {"central record longer than the directory",
         [] {
             Archive a = makeArchive(10);
             put(a.bytes, a.header(0) + 32, 500, 2);
             return a.bytes;
         },
         "central directory entry runs past the end of the file"},
        {"placeholder without an extra field",
         [] {
             Archive a = makeArchive(10);
             put(a.bytes, a.header(0) + 20, 0xFFFFFFFF, 4);
             return a.bytes;
         },
         "ZIP64 placeholder without a ZIP64 extra field"},
        {"extra block longer than the extra field",
         [] {
             Archive a = makeArchive(10, true);
             // 46 fixed bytes and the 5-byte name a.txt lead to the extra field; 2 more skip the
             // block's id and reach its length.
             put(a.bytes, a.header(0) + 46 + 5 + 2, 100, 2);
             return a.bytes;
         },
         "extra field runs past its entry"},
        {"ZIP64 extra field too short",
         [] {
             Archive a = makeArchive(10, true);
             // Eight bytes hold one value, fewer than the placeholders in this header call for.
             put(a.bytes, a.header(0) + 46 + 5 + 2, 8, 2);
             return a.bytes;
         },
         "ZIP64 extra field too short"},
        {"ZIP64 value of 2^63",
         [] {
             Archive a = makeArchive(10, true);
             put(a.bytes, a.header(0) + 46 + 5 + 4, std::uint64_t{1} << 63, 8);
             return a.bytes;
         },
         "ZIP64 value out of range"},
        {"local header offset past the end",
         [] {
             Archive a = makeArchive(10);
             // 29 bytes remain after this offset, one fewer than the fixed part of a local header.
             put(a.bytes, a.header(0) + 42, a.bytes.size() - 29, 4);
             return a.bytes;
         },
         "local header offset past the end of the file"},
        {"compressed size beyond the file",
         [] {
             Archive a = makeArchive(10);
             put(a.bytes, a.header(0) + 20, 0xFFFFFF, 4);
             return a.bytes;
         },
         "entry a.txt runs past the end of the file"},
        {"data declared with no compressed bytes",
         [] {
             Archive a = makeArchive(10);
             put(a.bytes, a.header(0) + 20, 0, 4);
             return a.bytes;
         },
         "entry a.txt declares data with no compressed bytes"},
        {"ratio above the limit",
         [] {
             Archive a = makeArchive(16'000);
             // 16,777,216 / 16,000 is 1048.576, reported as 1048.
             put(a.bytes, a.header(0) + 24, 16'777'216, 4);
             return a.bytes;
         },
         "entry a.txt claims to expand 1048-fold, above the limit of 1000"},
        {"total above maxExpandedBytes", [] { return makeArchive(100, false, 2).bytes; },
         "the package would expand to more than 150 bytes", ZipLimits{100, 150}},
        {"overlapping entries",
         [] {
             Archive a = makeArchive(10, false, 2);
             put(a.bytes, a.header(1) + 42, 0, 4);
             return a.bytes;
         },
         "entries a.txt and b.txt overlap"},
        {"entry overlapping the next by its data",
         [] {
             Archive a = makeArchive(10, false, 2);
             // Offset 30 is just past the first entry's fixed header, where its name and 10 data
             // bytes still follow, so the ranges cross although the offsets differ.
             put(a.bytes, a.header(1) + 42, 30, 4);
             return a.bytes;
         },
         "entries a.txt and b.txt overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        const SheetError error = errorOf([&] { ZipArchive::open(bytes, c.limits); });
        EXPECT_EQ(SheetError::Kind::corruptedContainer, error.kind());
        EXPECT_EQ(c.detail, error.detail());
    }
}

// The ratio matters only from a declared 16 MiB (16,777,216 bytes) upwards: one byte less passes
// even with 1 compressed byte. At the floor, 16,776 compressed bytes give 1000.07, which still
// counts as 1000 and passes, while 16,000 give 1048 and fail.
TEST(ZipReaderHostile, RatioBoundaryAtTheFloor) {
    const auto withSizes = [](std::size_t compressed, std::uint32_t declared) {
        Archive a = makeArchive(compressed);
        put(a.bytes, a.header(0) + 24, declared, 4);
        return a.bytes;
    };
    EXPECT_NO_THROW(ZipArchive::open(withSizes(1, 16'777'215)));
    EXPECT_NO_THROW(ZipArchive::open(withSizes(16'776, 16'777'216)));
    EXPECT_ANY_THROW(ZipArchive::open(withSizes(16'000, 16'777'216)));
    ZipLimits entryLimit;
    entryLimit.maxEntries = 2;
    EXPECT_NO_THROW(ZipArchive::open(makeArchive(5, false, 2).bytes, entryLimit));
}

TEST(ZipReaderHostile, ExtractionFailuresNameTheEntry) {
    // Opens outside errorOf, so the damage used here must be of a kind that opening does not
    // notice.
    const auto archiveWith = [](const std::function<void(Archive&)>& damage) {
        Archive a = makeArchive(100);
        damage(a);
        return ZipArchive::open(a.bytes);
    };
    struct ExtractCase {
        std::string name;
        std::function<void(Archive&)> damage;
        std::string detail;
        // True where rawEntry must still succeed despite the wrong size or checksum; false leaves
        // it untested.
        bool rawPasses;
    };
    // The first three change the central header: method at 10, uncompressed size at 24, CRC-32 at
    // 16. The last two change the local header at offset 0: its signature, and its name length at
    // 26, which becomes 65,520.
    const std::vector<ExtractCase> cases = {
        {"method 12", [](Archive& a) { put(a.bytes, a.header(0) + 10, 12, 2); },
         "unsupported compression method 12 for a.txt", false},
        {"stored with two sizes", [](Archive& a) { put(a.bytes, a.header(0) + 24, 50, 4); },
         "stored entry a.txt declares two different sizes", true},
        {"wrong CRC-32", [](Archive& a) { put(a.bytes, a.header(0) + 16, 1234, 4); },
         "entry a.txt fails its CRC-32 check", true},
        {"bad local header", [](Archive& a) { a.bytes[1] = 0; }, "bad local header for a.txt", false},
        {"truncated local header", [](Archive& a) { put(a.bytes, 26, 0xFFF0, 2); },
         "truncated local header for a.txt", false},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZipArchive archive = archiveWith(c.damage);
        EXPECT_EQ(c.detail, errorOf([&] { archive.extract("a.txt"); }).detail());
        EXPECT_EQ(c.detail, errorOf([&] { for (auto s = archive.entryStream("a.txt"); s.nextPiece();) {} }).detail());
        if (c.rawPasses) {
            EXPECT_NO_THROW(archive.rawEntry("a.txt"));
        }
    }
    const ZipArchive fine = archiveWith([](Archive&) {});
    EXPECT_EQ("missing part b.txt", errorOf([&] { fine.extract("b.txt"); }).detail());
    EXPECT_EQ("missing part b.txt", errorOf([&] { fine.entryStream("b.txt"); }).detail());
}

// Deflated counterpart of makeArchive, with one entry, x.xml. The output of finish must follow
// that of encode to complete the stream. addRaw takes the CRC-32 and size of the uncompressed
// content, which are right until damage runs.
Bytes deflatedArchive(const Bytes& content, const std::function<void(Archive&)>& damage) {
    ZipWriter writer;
    DeflateEncoder encoder;
    Bytes compressed = encoder.encode(content);
    const Bytes tail = encoder.finish();
    compressed.insert(compressed.end(), tail.begin(), tail.end());
    writer.addRaw("x.xml", compressed, 8, CRC32::checksum(content), static_cast<std::int64_t>(content.size()));
    Archive a{writer.finish()};
    damage(a);
    return a.bytes;
}

TEST(ZipReaderHostile, DeflatedSizesThatLieAreCaughtByBothReaders) {
    const Bytes content = sheetLikeBytes(3'000'000, 5);
    const std::uint32_t real = static_cast<std::uint32_t>(content.size());
    struct LieCase {
        std::string name;
        std::uint32_t declared;
        std::string detail;
    };
    const LieCase cases[] = {
        {"fewer bytes than declared", real + 10,
         "inflate produced 3000000 of the 3000010 bytes the entry claims"},
        {"more bytes than declared", real - 10, "inflate produced more than the 2999990 bytes the entry claims"},
    };
    for (const LieCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ZipArchive archive =
            ZipArchive::open(deflatedArchive(content, [&](Archive& a) { put(a.bytes, a.header(0) + 24, c.declared, 4); }));
        // Only the kind is compared here, because the details in the table are worded as the
        // stream reports them.
        EXPECT_EQ(SheetError::Kind::corruptedContainer, errorOf([&] { archive.extract("x.xml"); }).kind());
        ZipEntryStream stream = archive.entryStream("x.xml");
        // A shortfall of 10 bytes shows only when the data ends, so the stream has to be drained.
        EXPECT_EQ(c.detail, errorOf([&] {
                                while (stream.nextPiece()) {
                                }
                            }).detail());
    }
}

// A high-water mark that never falls: the difference between two calls shows new peaks only, not
// memory used below an earlier peak. Linux gives it in kilobytes.
long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ZipReaderHostile, DeclaredSizeFarBeyondTheRealOneIsNotAllocated) {
    // 2 MB of incompressible deflate data claiming 1.9 GB: within the ratio
    // limit, so only the inflater can notice.
    const Bytes noise = randomBytes(2'000'000, 8);
    // 1.9 billion over about 2 million is a ratio near 950, below the limit of 1000.
    const std::uint32_t declared = 1'900'000'000;
    const ZipArchive archive = ZipArchive::open(
        deflatedArchive(noise, [&](Archive& a) { put(a.bytes, a.header(0) + 24, declared, 4); }));
    // Taken after the archive is built, so the buffers needed for that do not count as growth.
    const long before = peakResidentKilobytes();
    EXPECT_EQ("inflate did not produce the 1900000000 bytes the entry claims",
              errorOf([&] { archive.extract("x.xml"); }).detail());
    ZipEntryStream stream = archive.entryStream("x.xml");
    EXPECT_EQ(SheetError::Kind::corruptedContainer, errorOf([&] {
                                                        while (stream.nextPiece()) {
                                                        }
                                                    }).kind());
    EXPECT_LT(peakResidentKilobytes() - before, 100'000) << "kilobytes of peak memory grew by";
}

TEST(ZipReaderHostile, DuplicateNamesKeepFirstPositionAndLastRecord) {
    ZipWriter writer;
    writer.add("a.txt", asBytes("first"));
    writer.add("b.txt", asBytes("other"));
    writer.add("a.txt", asBytes("second!"));
    const ZipArchive archive = ZipArchive::open(writer.finish());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), archive.names());
    // The last a.txt record wins, with the 7 bytes of "second!", but takes the first one's place
    // before b.txt.
    EXPECT_EQ(7, archive.find("a.txt")->uncompressedSize);
    EXPECT_EQ(Bytes({'s', 'e', 'c', 'o', 'n', 'd', '!'}), archive.extract("a.txt"));
    ZipLimits limits;
    // Replaced duplicates count too: 5 + 5 + 7 is 17, above 16, though the entries kept need only
    // 12.
    limits.maxExpandedBytes = 16;
    EXPECT_EQ("the package would expand to more than 16 bytes",
              errorOf([&] { ZipArchive::open(Archive{[&] {
                                                 ZipWriter w;
                                                 w.add("a.txt", asBytes("first"));
                                                 w.add("b.txt", asBytes("other"));
                                                 w.add("a.txt", asBytes("second!"));
                                                 return w.finish();
                                             }()}.bytes,
                                             limits); })
                  .detail());
}

TEST(ZipReaderHostile, InvalidUTF8NameIsStoredWithReplacement) {
    ZipWriter writer;
    // The byte FF cannot occur in UTF-8; the lookup below uses EF BF BD, the replacement character
    // U+FFFD.
    writer.add(std::string_view("a\xFF.txt"), asBytes("x"));
    const ZipArchive archive = ZipArchive::open(writer.finish());
    EXPECT_TRUE(archive.entry("a\xEF\xBF\xBD.txt"));
}

}  // namespace
}  // namespace razad
