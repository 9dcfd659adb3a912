// The tag scanner over raw XML: the same tags however the input is cut, its
// quoting, skipping and carry rules, attribute lookup and entity decoding;
// and the inspection summaries it fills.
#include "RazadUved/IO/Inspection.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/TagScanner.h"

#include "IOTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace razad {
namespace {

using namespace razad::testing;

// One part packs in the traps: a ">" inside a comment, another inside a single-quoted value, a tab
// between attributes, and row tags that are mere content of character data and of a processing
// instruction. Rows 99 and 98 must therefore not be reported, while rows 1, 2 and 3 must, with or
// without the x: prefix.
const std::string worksheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<x:dimension ref=\"A1:C3\"/>"
    "<!-- rows follow > here -->"
    "<x:sheetData>"
    "<x:row r=\"1\" note='a > b'><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t><![CDATA[<row r=\"99\"/> ]]></x:t></x:is></x:c></x:row>"
    "<?pi <row r=\"98\"/>?>"
    "<row r=\"2\"/>"
    "<x:row r=\"3\"\tspans=\"1:3\"><c r=\"C3\"><v>7</v></c></x:row>"
    "</x:sheetData></x:worksheet>";

// Each entry is what line() makes of a tag: the local name without its prefix, then the tag's
// bytes exactly as written, prefix and quotes included. A self-closing tag gives one entry and no
// end entry, as row 2 shows, and elements outside the wanted names, such as c and v, leave no
// trace.
const std::vector<std::string> expectedTags{
    "dimension <x:dimension ref=\"A1:C3\"/>",
    "sheetData <x:sheetData>",
    "row <x:row r=\"1\" note='a > b'>",
    "/row </x:row>",
    "row <row r=\"2\"/>",
    "row <x:row r=\"3\"\tspans=\"1:3\">",
    "/row </x:row>",
    "/sheetData </x:sheetData>",
};

// Names are given without a prefix, so "row" matches both <x:row> and <row>.
const TagScanner::Names wanted{"dimension", "sheetData", "row"};

// The slash marks an end tag in the name as well, which keeps "/row" and "row" apart when lists
// are compared.
std::string line(const ScannedTag& tag) { return (tag.isEnd ? "/" : "") + tag.localName + " " + tag.bytes; }

// Scans the text cut into the given chunk lengths (the last one repeated).
std::vector<std::string> scanInChunks(std::string_view text, const std::vector<std::size_t>& lengths) {
    std::vector<std::string> tags;
    // Both counters live outside the source lambda because it is called once per chunk and must
    // continue where the last call stopped.
    std::size_t at = 0, which = 0;
    TagScanner::scan(
        [&]() -> std::optional<Bytes> {
            // An empty optional is how a source says that its input is over.
            if (at >= text.size()) return std::nullopt;
            // The index stops at the last length, so {1} cuts the whole text into single bytes.
            // The list must not be empty, and a final length of zero would keep the position still
            // and the source running forever.
            const std::size_t length = lengths[std::min(which++, lengths.size() - 1)];
            const std::string_view piece = text.substr(at, length);
            // The position moves by what was really taken, since substr shortens the last piece;
            // it thus lands exactly on the end of the text.
            at += piece.size();
            return bytesOf(piece);
        },
        wanted, [&](const ScannedTag& tag) {
            tags.push_back(line(tag));
            return true;
        });
    return tags;
}

// The uncut scan is checked first, so that a failure there points to the tag rules, and a later
// one to what is carried from chunk to chunk.
TEST(TagScanner, EveryChunkingReportsTheSameTags) {
    std::vector<std::string> whole;
    TagScanner::scanBytes(asBytes(worksheet), wanted, [&](const ScannedTag& tag) {
        whole.push_back(line(tag));
        return true;
    });
    EXPECT_EQ(whole, expectedTags);
    // Taking each length from one byte up to the whole text puts a cut at every position of the
    // fixture, including inside quotes, "-->" and "]]>".
    for (std::size_t length = 1; length <= worksheet.size(); ++length)
        ASSERT_EQ(scanInChunks(worksheet, {length}), expectedTags) << "chunks of " << length;
    // The fixed seed makes the 200 random cuttings the same on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(27);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> lengths;
        // Lengths run from 1 to 40 and are added until their sum reaches the text's size, so this
        // list covers the text without its last entry being repeated.
        for (std::size_t total = 0; total < worksheet.size();) lengths.push_back(1 + rng() % 40), total += lengths.back();
        ASSERT_EQ(scanInChunks(worksheet, lengths), expectedTags) << "round " << round;
    }
}

TEST(TagScanner, ACharacterDataOpeningIsJudgedWhole) {
    // "<![C" opens character data whatever follows within its 9 bytes, also
    // when the input is cut before they are all there.
    const std::string text = "<row r=\"1\"/><![C>xyzw]]><row r=\"2\"/><![Cx/><row r=\"3\"/>";
    // The first opening takes the nine bytes "<![C>xyzw", so the ">" among them ends nothing;
    // "]]>" then closes it and row 2 is seen. The second opening finds no "]]>" before the input
    // ends, which swallows row 3.
    const std::vector<std::string> expected{"row <row r=\"1\"/>", "row <row r=\"2\"/>"};
    for (std::size_t length = 1; length <= text.size(); ++length)
        EXPECT_EQ(scanInChunks(text, {length}), expected) << "chunks of " << length;
}

TEST(TagScanner, DimensionReadsAsARange) {
    std::optional<ScannedTag> dimension;
    TagScanner::scanBytes(asBytes(worksheet), {"dimension", "sheetData"}, [&](const ScannedTag& tag) {
        // The tag is copied out because it is examined after the scan has returned.
        dimension = tag;
        return false;  // the first of the two ends the scan
    });
    ASSERT_TRUE(dimension);
    EXPECT_FALSE(dimension->isEnd);
    EXPECT_EQ(dimension->localName, "dimension");
    const auto ref = TagScanner::attribute("ref", *dimension);
    // This has to be an assertion that stops the test, as the value is dereferenced below.
    ASSERT_EQ(ref, "A1:C3");
    SheetSummary summary("Sheet1");
    summary.declare(*CellRange::fromA1(*ref));
    // A1:C3 spans three rows and three columns, hence 9 cells.
    EXPECT_EQ(summary.declaredCellCount, 9);
}

// Lookup goes by the text " name=" with a plain space in front and a quote right behind, so a tab
// before the name or spaces around "=" give no value. The first match decides: in the foo case it
// is followed by 1 instead of a quote, and the later id="2" is not tried. Values come back with
// entities decoded and an ill-formed byte replaced by U+FFFD.
TEST(TagScanner, AttributesAtTheirFirstOccurrence) {
    const auto tag = [](std::string bytes) { return ScannedTag{std::move(bytes), false, "c"}; };
    const struct {
        const char* bytes;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"<c r=\"A1\" s='2'>", "r", "A1"},
        {"<c r=\"A1\" s='2'>", "s", "2"},
        {"<c r=\"A1\">", "t", std::nullopt},
        {"<c r:id=\"rId3\" id=\"x\">", "r:id", "rId3"},
        {"<c foo=\"a id=1\" id=\"2\">", "id", std::nullopt},  // the first " id=" is inside foo
        {"<c\tid=\"1\">", "id", std::nullopt},
        {"<c id = \"1\">", "id", std::nullopt},
        {"<c id=\"unclosed>", "id", std::nullopt},
        {"<c v=\"A&amp;B &#x41;\">", "v", "A&B A"},
        {"<c v=\"\xff\">", "v", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TagScanner::attribute(c.name, tag(c.bytes)), c.value) << c.bytes << " " << c.name;
        // Presence is plain text search, without regard to the value. The unclosed id and the id
        // inside foo therefore count as present although attribute() returns nothing for them.
        EXPECT_EQ(TagScanner::hasAttribute(c.name, tag(c.bytes)),
                  std::string(c.bytes).find(" " + std::string(c.name) + "=") != std::string::npos);
    }
}

// Decoding is a single pass, so "&amp;lt;" becomes "&lt;" and not "<". A reference that cannot be
// decoded stays as written: surrogates, values above 0x10FFFF, an upper-case X, missing digits or
// semicolon, unknown names. 4294967296 is 2 to the 32nd, which would wrap to 0 in a 32-bit
// accumulator.
TEST(TagScanner, EntitiesDecodeOnce) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"&#x41;&#66;", "AB"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#X41;", "&#X41;"},
        {"&#x;", "&#x;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"&nbsp;", "&nbsp;"},
        {"&;", "&;"},
        {"a & b", "a & b"},
        {"x&amp", "x&amp"},
        {"&amp;lt;", "&lt;"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&AMP;", "&AMP;"},
    };
    for (const auto& c : cases) EXPECT_EQ(TagScanner::decodeEntities(c.text), c.decoded) << c.text;
}

TEST(TagScanner, AnUnterminatedConstructPastFourMebibytesIsDropped) {
    // The unterminated tag passes 4 MiB after the second chunk and is dropped;
    // the third chunk starts the input afresh: its first bytes are text.
    const std::vector<std::string> chunks{"<row r=\"1\"/><x a=\"" + std::string(3 << 20, 'y'), std::string(2 << 20, 'y'),
                                          "yyy\"/><row r=\"2\"/>"};
    std::size_t next = 0;
    std::vector<std::string> tags;
    TagScanner::scan(
        [&]() -> std::optional<Bytes> {
            return next < chunks.size() ? std::optional(bytesOf(chunks[next++])) : std::nullopt;
        },
        {"row", "x"}, [&](const ScannedTag& tag) {
            // Long tags are reduced to name and size, so a failure does not print megabytes.
            tags.push_back(tag.bytes.size() < 100 ? line(tag) : tag.localName + " of " + std::to_string(tag.bytes.size()));
            return true;
        });
    // No entry for x may appear: 3 MiB plus 2 MiB exceed the limit before the closing quote
    // arrives, and the leftover yyy"/> must not disturb row 2.
    EXPECT_EQ(tags, (std::vector<std::string>{"row <row r=\"1\"/>", "row <row r=\"2\"/>"}));

    // Below the limit the same construct is carried and reported whole.
    next = 0;
    tags.clear();
    const std::vector<std::string> smaller{"<x a=\"" + std::string(3 << 20, 'y'), "yy\"/>"};
    TagScanner::scan(
        [&]() -> std::optional<Bytes> {
            return next < smaller.size() ? std::optional(bytesOf(smaller[next++])) : std::nullopt;
        },
        {"x"}, [&](const ScannedTag& tag) {
            tags.push_back(tag.localName + " of " + std::to_string(tag.bytes.size()));
            return true;
        });
    // The size adds up from 6 bytes of <x a=", 3 MiB of filler and 5 bytes of yy"/>, 3,145,739 in
    // total.
    EXPECT_EQ(tags, (std::vector<std::string>{"x of " + std::to_string(6 + (3 << 20) + 5)}));
}

// This source has no end, so the scan returns only because the visitor says stop. With two tags
// per chunk, the third tag is the first of the second chunk, and the fourth is not visited.
TEST(TagScanner, TheVisitorAndTheSourceEndTheScan) {
    int requests = 0;
    int seen = 0;
    const auto source = [&]() -> std::optional<Bytes> {
        ++requests;
        return bytesOf("<row/><row/>");
    };
    TagScanner::scan(source, {"row"}, [&](const ScannedTag&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(requests, 2);  // no chunk is asked for after the stop

    // Exceptions thrown by the source or by the visitor must leave the scan unchanged in type, not
    // be turned into an early end.
    EXPECT_THROW(TagScanner::scan([]() -> std::optional<Bytes> { throw SheetError::ioFailure("gone"); }, {"row"},
                                  [](const ScannedTag&) { return true; }),
                 SheetError);
    EXPECT_THROW(TagScanner::scanBytes(asBytes("<row/>"), {"row"},
                                       [](const ScannedTag&) -> bool { throw SheetError::invalidWorkbook("no"); }),
                 SheetError);
}

TEST(TagScanner, SummariesAddUpDeclaredCells) {
    WorkbookSummary summary;
    EXPECT_EQ(summary.totalDeclaredCellCount(), 0);
    SheetSummary first("A");
    first.declare(*CellRange::fromA1("A1:C10"));
    SheetSummary second("B");
    second.declare(*CellRange::fromA1("B2"));
    summary.sheets = {first, second};
    // A1:C10 holds 30 cells and B2 one.
    EXPECT_EQ(summary.totalDeclaredCellCount(), 31);
    summary.sheets.push_back(SheetSummary("Chart"));
    // One sheet without a declared range makes the total unknown; a sum over the other two would
    // pass for the whole workbook.
    EXPECT_EQ(summary.totalDeclaredCellCount(), std::nullopt);

    const SheetSummary fresh("S");
    EXPECT_TRUE(fresh.isGrid);
    EXPECT_EQ(fresh.tableCount, 1);
    EXPECT_FALSE(fresh.declaredRange || fresh.countedCellCount || fresh.rowCount || fresh.partBytes);
    WorkbookSummary copy = summary;
    EXPECT_EQ(copy, summary);
    EXPECT_EQ(std::hash<WorkbookSummary>{}(copy), std::hash<WorkbookSummary>{}(summary));
    // A count of 0 is a known value and differs from an absent one, so this alone must break
    // equality.
    copy.sheets[2].rowCount = 0;
    EXPECT_NE(copy, summary);
}

}  // namespace
}  // namespace razad
