/*
 * Tests the helpers that the xlsx writer is built from, by comparing their output with exact
 * strings. The PieceBuffer cases share a recording sink, which logs the size of each call it
 * accepts, so they pin down how bytes are grouped as well as what arrives. The remaining cases
 * feed small literal inputs to the warning list, the kept-fragment queries and the functions that
 * produce XML snippets, attributes and relationships. Where two inputs compete or an order
 * matters, the expected string spells out the winner and the order. The last case checks escaping
 * by passing whole elements to the test support's XML check.
 */
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/PieceBuffer.h"
#include "SheetXLSX/Writing/WarningSink.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "WritingTestSupport.h"

#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace sheetxlsx;
using razad::XMLFragment;

namespace {

struct RecordingSink {
    std::vector<std::size_t> calls;
    std::string received;
    bool failing = false;
    // The returned function captures this, so the recorder must stay in place and outlive the
    // buffer. The tests declare the recorder first for that reason.
    PieceBuffer::Sink sink() {
        return [this](razad::ByteView bytes) {
            // Throws before recording, so calls and received hold just the bytes that the sink
            // accepted.
            if (failing) throw razad::SheetError::ioFailure("disk full");
            calls.push_back(bytes.size());
            received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        };
    }
};

TEST(PieceBuffer, HandsOnRunsOfAtLeast64KiB) {
    RecordingSink recorder;
    PieceBuffer buffer(recorder.sink());
    // One byte short of the threshold: 65535 stays pending, and the next single byte makes 65536,
    // which goes out at once in one call.
    buffer.append(std::string(65535, 'a'));
    EXPECT_TRUE(recorder.calls.empty());
    buffer.append("b");
    ASSERT_EQ(recorder.calls, std::vector<std::size_t>{65536});
    EXPECT_TRUE(buffer.pending().empty());
    EXPECT_EQ(recorder.received.back(), 'b');
}

TEST(PieceBuffer, APieceLargerThanTheThresholdGoesWithWhatWasPending) {
    RecordingSink recorder;
    PieceBuffer buffer(recorder.sink());
    buffer.append("head");
    buffer.append(std::string(200000, 'x'));
    // The four pending bytes and the 200000 new ones arrive as one run, neither sent apart nor cut
    // at 64 KiB. The later "tail" is below the threshold and needs the flush.
    EXPECT_EQ(recorder.calls, std::vector<std::size_t>{200004});
    buffer.append("tail");
    buffer.flush();
    EXPECT_EQ(recorder.calls, (std::vector<std::size_t>{200004, 4}));
}

TEST(PieceBuffer, FlushingAnEmptyBufferCallsNothing) {
    RecordingSink recorder;
    PieceBuffer buffer(recorder.sink());
    buffer.flush();
    // Appending nothing must not leave the buffer thinking it has work, or the second flush would
    // call the sink with zero bytes.
    buffer.append("");
    buffer.flush();
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(PieceBuffer, AFailingSinkKeepsThePendingBytesAndReachesTheCaller) {
    RecordingSink recorder;
    recorder.failing = true;
    PieceBuffer buffer(recorder.sink());
    buffer.append("<row/>");
    EXPECT_THROW(buffer.flush(), razad::SheetError);
    EXPECT_EQ(buffer.pending(), "<row/>");
    // The append crosses the threshold and throws, yet its bytes are already taken in: 6 + 70000 =
    // 70006 pending. A caller that appended the same piece again after the error would write it
    // twice.
    EXPECT_THROW(buffer.append(std::string(70000, 'r')), razad::SheetError);
    EXPECT_EQ(buffer.pending().size(), 70006u);
    recorder.failing = false;
    buffer.flush();
    EXPECT_EQ(recorder.received.substr(0, 6), "<row/>");
    EXPECT_EQ(recorder.received.size(), 70006u);
}

TEST(WarningSink, KeepsWarningsInTheOrderTheyArise) {
    WarningSink sink;
    sink.add(WarningSink::Kind::dropped, WarningSink::Subject::macros, std::nullopt, "first");
    sink.add(WarningSink::Kind::degraded, WarningSink::Subject::formatting, "Data", "second");
    ASSERT_EQ(sink.warnings().size(), 2u);
    EXPECT_EQ(sink.warnings()[0].message, "first");
    // The description puts the given place before the message, here the sheet "Data".
    EXPECT_EQ(sink.warnings()[1].description(), "Data: second");
}

TEST(KeptFragments, QueriesFindTheirElements) {
    const std::vector<XMLFragment> fragments{{"autoFilter", "<autoFilter/>"},
                                             {"extLst", "<extLst><ext uri=\"1\"/></extLst>"},
                                             {"extLst", "<extLst><ext uri=\"2\"/></extLst>"}};
    EXPECT_TRUE(hasKeptAutoFilter(fragments));
    EXPECT_FALSE(hasKeptDataValidations(fragments));
    EXPECT_FALSE(hasKeptConditionalFormatting(fragments));
    ASSERT_NE(keptExtensionList(fragments), nullptr);
    // With two extLst fragments, the first in the list is the one returned.
    EXPECT_EQ(keptExtensionList(fragments)->xml, "<extLst><ext uri=\"1\"/></extLst>");
    EXPECT_EQ(keptExtensionList({}), nullptr);
    EXPECT_TRUE(hasKeptDataValidations({{"dataValidations", "<dataValidations/>"}}));
    EXPECT_TRUE(hasKeptConditionalFormatting({{"conditionalFormatting", "<conditionalFormatting/>"}}));
}

TEST(Snippets, MergeCellsAndPageBreaks) {
    // Cells are given as row, then column, both counted from 1: {5, 4} is D5. A one-cell range is
    // written as "C3", with no colon.
    const auto merges = mergeCellsXML({razad::CellRange::ofCell({3, 3}), razad::CellRange::fromCorners({2, 2}, {5, 4})});
    EXPECT_EQ(merges, (std::vector<std::string>{"<mergeCell ref=\"C3\"/>", "<mergeCell ref=\"B2:D5\"/>"}));
    // Breaks stay in the order given, 10 before 5; the function doesn't sort them.
    EXPECT_EQ(pageBreaksXML({10, 5}, 16383),
              (std::vector<std::string>{"<brk id=\"10\" max=\"16383\" man=\"1\"/>",
                                        "<brk id=\"5\" max=\"16383\" man=\"1\"/>"}));
}

TEST(RootAttributeOrder, NamespacesFirstThenTheRest) {
    // "xmlnsz" begins with the same letters but is no namespace declaration, so it has to sort
    // with the ordinary names.
    std::vector<std::string> names{"mc:Ignorable", "xmlns:x14ac", "a", "xmlns", "xmlns:r", "xmlnsz", "xmlns:mc"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return rootAttributeOrder(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"xmlns", "xmlns:mc", "xmlns:r", "xmlns:x14ac", "a", "mc:Ignorable",
                                               "xmlnsz"}));
    // std::sort needs a strict ordering, so a name must never come before itself, neither among
    // the namespaces nor among the rest.
    EXPECT_FALSE(rootAttributeOrder("xmlns", "xmlns"));
    EXPECT_FALSE(rootAttributeOrder("b", "b"));
}

TEST(MergeChildElementsInOrder, PlacesGeneratedAndKeptChildrenBySchemaOrder) {
    constexpr std::array<std::string_view, 6> order{"cols", "sheetData", "mergeCells", "phoneticPr",
                                                    "conditionalFormatting", "extLst"};
    EXPECT_EQ(mergeChildElementsInOrder({{"sheetData", "<sheetData/>"}, {"cols", "<cols/>"}}, {}, order),
              "<cols/><sheetData/>");
    // The kept phoneticPr slots in between generated elements. The two conditionalFormatting
    // entries share a rank and stay in their given order, and "mystery", which the order list
    // doesn't know, goes last, even after extLst.
    EXPECT_EQ(mergeChildElementsInOrder(
                  {{"mergeCells", "<mergeCells/>"}, {"conditionalFormatting", "<cf1/>"},
                   {"conditionalFormatting", "<cf2/>"}, {"extLst", "<extLst/>"}},
                  {{"phoneticPr", "<phoneticPr/>"}, {"mystery", "<mystery/>"}}, order),
              "<mergeCells/><phoneticPr/><cf1/><cf2/><extLst/><mystery/>");
    // Without an order list nothing has a rank: generated children come first as given, then the
    // kept ones, even when a kept name matches a generated one.
    EXPECT_EQ(mergeChildElementsInOrder({{"b", "<b/>"}, {"a", "<a/>"}}, {{"a", "<kept/>"}}, {}), "<b/><a/><kept/>");
}

TEST(RootAttributesXML, KeptValuesWinAndNamespacesComeFirst) {
    // The first list holds the kept attributes, the second the generated ones. Both have xmlns,
    // and the kept value replaces the generated one instead of being written twice.
    EXPECT_EQ(rootAttributesXML({{"xmlns", "urn:kept"}, {"a", "1"}},
                                {{"xmlns", "urn:generated"}, {"xmlns:r", "urn:r"}}),
              " xmlns=\"urn:kept\" xmlns:r=\"urn:r\" a=\"1\"");
    EXPECT_EQ(rootAttributesXML({{"mc:Ignorable", "x14ac"}, {"xmlns:x14ac", "urn:x"}, {"xmlns:mc", "urn:mc"}},
                                {{"xmlns", "urn:main"}}),
              " xmlns=\"urn:main\" xmlns:mc=\"urn:mc\" xmlns:x14ac=\"urn:x\" mc:Ignorable=\"x14ac\"");
    // Values are escaped; nothing a file or a caller hands over can make the tag fail to parse.
    EXPECT_EQ(rootAttributesXML({{"v", "a\"<&"}, {"bad name", "x"}, {"x=\"y", "z"}, {"a:b:c", "1"}}, {}),
              " v=\"a&quot;&lt;&amp;\"");
    // One dropped declaration takes others with it. The kept xmlns isn't a usable URI, so the
    // generated one stands; the empty binding for e is left out, and with it e:x; mc:Ignorable
    // goes too, as neither mc nor x14ac is declared.
    EXPECT_EQ(rootAttributesXML({{"xmlns", "not a uri"}, {"xmlns:e", ""}, {"e:x", "1"}, {"mc:Ignorable", "x14ac"}},
                                {{"xmlns", "urn:main"}}),
              " xmlns=\"urn:main\"");
}

TEST(Relationships, ElementsAndTargets) {
    EXPECT_EQ(relationshipXML({"rId1", "urn:t", "a&b.xml", std::nullopt}),
              "<Relationship Id=\"rId1\" Type=\"urn:t\" Target=\"a&amp;b.xml\"/>");
    EXPECT_EQ(relationshipXML({"rId2", "urn:t", "http://x/?a=1", "External"}),
              "<Relationship Id=\"rId2\" Type=\"urn:t\" Target=\"http://x/?a=1\" TargetMode=\"External\"/>");
    EXPECT_EQ(relationshipTarget("xl/styles.xml", "xl"), "styles.xml");
    EXPECT_EQ(relationshipTarget("docProps/core.xml", "xl"), "/docProps/core.xml");
    // "xlsx" starts with the letters of "xl" but is another folder, so the comparison has to
    // include the slash. Parts outside the base folder get an absolute target.
    EXPECT_EQ(relationshipTarget("xlsx/styles.xml", "xl"), "/xlsx/styles.xml");
    EXPECT_EQ(relationshipTarget("xl/worksheets/sheet1.xml", "xl"), "worksheets/sheet1.xml");
}

TEST(Relationships, FiltersKeepOrder) {
    const std::vector<razad::Relationship> kept{{"rId1", "urn:x/vbaProject", "vbaProject.bin", std::nullopt},
                                                {"rId2", "urn:x/externalLink", "externalLinks/externalLink1.xml",
                                                 std::nullopt},
                                                {"rId3", "urn:x/vbaProjectSignature", "sig.bin", std::nullopt}};
    // The filter takes the tail of a relationship type, so it doesn't depend on the namespace in
    // front.
    constexpr std::array<std::string_view, 2> vba{"/vbaProject", "/vbaProjectSignature"};
    const auto left = removingRelationshipTypes(kept, vba);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "rId2");
    EXPECT_EQ(removingRelationshipTypes(kept, {}).size(), 3u);
    const auto fragments =
        removingCalcPrFragments({{"calcPr", "<calcPr/>"}, {"fileVersion", "<fileVersion/>"}, {"calcPr", "<c/>"}});
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0].element, "fileVersion");
}

TEST(XMLText, AnyBytesBecomeWellFormedText) {
    // The explicit length 8 keeps the text after the NUL, where a plain literal would stop. The
    // other entries cover control characters, invalid and cut-off UTF-8, the noncharacters U+FFFE
    // and U+FFFF, "]]>" and an encoded surrogate.
    const std::vector<std::string> hostile{
        "plain", "a<b>&\"'", std::string("nul\0here", 8), "\x01\x02\x1f", "bad \xff\xfe utf8", "cut \xe2\x82",
        "\xef\xbf\xbe non \xef\xbf\xbf chars", "]]> <!-- -->", "\r\n\t", "\xed\xa0\x80 surrogate"};
    for (const auto& text : hostile) {
        const std::string element = "<t a=\"" + xmlAttributeValue(text) + "\">" + xmlText(text) + "</t>";
        EXPECT_EQ(writingtest::xmlProblem(element), std::nullopt) << element;
    }
    // The forbidden character vanishes without a replacement, which leaves the two spaces around
    // it side by side.
    EXPECT_EQ(xmlText("x \xef\xbf\xbe y"), "x  y");
    EXPECT_EQ(xmlText("caf\xc3\xa9 & co"), "caf\xc3\xa9 &amp; co");
}

}  // namespace
