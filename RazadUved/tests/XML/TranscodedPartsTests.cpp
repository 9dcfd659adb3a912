// Parts in encodings other than UTF-8: streamed piece by piece like UTF-8
// ones, under the archive's limits, whatever their first piece, and in every
// encoding the reader accepts by name.
#include "XMLTestSupport.h"

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/XML/XMLTranscoder.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace razad {
namespace {

using namespace razad::testing;

// Rows whose text holds "é" (one byte in windows-1252, two in UTF-8).
std::string latinRows(int rows, const std::string& declaration) {
    // The letter is stored as the single byte 0xE9, which followed by a space is not valid UTF-8,
    // so the rows can only be read through the encoding the declaration names. With an empty
    // declaration the text begins at <sheetData>, which the UTF-8 variants rely on.
    std::string xml = declaration + "<sheetData>";
    for (int i = 1; i <= rows; ++i) xml += "<row r=\"" + std::to_string(i) + "\"><c><v>caf\xE9 " + std::to_string(i) + "</v></c></row>";
    return xml + "</sheetData>";
}

// The same part written in UTF-8 without a declaration.
std::string inUTF8(std::string latin) {
    // Everything before <sheetData> is dropped, declaration included, so the caller can put
    // another in front. The marker has to be present: without it find gives npos and substr throws
    // std::out_of_range.
    std::string out;
    for (const char c : latin.substr(latin.find("<sheetData>"))) {
        // The cast matters where char is signed: there '\xE9' is negative and would never equal
        // 0xE9.
        if (static_cast<unsigned char>(c) == 0xE9) {
            out += "\xC3\xA9";
        } else {
            out += c;
        }
    }
    return out;
}

// Counts the pieces handed out.
class CountingPieces final : public XMLPieceSource {
public:
    CountingPieces(std::string bytes, std::vector<std::size_t> sizes) : inner_(std::move(bytes), std::move(sizes)) {}
    std::optional<Bytes> nextPiece() override {
        auto piece = inner_.nextPiece();
        // The closing nullopt is not counted, so the number is that of the real pieces pulled so
        // far.
        if (piece) ++handedOut;
        return piece;
    }
    int handedOut = 0;

private:
    SplitPieces inner_;
};

TEST(TranscodedParts, LegacyEncodingStreamsPieceByPiece) {
    // At over 3 MiB the part fills more than 48 pieces of 64 KiB, so a first row seen within two
    // pieces cannot come from a parser that reads everything first.
    const std::string latin = latinRows(80'000, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>");
    ASSERT_GT(latin.size(), 3u << 20);
    RecordingHandler utf8;
    const std::string expected = parseWhole(inUTF8(latin), utf8);

    CountingPieces pieces(latin, {1 << 16});
    RecordingHandler streamed;
    int piecesAtFirstRow = -1;
    // The callback runs inside the parse, so the counter shows how many pieces had been pulled
    // when the first row came out. The start value -1 marks "not seen yet" and keeps later rows
    // from overwriting it.
    streamed.onStart = [&](RecordingHandler&, std::string_view name) {
        if (name == "row" && piecesAtFirstRow < 0) piecesAtFirstRow = pieces.handedOut;
    };
    const std::int64_t carry = PieceFeeder::parse(pieces, "xl/worksheets/sheet1.xml", streamed);
    EXPECT_EQ(expected, streamed.joined());
    // The first rows arrive after the first piece, not after the whole part,
    // and only a piece's text (at most twice its bytes) is ever held.
    EXPECT_LE(piecesAtFirstRow, 2);
    EXPECT_GT(carry, 0);
    // The bound is 196,608 bytes, three input pieces: room for a piece that doubles in UTF-8 plus
    // some rest, yet far below the 3 MiB part.
    EXPECT_LE(carry, 3 << 16);

    // The legacy bytes parsed in one go must give the same events too, so both ways in agree with
    // the UTF-8 twin.
    RecordingHandler whole;
    EXPECT_EQ(expected, parseWhole(latin, whole));
}

TEST(TranscodedParts, TranscodedSizeCountsAgainstTheArchiveLimits) {
    // 3 MB of "é": 6 MB once transcoded, from a few kilobytes of deflate.
    const std::string latin =
        "<?xml version='1.0' encoding='iso-8859-1'?><a>" + std::string(3'000'000, '\xE9') + "</a>";
    ZipWriter writer;
    writer.add("xl/sharedStrings.xml", asBytes(latin));
    const Bytes package = writer.finish();
    const std::int64_t compressed = ZipArchive::open(package).find("xl/sharedStrings.xml")->compressedSize;
    // Integer division rounds down, so the true ratio lies between rawRatio and rawRatio + 1. The
    // ratio limit further down builds on this.
    const std::int64_t rawRatio = static_cast<std::int64_t>(latin.size()) / compressed;

    // The same package bytes are reopened under each set of limits, and the handler ignores every
    // event, so what differs between the calls is the limits alone.
    const auto parse = [&](const ZipLimits& limits) {
        const ZipArchive archive = ZipArchive::open(package, limits);
        ZipEntryStream stream = archive.entryStream("xl/sharedStrings.xml");
        struct Nothing : SAXHandler {
            void startElement(std::string_view, const XMLAttributes&) override {}
            void characters(std::string_view) override {}
            void endElement(std::string_view) override {}
        } nothing;
        return SAXDriver::parsePieces(stream, "xl/sharedStrings.xml", nothing);
    };
    // Under the default limits the part parses, which ties the two failures below to the one limit
    // each of them tightens.
    EXPECT_NO_THROW(parse(ZipLimits{}));

    ZipLimits total;
    // The part has 3,000,050 bytes, 50 of them markup, so the limit is 3,001,050. Transcoding
    // doubles the 3,000,000 letters and brings the text to about 6,000,050 bytes, well past it.
    total.maxExpandedBytes = static_cast<std::int64_t>(latin.size()) + 1000;  // the declared size passes
    // Opening has to succeed here, or the error caught next might come from the declared size
    // instead of the transcoded one.
    ASSERT_NO_THROW(ZipArchive::open(package, total));
    const SheetError tooBig = errorOf([&] { parse(total); });
    EXPECT_EQ(SheetError::Kind::corruptedContainer, tooBig.kind());
    EXPECT_EQ("the package would expand to more than " + std::to_string(total.maxExpandedBytes) +
                  " bytes once transcoded to UTF-8",
              tooBig.detail());

    ZipLimits ratio;
    ratio.ratioFloor = 1 << 20;
    // Adding one makes up for the division that rounded down. Twice the true ratio is then above
    // the limit as long as rawRatio is more than 1.
    ratio.maxCompressionRatio = rawRatio + 1;  // the declared ratio passes, twice it does not
    ASSERT_NO_THROW(ZipArchive::open(package, ratio));
    const SheetError tooDense = errorOf([&] { parse(ratio); });
    EXPECT_EQ(SheetError::Kind::corruptedContainer, tooDense.kind());
    // The fold figure between the two fragments depends on how well the writer compressed the
    // part, so only the text around it is compared.
    EXPECT_NE(std::string::npos, tooDense.detail().find("entry xl/sharedStrings.xml expands "));
    EXPECT_NE(std::string::npos, tooDense.detail().find("-fold once transcoded to UTF-8, above the limit of " +
                                                        std::to_string(ratio.maxCompressionRatio)));
}

TEST(TranscodedParts, EncodingChoiceDoesNotDependOnTheFirstPieceCut) {
    // The two UTF-8 parts get their declaration after inUTF8 has run, because that function cuts
    // off whatever stands before <sheetData>. The last one also carries a byte order mark.
    const std::string parts[] = {
        latinRows(3, "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\r\n"),
        latinRows(3, "<?xml version='1.0' encoding='ISO-8859-15'?>"),
        inUTF8(latinRows(3, "")).insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
        inUTF8(latinRows(3, "")).insert(0, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
    };
    for (const std::string& part : parts) {
        SCOPED_TRACE(part.substr(0, 60));
        RecordingHandler whole;
        const std::string expected = parseWhole(part, whole);
        // The longest declaration, with its line break, takes 64 bytes, so first pieces of 1 to 90
        // bytes cut each part at every place inside the declaration and also beyond it. The rest
        // follows in pieces of 7.
        for (std::size_t first = 1; first <= 90; ++first) {
            RecordingHandler pieces;
            EXPECT_EQ(expected, parseInPieces(part, {first, 7}, pieces)) << "first piece of " << first;
        }
    }
}

TEST(TranscodedParts, EveryListedEncodingNameIsRead) {
    const char* names[] = {
        "us-ascii",     "ascii",        "latin1",       "iso-8859-1",   "iso-8859-2",   "iso-8859-3",
        "iso-8859-4",   "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-9",
        "iso-8859-10",  "iso-8859-11",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",
        "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
        "windows-1256", "windows-1257", "windows-1258", "shift_jis",    "shift-jis",    "sjis",
        "euc-jp",       "iso-2022-jp",  "euc-kr",       "gb2312",       "gbk",          "gb18030",
        "big5",         "koi8-r"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The part holds ASCII characters only, which all the listed encodings write alike, so one
        // expected text serves every name.
        const std::string part = std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?><a t='x'>text</a>";
        RecordingHandler whole, pieces;
        EXPECT_EQ("S a t=x\nT text\nE a\n", parseWhole(part, whole));
        // Pieces of 5 bytes spread the declaration, and with it the encoding name, over several
        // pieces.
        EXPECT_EQ("S a t=x\nT text\nE a\n", parseInPieces(part, {5}, pieces));
    }
    // Letters of their own: S with comma below and the euro sign in ISO 8859-16.
    RecordingHandler romanian;
    // Byte 0xAA must become U+0218 (C8 98) and 0xA4 U+20AC (E2 82 AC). Latin-1 would read the same
    // bytes as other characters, so falling back to it would show.
    EXPECT_EQ("S a\nT \xC8\x98\xE2\x82\xAC\nE a\n",
              parseWhole("<?xml version='1.0' encoding='iso-8859-16'?><a>\xAA\xA4</a>", romanian));
}

// UTF-8 text in another encoding, by the C library's converter.
std::string encoded(const std::string& utf8, const char* encoding) {
    const iconv_t converter = iconv_open(encoding, "UTF-8");
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), converter) << encoding;
    // Four output bytes per input byte, plus 16 for shift sequences, leave room enough for one
    // call to convert everything.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    EXPECT_NE(static_cast<std::size_t>(-1), iconv(converter, &in, &inLeft, &to, &toLeft));
    // A null input makes iconv write the sequence that returns a stateful encoding to its initial
    // state. Without it ISO-2022-JP-3 text could end in the middle of a shift.
    iconv(converter, nullptr, nullptr, &to, &toLeft);
    iconv_close(converter);
    // iconv lowers toLeft by what it writes, so the remainder is unused room to cut off.
    out.resize(out.size() - toLeft);
    return out;
}

std::string converted(XMLTranscoder::Stream& stream, const std::string& bytes, std::size_t piece) {
    Bytes out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        EXPECT_TRUE(stream.convert(asBytes(bytes).subspan(at, std::min(piece, bytes.size() - at)), false, out));
    }
    // Only this empty call says that the input has ended. Until then an incomplete character must
    // wait in the stream, and here it is either already complete or replaced.
    EXPECT_TRUE(stream.convert({}, true, out));
    return std::string(out.begin(), out.end());
}

// Multi-byte and stateful encodings, from ICU (shift_jis) and from iconv
// alone (EUC-JISX0213, ISO-2022-JP-3): cut anywhere, the text comes out the
// same; damage and a cut last character become U+FFFD.
TEST(TranscodedParts, ConversionDoesNotDependOnHowTheInputIsCut) {
    // Kanji, kana, ASCII and half-width katakana alternate, so characters of different byte
    // lengths meet and the stateful encoding has to switch back and forth.
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
                              "\xE3\x83\x88 abc \xEF\xBD\xB1\xEF\xBD\xB2 \xE6\x9D\xB1\xE4\xBA\xAC";
    for (const char* encoding : {"shift_jis", "EUC-JISX0213", "ISO-2022-JP-3"}) {
        SCOPED_TRACE(encoding);
        const std::string bytes = encoded(text, encoding);
        // If the encoded bytes equalled the UTF-8 text, a stream that merely copied its input
        // would pass.
        ASSERT_NE(text, bytes);
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, bytes.size()}) {
            // A stream carries unfinished characters and shift state from call to call, so each
            // piece size starts with a new one.
            auto stream = XMLTranscoder::Stream::open(encoding);
            ASSERT_TRUE(stream);
            EXPECT_EQ(text, converted(*stream, bytes, piece)) << "pieces of " << piece;
        }
    }
    // ISO-2022-JP-3 stays out: it puts an escape sequence before the character, so the first two
    // bytes would not be "a" and half a character.
    for (const char* encoding : {"shift_jis", "EUC-JISX0213"}) {
        SCOPED_TRACE(encoding);
        const std::string bytes = encoded("a\xE6\x97\xA5", encoding);  // "a" and one two-byte character
        auto damaged = XMLTranscoder::Stream::open(encoding);
        // The literal is split after \xFF because "b" is a hex digit and would be read as part of
        // the escape.
        EXPECT_EQ("a\xEF\xBF\xBD" "b", converted(*damaged, "a\xFF" "b", 1));
        auto cut = XMLTranscoder::Stream::open(encoding);
        // Two bytes are "a" and the first half of the character. The half becomes U+FFFD in the
        // closing call, since no piece completes it.
        EXPECT_EQ("a\xEF\xBF\xBD", converted(*cut, bytes.substr(0, 2), 1));
    }
    EXPECT_EQ(nullptr, XMLTranscoder::Stream::open("no-such-encoding"));
}

}  // namespace
}  // namespace razad
