/*
 * Pins down how the scanner fails and how it copes with extreme input. Malformed parts must raise
 * a malformedPart error with an exact message and byte offset, both parsed whole and fed in small
 * pieces. The other tests check an offset counted across pieces, very deep nesting, a tag with a
 * great many attributes, and a text node far larger than its pieces.
 */
#include "XMLTestSupport.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

using namespace razad::testing;

TEST(XmlScannerErrors, EveryMessageWithItsOffsetWholeAndPieceFed) {
    // An offset mostly names where the offending construct begins: in "<a>x<" the last "<" follows
    // four bytes, hence byte 4. An element left open is reported at the end of the input, as byte
    // 6 for "<a><b>".
    struct Case {
        std::string xml;
        std::string detail;
        // Piece-fed, "no root element" names the first byte of the final buffer.
        std::string pieceDetail = {};
    };
    // 55296 is 0xD800, a surrogate, and 1114112 is 0x110000, one past the last code point. The
    // long comment is 4 + 300 + 19 = 323 bytes, so piece-fed the final buffer begins where the
    // part ends.
    const Case cases[] = {
        {"<a>x<", "unterminated tag at byte 4"},
        {"<a><!-- open", "unterminated comment at byte 3"},
        {"<a><!---></a>", "unterminated comment at byte 3"},
        {"<a><![CDATA[ open", "unterminated CDATA section at byte 3"},
        {"<a><!DOCTYPE [ '>' ", "unterminated declaration at byte 3"},
        {"<a><!D", "unterminated declaration at byte 3"},
        {"<?xml version='1.0'", "unterminated processing instruction at byte 0"},
        {"<a><b x='1'", "unterminated start tag at byte 3"},
        {"<a>< b/></a>", "tag without a name at byte 3"},
        {"<a><>", "tag without a name at byte 3"},
        {"<a/ >", "malformed start tag at byte 0"},
        {"<a x></a>", "attribute without a value at byte 3"},
        {"<a ='1'></a>", "attribute without a value at byte 3"},
        {"<a x=1></a>", "attribute value without quotes at byte 3"},
        // The tag is read whole before any value is decoded.
        {"<a b='&#55296;' c=1/>", "attribute value without quotes at byte 16"},
        {"<a></a/>", "malformed end tag at byte 3"},
        {"<a></a", "malformed end tag at byte 3"},
        {"<x:a></a>", "end tag </a> does not match the open element at byte 5"},
        {"</a>", "end tag </a> does not match the open element at byte 0"},
        {"<ab></a>", "end tag </a> does not match the open element at byte 4"},
        {"<a></ab>", "end tag </ab> does not match the open element at byte 3"},
        {"<abcdefghijklmnopqrstu></abcdefghijklmnopqrstv>",
         "end tag </abcdefghijklmnopqrstv> does not match the open element at byte 23"},
        {"<a><b>", "element <b> is never closed at byte 6"},
        {"<!-- only a comment -->", "no root element at byte 0"},
        {"<!--" + std::string(300, '-') + " a long comment -->", "no root element at byte 0",
         "no root element at byte 323"},
        {"", "no root element at byte 0"},
        {"<a>&#55296;</a>", "character reference out of range at byte 3"},
        {"<a v='&#1114112;'/>", "character reference out of range at byte 6"},
        {"<a>\xC3\x28</a>", "byte 3 is not valid UTF-8"},
        {"<a>ok</a>\xE2\x82", "byte 9 is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        RecordingHandler whole;
        const SheetError error = errorOf([&] { parseWhole(c.xml, whole); });
        EXPECT_EQ(SheetError::Kind::malformedPart, error.kind());
        EXPECT_EQ("xl/part.xml", error.path());
        EXPECT_EQ(c.detail, error.detail());
        // One-byte pieces cut inside every token; 2 and 5 shift the cuts. Each run has its own
        // handler because a failed parse leaves recorded events behind.
        for (std::size_t size : {1u, 2u, 5u}) {
            RecordingHandler pieces;
            // An empty pieceDetail means that both ways of parsing must give the same message.
            EXPECT_EQ(c.pieceDetail.empty() ? c.detail : c.pieceDetail,
                      errorOf([&] { parseInPieces(c.xml, {size}, pieces); }).detail())
                << "pieces of " << size;
        }
    }
    RecordingHandler fine;
    // 1114111 is 0x10FFFF, the highest code point, and must still be accepted, one below the value
    // refused in the table.
    EXPECT_EQ("S a\nT \xF4\x8F\xBF\xBF\nE a\n", parseWhole("<a>&#1114111;</a>", fine));
}

TEST(XmlScannerErrors, InvalidByteInTheMiddleOfAPieceFailsAtOnceWithItsAbsoluteOffset) {
    std::string xml = "<a>" + std::string(100, 'x') + "\xFF" + std::string(10'000, 'y') + "</a>";
    RecordingHandler handler;
    // The bad byte follows 3 + 100 bytes, so it sits at index 43 of the second piece. The message
    // must add the 60 bytes of the first piece and say 103.
    EXPECT_EQ("byte 103 is not valid UTF-8", errorOf([&] { parseInPieces(xml, {60, 50, 9000}, handler); }).detail());
}

TEST(XmlScannerErrors, HostileNestingAndAttributeCounts) {
    // A parser that called itself once per element could run out of stack at this depth.
    const int depth = 200'000;
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "<d>";
    for (int i = 0; i < depth; ++i) deep += "</d>";
    struct Counter : SAXHandler {
        std::size_t starts = 0, ends = 0, attributes = 0;
        void startElement(std::string_view, const XMLAttributes& a) override {
            ++starts;
            // This adds what the parser passes on, after repeated names have been merged, and not
            // what the tag spells out.
            attributes += a.size();
        }
        void characters(std::string_view) override {}
        void endElement(std::string_view) override { ++ends; }
    } counter;
    SAXDriver::parse(asBytes(deep), "deep.xml", counter);
    EXPECT_EQ(static_cast<std::size_t>(depth), counter.starts);
    EXPECT_EQ(static_cast<std::size_t>(depth), counter.ends);

    std::string wide = "<a";
    for (int i = 0; i < 100'000; ++i) wide += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // The name a7 was already written in the loop, so the tag spells out 100,001 attributes and
    // 100,000 remain. Looking for repeats by comparing every pair would take billions of steps.
    wide += " a7='last'/>";
    Counter attributes;
    SAXDriver::parse(asBytes(wide), "wide.xml", attributes);
    EXPECT_EQ(100'000u, attributes.attributes) << "the repeated name keeps one entry";
}

TEST(XmlScannerErrors, LongTextNodeFedInManyPiecesArrivesWholeOnce) {
    // 64 MB in 4 KiB pieces: read once per byte, not once per piece.
    const std::string text(64 << 20, 'z');
    const std::string xml = "<si><t>" + text + "</t></si>";
    struct Collector : SAXHandler {
        std::size_t calls = 0, bytes = 0;
        void startElement(std::string_view, const XMLAttributes&) override {}
        void characters(std::string_view t) override {
            ++calls;
            bytes += t.size();
        }
        void endElement(std::string_view) override {}
    } collector;
    SplitPieces pieces(xml, {4096});
    PieceFeeder::parse(pieces, "xl/sharedStrings.xml", collector);
    // A second call would mean the text was split at a piece boundary, and the byte count shows
    // that nothing was lost while it was gathered.
    EXPECT_EQ(1u, collector.calls);
    EXPECT_EQ(text.size(), collector.bytes);
}

}  // namespace
}  // namespace razad
