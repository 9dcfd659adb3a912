/*
 * Checks the reading of sound ZIP archives by comparing several routes to the same bytes. Archives
 * kept under dataDir are matched against tab-separated listings and, where there are any, source
 * files; archives made with ZipWriter are matched against the bytes put in. Entries are read whole
 * with extract and piecewise with an entry stream, often through drain, which also enforces the
 * stream's rules on piece size and end. Further tests cover recycled piece memory, piece limits,
 * ZipInspection and the search for the end record.
 */
#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace razad {
namespace {

using namespace razad::testing;

const std::filesystem::path dataDir = OB_TEST_DATA_DIR;

struct ManifestLine {
    std::string entry;
    // A path under src with the expected bytes, or "-" for a directory entry.
    std::string source;
};

// Groups the lines by archive. The map sorts the archive names, but each vector keeps the order of
// the file, which must be the archive's own entry order because names() is compared with it. A
// file that cannot be opened gives an empty map.
std::map<std::string, std::vector<ManifestLine>> readManifest() {
    std::map<std::string, std::vector<ManifestLine>> archives;
    std::ifstream in(dataDir / "manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string archive, entry, source;
        std::getline(fields, archive, '\t');
        std::getline(fields, entry, '\t');
        std::getline(fields, source, '\t');
        archives[archive].push_back({entry, source});
    }
    return archives;
}

// Takes the stream over and reads it to the end, holding it to its rules: no empty piece, none
// above 1 MiB. The count in pieces is added to, not reset, so the caller sets it to 0.
Bytes drain(ZipEntryStream stream, std::int64_t* pieces = nullptr) {
    Bytes all;
    while (auto piece = stream.nextPiece()) {
        EXPECT_FALSE(piece->empty());
        EXPECT_LE(piece->size(), 1'048'576u);
        all.insert(all.end(), piece->begin(), piece->end());
        if (pieces) ++*pieces;
    }
    EXPECT_FALSE(stream.nextPiece()) << "after none, none again";
    return all;
}

TEST(ZipReader, ReadsArchivesOfOtherWritersEntryForEntry) {
    const auto manifest = readManifest();
    ASSERT_EQ(9u, manifest.size());
    for (const auto& [archiveName, lines] : manifest) {
        SCOPED_TRACE(archiveName);
        for (bool fromFile : {false, true}) {
            const auto path = dataDir / "zips" / archiveName;
            const ZipArchive archive = fromFile ? ZipArchive::open(std::make_shared<FileByteSource>(path))
                                                : ZipArchive::open(readFile(path));
            std::vector<std::string> expectedNames;
            for (const auto& l : lines) expectedNames.push_back(l.entry);
            EXPECT_EQ(expectedNames, archive.names());
            for (const auto& l : lines) {
                SCOPED_TRACE(l.entry);
                if (l.source == "-") {
                    EXPECT_TRUE(archive.find(l.entry)->isDirectory());
                    continue;
                }
                const Bytes expected = readFile(dataDir / "src" / l.source);
                EXPECT_EQ(expected, archive.extract(l.entry));
                EXPECT_EQ(expected, drain(archive.entryStream(l.entry)));
            }
        }
    }
}

// A self-extracting archive is a program with an archive appended, its
// offsets still counted from the archive's own start, as `cat stub a.zip`
// leaves them; Python's zipfile and unzip read such files.
TEST(ZipReader, ArchiveBehindAStubOpensWithItsOffsetsMoved) {
    Bytes stub = randomBytes(5000, 9);
    // MZ is how a Windows program starts, so the file does not begin with a ZIP signature.
    stub[0] = 'M';
    stub[1] = 'Z';
    const auto folder = scratchFolder("stubbed");
    for (const auto& [archiveName, lines] : readManifest()) {
        SCOPED_TRACE(archiveName);
        const Bytes plain = readFile(dataDir / "zips" / archiveName);
        Bytes stubbed = stub;
        appendBytes(stubbed, plain);
        const auto path = folder / archiveName;
        writeFile(path, stubbed);
        const ZipArchive original = ZipArchive::open(plain);
        for (const ZipArchive& archive :
             {ZipArchive::open(stubbed), ZipArchive::open(std::make_shared<FileByteSource>(path))}) {
            EXPECT_EQ(original.names(), archive.names());
            for (const auto& l : lines) {
                SCOPED_TRACE(l.entry);
                // Offsets are reported from the start of the file, not of the archive: an entry
                // stored at 0 is found at 5000.
                EXPECT_EQ(original.find(l.entry)->localHeaderOffset + 5000, archive.find(l.entry)->localHeaderOffset);
                if (l.source == "-") continue;
                const Bytes expected = readFile(dataDir / "src" / l.source);
                EXPECT_EQ(expected, archive.extract(l.entry));
                EXPECT_EQ(expected, drain(archive.entryStream(l.entry)));
            }
        }
    }
}

// Packages written by LibreOffice (xlsx and ods, see make_libreoffice_fixtures.sh),
// checked against Python's zipfile listing of the same files (names in
// central-directory order, sizes, CRC-32 and method) and `zipinfo -1`, and
// every entry's bytes.
TEST(ZipReader, ReadsLibreOfficePackagesEntryForEntry) {
    // Rows by package, each with five columns: package, entry name, size, CRC-32 in hex and
    // method.
    std::map<std::string, std::vector<std::vector<std::string>>> listing;
    std::ifstream in(dataDir / "libreoffice" / "listing.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> columns;
        for (std::string field; std::getline(fields, field, '\t');)
            columns.push_back(field);
        // Stops the test on a malformed line, so that row[1] to row[4] used below exist.
        ASSERT_EQ(5u, columns.size()) << line;
        listing[columns[0]].push_back(columns);
    }
    ASSERT_EQ(2u, listing.size());
    for (const auto& [packageName, rows] : listing) {
        SCOPED_TRACE(packageName);
        const ZipArchive archive = ZipArchive::open(readFile(dataDir / "libreoffice" / packageName));
        std::vector<std::string> expectedNames;
        for (const auto& row : rows) expectedNames.push_back(row[1]);
        EXPECT_EQ(expectedNames, archive.names());
        std::vector<std::string> zipinfoNames;
        std::ifstream zipinfo(dataDir / "libreoffice" / (packageName + ".zipinfo"));
        for (std::string name; std::getline(zipinfo, name);) zipinfoNames.push_back(name);
        EXPECT_EQ(zipinfoNames, archive.names()) << "zipinfo -1 order";
        for (const auto& row : rows) {
            SCOPED_TRACE(row[1]);
            const ZipArchive::Entry* entry = archive.find(row[1]);
            ASSERT_NE(nullptr, entry);
            EXPECT_EQ(std::stoll(row[2]), entry->uncompressedSize);
            EXPECT_EQ(static_cast<std::uint32_t>(std::stoul(row[3], nullptr, 16)), entry->crc32);
            EXPECT_EQ(std::stoi(row[4]), entry->method);
            // Directories are extracted too and must yield as many bytes as their size says; only
            // the stream comparison leaves them out.
            const Bytes bytes = archive.extract(row[1]);
            EXPECT_EQ(entry->uncompressedSize, static_cast<std::int64_t>(bytes.size()));
            EXPECT_EQ(entry->crc32, razad::CRC32::checksum(bytes));
            if (!entry->isDirectory()) {
                EXPECT_EQ(bytes, drain(archive.entryStream(row[1])));
            }
        }
    }
}

TEST(ZipReader, EntryStreamFillsAHandedBackPieceWithTheNextOne) {
    Bytes big = randomBytes(3'000'000, 2);
    // Keeping only the letters a to d leaves 2 bits of information per byte, so the writer picks
    // deflate, which the check for method 8 below confirms.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>('a' + big[i] % 4);  // deflates
    ZipWriter writer;
    writer.add("big.bin", big);
    const ZipArchive archive = ZipArchive::open(writer.finish());
    ASSERT_EQ(8, archive.find("big.bin")->method);
    ZipEntryStream stream = archive.entryStream("big.bin");
    Bytes all;
    const std::uint8_t* previous = nullptr;
    std::size_t pieces = 0, reused = 0;
    while (auto piece = stream.nextPiece()) {
        ++pieces;
        // Equal addresses mean the stream filled the buffer it was given back.
        if (piece->data() == previous) ++reused;
        appendBytes(all, *piece);
        // The address is taken before the move hands the buffer away; it is later compared, never
        // read through.
        previous = piece->data();
        stream.recycle(std::move(*piece));
    }
    EXPECT_EQ(big, all);
    EXPECT_GE(pieces, 3u);
    EXPECT_EQ(pieces - 1, reused) << "every piece after the first reuses the memory handed back";
}

TEST(ZipReader, EntryStreamPiecesOfAStoredEntry) {
    const Bytes big = randomBytes(2'500'000, 1);
    ZipWriter writer;
    writer.add("big.bin", big, true);
    writer.add("empty-stored", ByteView());
    writer.beginEntry("empty-deflated");
    writer.endEntry();
    const ZipArchive archive = ZipArchive::open(writer.finish());
    ZipEntryStream stream = archive.entryStream("big.bin");
    std::vector<std::size_t> sizes;
    Bytes all;
    while (auto piece = stream.nextPiece()) {
        sizes.push_back(piece->size());
        all.insert(all.end(), piece->begin(), piece->end());
    }
    // Whole pieces, then the rest.
    const auto whole = static_cast<std::size_t>(ZipEntryStream::pieceSize);
    // With a pieceSize of 1,048,576, for example, 2,500,000 bytes give two whole pieces and a rest
    // of 402,848. The size must not divide evenly, or the push below would expect an empty piece,
    // which a stream does not return.
    std::vector<std::size_t> expected(big.size() / whole, whole);
    expected.push_back(big.size() % whole);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(expected, sizes);
    EXPECT_EQ(ZipEntryStream::pieceSize, stream.largestPiece());
    EXPECT_EQ(big, all);
    // A reader may ask for smaller pieces, from the next one on.
    ZipEntryStream limited = archive.entryStream("big.bin");
    limited.limitPieces(100'000);
    sizes.clear();
    all.clear();
    while (auto piece = limited.nextPiece()) {
        sizes.push_back(piece->size());
        all.insert(all.end(), piece->begin(), piece->end());
    }
    // 25 pieces of 100,000 are exactly 2,500,000, so no shorter one follows.
    std::vector<std::size_t> limitedSizes(25, 100'000);
    EXPECT_EQ(limitedSizes, sizes);
    EXPECT_EQ(big, all);
    EXPECT_FALSE(archive.entryStream("empty-stored").nextPiece());
    EXPECT_FALSE(archive.entryStream("empty-deflated").nextPiece());
}

TEST(ZipReader, DeflatedEntryStreamMatchesExtractInBoundedPieces) {
    const Bytes sheet = sheetLikeBytes(5'000'000, 2);
    ZipWriter writer;
    writer.add("sheet.xml", sheet);
    const ZipArchive archive = ZipArchive::open(writer.finish());
    std::int64_t pieces = 0;
    EXPECT_EQ(archive.extract("sheet.xml"), drain(archive.entryStream("sheet.xml"), &pieces));
    // Four pieces of at most 1,048,576 bytes hold 4,194,304, so 5,000,000 need a fifth.
    EXPECT_GE(pieces, 5);
    // With a smaller limit: the same bytes in pieces no larger.
    ZipEntryStream limited = archive.entryStream("sheet.xml");
    limited.limitPieces(300'000);
    Bytes all;
    while (auto piece = limited.nextPiece()) {
        EXPECT_LE(piece->size(), 300'000u);
        all.insert(all.end(), piece->begin(), piece->end());
    }
    EXPECT_EQ(archive.extract("sheet.xml"), all);
    EXPECT_LE(limited.largestPiece(), 300'000);
}

TEST(ZipReader, InspectionListsSortedNamesAndDropsFailures) {
    ZipWriter writer;
    writer.add("b.xml", asBytes("<b/>"));
    writer.add("a.xml", asBytes("<a/>"));
    writer.add("a/", ByteView());
    const ZipInspection inspection = ZipInspection::open(writer.finish());
    // a.xml comes before a/ because '.' (2E) sorts before '/' (2F); b.xml was written first but is
    // listed last.
    EXPECT_EQ((std::vector<std::string>{"a.xml", "a/", "b.xml"}), inspection.entryNames());
    EXPECT_TRUE(inspection.hasEntry("a.xml"));
    // A missing name gives an empty result here, where ZipArchive::extract throws.
    EXPECT_FALSE(inspection.data("missing.xml"));
    EXPECT_EQ(Bytes({'<', 'b', '/', '>'}), *inspection.data("b.xml"));
    EXPECT_FALSE(ZipInspection::isZip(Bytes{0x50, 0x4B, 0x03}));
    EXPECT_FALSE(ZipInspection::isZip(Bytes{}));
}

TEST(ZipReader, EmptyArchiveAndEndRecordSearch) {
    // An end record alone is a valid archive: 22 bytes, with zero counts, sizes and comment length
    // after the signature.
    Bytes empty(22, 0);
    empty[0] = 0x50, empty[1] = 0x4B, empty[2] = 0x05, empty[3] = 0x06;
    EXPECT_TRUE(ZipArchive::open(empty).names().empty());

    ZipWriter writer;
    writer.add("a.txt", asBytes("hello"));
    const Bytes plain = writer.finish();
    // Builds plain plus a comment. The writer leaves no comment, so the last two bytes are the
    // length field, low byte first: 1,003 becomes EB 03. They must be set before the comment is
    // appended, as they are located from the end. The length is capped at 65,535, the most the
    // field holds.
    const auto withComment = [&](std::size_t length) {
        Bytes b = plain;
        b[b.size() - 2] = static_cast<std::uint8_t>(std::min<std::size_t>(length, 0xFFFF));
        b[b.size() - 1] = static_cast<std::uint8_t>(std::min<std::size_t>(length, 0xFFFF) >> 8);
        b.insert(b.end(), length, 'c');
        return b;
    };
    EXPECT_EQ(1u, ZipArchive::open(withComment(1'003)).names().size());
    EXPECT_EQ(1u, ZipArchive::open(withComment(65'535)).names().size());
    // The record now starts one byte further from the end than the longest legal comment allows,
    // so the search does not find it. The text from message() carries the kind as a prefix, unlike
    // detail().
    EXPECT_EQ("corrupted container: end of central directory not found",
              errorOf([&] { ZipArchive::open(withComment(65'536)); }).message());
}

}  // namespace
}  // namespace razad
