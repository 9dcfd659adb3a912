/*
 * Requires that cutting an XML part into pieces changes nothing in the events a handler receives.
 * Each comparison parses the text whole for the expected event lines and then feeds the same text
 * in pieces, through SplitPieces or a ZipEntryStream, into a fresh handler. Further tests bound
 * the cost of the cutting: how much unread text is carried from one piece to the next, and how
 * many bytes are examined in all. The last ones read from a zip entry and check that its errors,
 * and a handler's own, reach the caller.
 */
#include "XMLTestSupport.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

using namespace razad::testing;
namespace fs = std::filesystem;

const fs::path dataDir = OB_TEST_DATA_DIR;

// Captures every <c> so that fragments cut by pieces are covered too.
void captureCells(RecordingHandler& handler) {
    // The argument true keeps the events inside a captured element coming, so the captured
    // fragment and the ordinary events are compared in one run.
    handler.onStart = [](RecordingHandler& h, std::string_view name) {
        if (name == "c" || name == "rPr") h.captureElement(true);
    };
    handler.recordRoot = true;
}

std::vector<std::string> corpusParts() {
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(dataDir / "corpus")) {
        // The .events files next to the parts hold expected events, not XML to parse.
        if (entry.path().extension() != ".events") parts.push_back(readText(entry.path()));
    }
    // Pieces cut through a 3-byte character, a comment opening, CDATA and references.
    parts.push_back("\xEF\xBB\xBF<a x=\"&amp;\r\n\">日本<!-- c --><![CDATA[<]]>&#x41;<c r='1'><v>é</v></c>\r\n</a>");
    return parts;
}

TEST(PieceInvariance, EveryPieceSizeGivesTheWholePartEvents) {
    for (const std::string& part : corpusParts()) {
        RecordingHandler whole;
        captureCells(whole);
        const std::string expected = parseWhole(part, whole);
        // The last size in the list repeats until the text is used up: for size 1 the pieces are
        // 3, 1, 1 and so on, which cuts through multi-byte characters, tags and references alike.
        for (std::size_t size : {1u, 2u, 3u, 7u, 4096u, 1u << 20}) {
            SCOPED_TRACE("pieces of " + std::to_string(size) + " over " + part.substr(0, 60));
            RecordingHandler pieces;
            captureCells(pieces);
            // The first piece holds at least the byte-order mark.
            EXPECT_EQ(expected, parseInPieces(part, {std::max<std::size_t>(size, 3), size}, pieces));
        }
    }
}

TEST(PieceInvariance, NonFinalBufferEndingInACommentOpeningResumesThere) {
    RecordingHandler handler;
    // Six bytes end after "<a><!-", inside the comment opening. The rest must wait for the next
    // piece; treating it as text or as a tag would add a line to the events.
    EXPECT_EQ("S a\nE a\n", parseInPieces("<a><!-- x --></a>", {6, 100}, handler));
}

TEST(PieceInvariance, CarryStaysSmallForAStreamOfRows) {
    std::string xml = "<sheetData>";
    // About 7 MB of short rows, well over a hundred pieces of 64 KiB. A carry that grew with the
    // input would soon pass the limit of three pieces.
    for (int i = 0; i < 200'000; ++i) xml += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
    xml += "</sheetData>";
    struct Nothing : SAXHandler {
        void startElement(std::string_view, const XMLAttributes&) override {}
        void characters(std::string_view) override {}
        void endElement(std::string_view) override {}
    } nothing;
    SplitPieces pieces(xml, {1 << 16});
    EXPECT_LE(PieceFeeder::parse(pieces, "xl/worksheets/sheet1.xml", nothing), 3 << 16);
}

// Parses in pieces of `size` bytes and returns the events; `examined` gets
// the scanner's count of bytes examined.
std::string parseCounting(const std::string& xml, std::size_t size, RecordingHandler& handler,
                          std::int64_t& examined) {
    SplitPieces pieces(xml, {size});
    // The feeder works on the driver and the pieces, and locals are destroyed in reverse order, so
    // keep it declared after both of them.
    SAXDriver driver(handler);
    HandlerAttachment attachment(handler, driver);
    PieceFeeder feeder(driver, pieces, "xl/part.xml");
    while (feeder.advance()) {
    }
    // The loop also ends when parsing fails, and a failure is stored in the driver and not thrown
    // by advance(). Without this check a broken parse would return its partial events as a result.
    if (driver.failure()) throw *driver.failure();
    examined = feeder.bytesExamined();
    return handler.joined();
}

TEST(PieceInvariance, LongConstructsCutIntoTinyPiecesAreReadOnce) {
    std::string manyAttributes = "<a";
    for (int i = 0; i < 100'000; ++i) manyAttributes += " n" + std::to_string(i) + "=\"v&amp;" + std::to_string(i) + "\"";
    manyAttributes += "\t/>";
    const std::string big(16 << 20, 'q');
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"100,000 attributes", manyAttributes},
        {"a 16 MB attribute value", "<a v='" + big + "&#10;'/>"},
        {"a 16 MB element name", "<a><" + big + " x='1'></" + big + "  ></a>"},
        {"a 16 MB comment", "<a><!--" + big + "-- -->x</a>"},
        {"a 16 MB CDATA section", "<a><![CDATA[" + big + "]]]]>x</a>"},
        {"a 16 MB processing instruction", "<?p " + big + "?" + "?><a/>"},
        {"a 16 MB declaration", "<!DOCTYPE a [<!ENTITY e '" + big + ">'>]><a/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHandler whole;
        const std::string expected = parseWhole(c.xml, whole);
        RecordingHandler pieces;
        std::int64_t examined = 0;
        EXPECT_EQ(expected, parseCounting(c.xml, 64, pieces, examined));
        // Each call re-reads at most the few bytes that may begin a terminator.
        const auto size = static_cast<std::int64_t>(c.xml.size());
        // The allowance is three bytes for each 64-byte piece: 786,432 on top of 16,777,216.
        // Starting again at the construct's beginning with each piece would cost around two
        // million million bytes.
        EXPECT_LE(examined, size + size / 64 * 3) << "input of " << size << " bytes";
    }
}

}  // namespace
}  // namespace razad

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"

namespace razad {
namespace {

using namespace razad::testing;

std::string manyRows(int rows) {
    std::string xml = "<worksheet><sheetData>";
    for (int i = 1; i <= rows; ++i) {
        xml += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 3) +
               "</v></c></row>";
    }
    return xml + "</sheetData></worksheet>";
}

TEST(PieceInvariance, EntryStreamsReadAheadGiveTheWholePartEvents) {
    const std::string xml = manyRows(200'000);  // several 1 MiB pieces
    ZipWriter writer;
    writer.add("xl/worksheets/sheet1.xml", asBytes(xml));
    const ZipArchive archive = ZipArchive::open(writer.finish());
    RecordingHandler whole, streamed;
    const std::string expected = parseWhole(xml, whole);
    ZipEntryStream stream = archive.entryStream("xl/worksheets/sheet1.xml");
    const std::int64_t carry = SAXDriver::parsePieces(stream, "xl/worksheets/sheet1.xml", streamed);
    EXPECT_EQ(expected, streamed.joined());
    // The limit is two pieces of 1 MiB, while the part itself has about 10 MB.
    EXPECT_LE(carry, 2 * 1'048'576);
}

TEST(PieceInvariance, EntryStreamFailuresReachTheCaller) {
    const std::string xml = manyRows(100'000);
    ZipWriter writer;
    writer.add("xl/worksheets/sheet1.xml", asBytes(xml));
    Bytes bytes = writer.finish();
    // Damage the central directory's CRC-32 of the one entry.
    const std::size_t central = bytes.size() - 22 - 46 - std::string("xl/worksheets/sheet1.xml").size();
    // The 22 bytes are the end record and the 46 the fixed part of the entry's header, so this
    // arithmetic holds for one entry without extra fields or comments. The CRC-32 stands at offset
    // 16 of that header.
    bytes[central + 16] ^= 0xFF;
    // Opening succeeds in spite of the damage, as the checksum can be compared only once the
    // entry's data has been read.
    const ZipArchive archive = ZipArchive::open(bytes);
    RecordingHandler handler;
    ZipEntryStream stream = archive.entryStream("xl/worksheets/sheet1.xml");
    EXPECT_EQ("entry xl/worksheets/sheet1.xml fails its CRC-32 check",
              errorOf([&] { SAXDriver::parsePieces(stream, "xl/worksheets/sheet1.xml", handler); }).detail());
    // The handler is detached from the driver even when parsing ends in an exception.
    EXPECT_EQ(nullptr, handler.driver);

    // A handler that stops early leaves the read-ahead to wind down by itself.
    RecordingHandler stopper;
    stopper.onStart = [](RecordingHandler& h, std::string_view name) {
        // The archive is still the damaged one. Getting "enough" and not the CRC message shows
        // that the handler's error at the first row wins over one found further on.
        if (name == "row") h.fail(SheetError::malformedPart("p", "enough"));
    };
    ZipEntryStream again = archive.entryStream("xl/worksheets/sheet1.xml");
    EXPECT_EQ("enough", errorOf([&] { SAXDriver::parsePieces(again, "p", stopper); }).detail());
}

}  // namespace
}  // namespace razad
