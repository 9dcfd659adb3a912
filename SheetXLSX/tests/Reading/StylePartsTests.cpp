/*
 * Checks the readers for shared strings, themes and cell styles against real workbook parts and
 * small hand-written XML. Shared strings are compared across three ways of reading: the parser
 * given the whole text, the same parser given one-byte pieces, and the one-pass function, which
 * may decline a part. For the last comparison a helper runs both roads on one part and records any
 * difference, while its return value tells whether the one-pass road read the part at all. Style
 * tests parse first, then resolve named styles, and then, where shared style objects are wanted,
 * prepare those. Expected values refer to entries by position, so samples and assertions must
 * change together.
 */
#include "SheetXLSX/Reading/SharedStrings.h"
#include "SheetXLSX/Reading/StylesPart.h"
#include "SheetXLSX/Reading/ThemePart.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/XML/PieceFeeder.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellStyle;
using razad::CellValue;
using razad::Color;
using razad::Font;
using razad::PhoneticText;
using NumericKind = StylesParser::NumericKind;

namespace {

// Hands out a text `size` bytes at a time.
class SlicedPieces final : public razad::XMLPieceSource {
public:
    // Holds a view, so the text must outlive this object. The size must be above zero: with zero,
    // each piece would be empty, at_ would stay put and the source would never end.
    SlicedPieces(std::string_view text, std::size_t size) : text_(text), size_(size) {}
    std::optional<razad::Bytes> nextPiece() override {
        // An empty text ends at once, without handing out even one empty piece.
        if (at_ >= text_.size()) return std::nullopt;
        // substr clamps at the end, so the last piece may be short. Five bytes in pieces of two
        // come out as 2, 2 and 1. Advancing by the piece's own length lands at_ exactly on the
        // text's size.
        const std::string_view piece = text_.substr(at_, size_);
        at_ += piece.size();
        return razad::Bytes(piece.begin(), piece.end());
    }

private:
    std::string_view text_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Nine strings that PhoneticRunsAndRunRules looks up by index, from 0 (a reading with properties)
// to 8 (escapes inside runs and a reading). A new string belongs at the end, and both size checks
// there must then grow with it.
const char* phoneticSample =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\" type=\"Hiragana\" alignment=\"center\"/></si>"
    "<si><t>a</t><rPh sb=\"-1\" eb=\"3\"><t>x</t></rPh><rPh sb=\"5\" eb=\"1\"><t>y</t></rPh><rPh sb=\"2\"><t>z</t></rPh>"
    "<phoneticPr fontId=\"0\" type=\"hiragana\"/></si>"
    "<si></si>"
    "<si><t>only properties</t><phoneticPr type=\"noConversion\" fontId=\"9\"/></si>"
    "<si><r><t>one</t></r><r><t xml:space=\"preserve\"> two </t></r></si>"
    "<si><r><t>plain </t></r><r><rPr/><t>empty rPr</t></r></si>"
    "<si><r><rPr><b val=\"false\"/><u val=\"none\"/><i/><strike val=\"0\"/><sz val=\"9.5\"/><rFont val=\"Arial\"/>"
    "<color theme=\"3\"/><vertAlign val=\"superscript\"/><scheme val=\"major\"/><family val=\"2\"/><charset val=\"128\"/>"
    "<outline/></rPr><t>styled</t></r><r><rPr><u val=\"wavy\"/><b/></rPr><t>u</t></r></si>"
    "<si><t>_x005F_x0041_ kept, _x0041_ decoded_x0001_</t></si>"
    "<si><r><t>run_x000C_</t></r><r><rPr><b/></rPr><t>_x005f_</t></r><rPh sb=\"0\" eb=\"1\"><t>_x0041_</t></rPh></si>"
    "</sst>";

// The text is viewed, not copied, by the piece source, which lives just as long as this call. The
// part name is the one saxRoad passes too.
SharedStringsParser sharedStringsInPieces(std::string_view text, std::size_t size) {
    SharedStringsParser parser;
    SlicedPieces pieces(text, size);
    razad::PieceFeeder::parse(pieces, "xl/sharedStrings.xml", parser);
    return parser;
}

}  // namespace

TEST(SharedStrings, WholeAndOneBytePiecesAgree) {
    // The sample is wrapped in std::string because a braced list in a range-for needs elements of
    // one type.
    for (const std::string& text : {corpusPart("lxw_basic.xlsx", "xl/sharedStrings.xml"), std::string(phoneticSample)}) {
        SharedStringsParser whole;
        parseText(whole, text);
        // With one byte per piece, each tag, entity, escape and multi-byte character is split
        // somewhere, so the parser has to carry its state from piece to piece to get the same
        // strings.
        const SharedStringsParser pieces = sharedStringsInPieces(text, 1);
        EXPECT_EQ(whole.strings, pieces.strings);
        // The empty font list makes both sides resolve font ids against nothing, so this compares
        // readings, kinds and alignments but no real fonts.
        EXPECT_EQ(whole.phonetics({}), pieces.phonetics({}));
        // Without this, two parsers that both read nothing would count as agreeing.
        EXPECT_FALSE(whole.strings.empty());
    }
}

TEST(SharedStrings, LibxlsxwriterRichAndPlainStrings) {
    SharedStringsParser parser;
    parseText(parser, corpusPart("lxw_basic.xlsx", "xl/sharedStrings.xml"));
    // An ASSERT leaves the test when it fails, which keeps the fixed indexes below from reaching
    // past the end of the list.
    ASSERT_EQ(parser.strings.size(), 13u);
    EXPECT_EQ(parser.strings[4], CellValue::text("  spaced  "));
    EXPECT_EQ(parser.strings[5], CellValue::text("line one\nline two"));
    const auto* runs = parser.strings[7].runs();
    ASSERT_NE(runs, nullptr);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0].text, "plain then ");
    // A run without properties has no font at all. That differs from a run with an empty rPr,
    // which has a blank one.
    EXPECT_EQ((*runs)[0].font, std::nullopt);
    ASSERT_TRUE((*runs)[1].font);
    EXPECT_TRUE((*runs)[1].font->bold);
    EXPECT_EQ((*runs)[1].font->name, "Calibri");
    EXPECT_EQ((*runs)[1].font->scheme, Font::Scheme::minor);
    EXPECT_EQ(parser.strings[8], CellValue::text("https://example.com/a?b=c&d"));
}

TEST(SharedStrings, PhoneticRunsAndRunRules) {
    SharedStringsParser parser;
    parseText(parser, phoneticSample);
    ASSERT_EQ(parser.strings.size(), 9u);
    Font bigFont;
    bigFont.size = 20;
    // The list index is the font id: bigFont is at 1, which the first string's phoneticPr names.
    // Id 0 has an entry here as well, yet the second string, which names it, still gets no font.
    const auto phonetics = parser.phonetics({Font(), bigFont});
    ASSERT_EQ(phonetics.size(), 9u);
    // "Hiragana" is the schema's spelling (and Excel's); the lower-case one below reads the same.
    ASSERT_TRUE(phonetics[0]);
    EXPECT_EQ(phonetics[0]->runs, (std::vector<PhoneticText::Run>{{"トウキョウ", 0, 2}}));
    EXPECT_EQ(phonetics[0]->kind, PhoneticText::Kind::hiragana);
    EXPECT_EQ(phonetics[0]->alignment, PhoneticText::Alignment::center);
    EXPECT_EQ(phonetics[0]->font, bigFont);
    ASSERT_TRUE(phonetics[1]);
    // Ranges are repaired, not dropped. A start of -1 becomes 0, giving 0 to 3. An end of 1 before
    // a start of 5 is raised to 5, and a missing end takes the start, so "z" gets 2 to 2.
    EXPECT_EQ(phonetics[1]->runs, (std::vector<PhoneticText::Run>{{"x", 0, 3}, {"y", 5, 5}, {"z", 2, 2}}));
    EXPECT_EQ(phonetics[1]->kind, PhoneticText::Kind::hiragana);
    EXPECT_EQ(phonetics[1]->font, std::nullopt);  // font id 0 gives none
    EXPECT_EQ(parser.strings[2], CellValue::text(""));
    // The empty si still takes a place in both lists, so a string and its reading share one index.
    EXPECT_EQ(phonetics[2], std::nullopt);
    // A phoneticPr alone is enough to make an entry, even with no rPh beside it, hence the empty
    // runs below.
    ASSERT_TRUE(phonetics[3]);
    EXPECT_TRUE(phonetics[3]->runs.empty());
    EXPECT_EQ(phonetics[3]->kind, PhoneticText::Kind::noConversion);
    EXPECT_EQ(phonetics[3]->font, std::nullopt);  // past the list
    EXPECT_EQ(parser.strings[0], CellValue::text("東京"));  // the reading is no part of the text
    // Neither run has an rPr, so "one" and " two " are joined into plain text instead of becoming
    // rich text. The outer space of the second run survives.
    EXPECT_EQ(parser.strings[4], CellValue::text("one two "));
    const auto* rich = parser.strings[5].runs();
    // One rPr among the runs, even an empty one, is enough to keep the string rich.
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ((*rich)[1].font, Font());  // an empty rPr still makes a (blank) font
    const auto* styled = parser.strings[6].runs();
    ASSERT_NE(styled, nullptr);
    const Font& f = *(*styled)[0].font;
    // A switch element without val means on, as for i. The values "false" and "0" both mean off,
    // and u with "none" leaves no underline.
    EXPECT_FALSE(f.bold);
    EXPECT_EQ(f.underline, std::nullopt);
    EXPECT_TRUE(f.italic);
    EXPECT_FALSE(f.strikethrough);
    EXPECT_EQ(f.size, 9.5);
    EXPECT_EQ(f.name, "Arial");
    EXPECT_EQ(f.color, Color::theme(3));
    EXPECT_EQ(f.verticalAlignment, Font::VerticalAlignment::superscript);
    EXPECT_EQ(f.scheme, Font::Scheme::major);
    EXPECT_EQ(f.family, 2);
    EXPECT_EQ(f.charset, 128);
    // "wavy" is not a known underline style. The element's presence still counts, so it falls back
    // to single.
    EXPECT_EQ((*styled)[1].font->underline, Font::Underline::single);
    EXPECT_TRUE((*styled)[1].font->bold);
    // Escapes are decoded; an escaped underscore keeps a literal escape.
    EXPECT_EQ(parser.strings[7], CellValue::text("_x0041_ kept, A decoded\x01"));
    // Escapes are decoded run by run, and lower-case hex digits work too: "_x005f_" yields "_".
    // The reading of the same string goes through the decoding as well, turning "_x0041_" into
    // "A".
    ASSERT_TRUE(parser.strings[8].runs());
    EXPECT_EQ((*parser.strings[8].runs())[0].text, "run\x0c");
    EXPECT_EQ((*parser.strings[8].runs())[1].text, "_");
    EXPECT_EQ(parser.phonetics({})[8]->runs[0].text, "A");
}

// The one-pass road for plain shared strings against the SAX road: whatever
// it reads, whole or in runs side by side, must be what the SAX road reads (strings,
// no phonetic data), and what it cannot read exactly it must leave to that road.
namespace {

struct SAXRoad {
    std::optional<std::vector<CellValue>> strings;  // none: the SAX road fails
    // Has meaning only when strings is set, since a failed parse leaves it false.
    bool hasPhonetics = false;
};

// Turns a refusal by the parser into an empty result that can be compared. Only SheetError is
// caught, so another kind of exception still escapes and fails the test.
SAXRoad saxRoad(std::string_view part) {
    SAXRoad road;
    try {
        SharedStringsParser parser;
        parseText(parser, part, "xl/sharedStrings.xml");
        // Assigned after the parse has returned, so a part that fails halfway leaves no strings
        // behind instead of a partial list.
        road.strings = std::move(parser.strings);
        road.hasPhonetics = !parser.collectors.empty();
    } catch (const razad::SheetError&) {
    }
    return road;
}

// True when the one-pass road read the part; fails the test when it read
// something the SAX road does not.
bool agreesWithSAXRoad(std::string_view part) {
    const auto plain = plainSharedStrings(part);
    // Read in runs side by side (however small), the same or refused alike.
    EXPECT_EQ(plainSharedStrings(part, 1), plain) << part;
    // Declining a part is no failure here. Callers that require it to be read check the returned
    // value themselves.
    if (!plain) return false;
    const SAXRoad sax = saxRoad(part);
    EXPECT_TRUE(sax.strings) << "the SAX road refuses what the one-pass road read: " << part;
    // The failure is already recorded above. Returning here avoids reading an empty optional, and
    // the answer is still true because the one-pass road did read the part.
    if (!sax.strings) return true;
    // The one-pass road hands back strings alone, so accepting a part with phonetic data would
    // silently lose the readings.
    EXPECT_FALSE(sax.hasPhonetics) << part;
    EXPECT_EQ(*plain, *sax.strings) << part;
    return true;
}

const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The counts are fixed and need not match the strings appended after them, so neither road may
// rely on them for the number of strings.
const std::string sstStart =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"9\" uniqueCount=\"3\">";

}  // namespace

TEST(SharedStrings, OnePassRoadReadsPlainPartsAsTheSAXRoad) {
    // Forms the one-pass road has to accept itself. Falling back to the SAX road would still give
    // right strings, but it counts as a failure for these.
    const std::vector<std::pair<const char*, std::string>> plainParts{
        {"libxlsxwriter's form", xmlDeclaration + sstStart + "<si><t>item-0</t></si><si><t>b</t></si></sst>"},
        {"no declaration, no attributes", "<sst><si><t>x</t></si></sst>"},
        {"no strings", xmlDeclaration + "<sst count=\"0\" uniqueCount=\"0\"></sst>"},
        {"named entities", "<sst><si><t>&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;</t></si></sst>"},
        {"escapes decoded, escaped escapes kept", "<sst><si><t>_x0041__x005F_x0042_ _x00e9_</t></si></sst>"},
        {"kept spaces and line feeds",
         "<sst><si><t xml:space=\"preserve\">  two\nlines\t </t></si><si><t> </t></si></sst>"},
        {"empty strings keep their places",
         "<sst><si/><si></si><si><t/></si><si><t></t></si><si><t>last</t></si></sst>"},
        {"white space between elements", "<sst>\n  <si>\n    <t>a</t>\n  </si>\n  <si><t>b</t> </si>\n</sst>\n"},
        {"several texts in one string", "<sst><si><t>a</t><t xml:space=\"preserve\"> b</t></si></sst>"},
        {"text outside the ASCII range", "<sst><si><t>東京 Grüße 😀</t></si></sst>"},
        {"characters markup allows in text", "<sst><si><t>a > b ' \" ]] c</t></si></sst>"},
        {"counts far past the part's size", "<sst count=\"4000000000\" uniqueCount=\"4000000000\"><si><t>x</t></si></sst>"},
    };
    for (const auto& [name, part] : plainParts) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(agreesWithSAXRoad(part)) << "left to the SAX road";
    }

    // Forms the one-pass road may leave to the SAX road; if it reads one, it
    // must read it as that road does (faults included).
    const std::vector<std::string> otherParts{
        "<sst><si><r><t>rich</t></r><r><rPr><b/></rPr><t> run</t></r></si></sst>",
        "<sst><si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh></si></sst>",
        "<sst><si><t>x</t><phoneticPr fontId=\"1\"/></si></sst>",
        "<x:sst xmlns:x=\"urn:x\"><x:si><x:t>prefixed</x:t></x:si></x:sst>",
        "<sst><!-- note --><si><t>a</t></si></sst>",
        "<sst><si><t><![CDATA[<b>]]></t></si></sst>",
        "<sst><si><t>&#65;&#x42;</t></si></sst>",
        "<sst><si><t>&#xD800;</t></si></sst>",
        "<sst><si><t>&unknown; &amp</t></si></sst>",
        "<sst><si><t>a\r\nb\rc</t></si></sst>",
        "<sst><si><t>bad \xff\xfe byte</t></si></sst>",
        "<sst><si><t>cut \xe6\x9d</t></si></sst>",
        "<sst><si><t>control \x01 char</t></si></sst>",
        std::string("<sst><si><t>nul \0 byte</t></si></sst>", 36),
        "\xef\xbb\xbf<sst><si><t>after a mark</t></si></sst>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><sst><si><t>caf\xe9</t></si></sst>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst><si><t>x</t></si></sst>",
        " <sst><si><t>space first</t></si></sst>",
        "<sst><si><t>a</t>",
        "<sst><si><t>a</t></si>",
        "<sst><si><t>a</si></t></sst>",
        "<sst><si><t>a</t></si></sst><si/>",
        "<sst><si><t>a</t></si></sst>junk",
        "<sst><si><t>a</t ></si ></sst >",
        "<sst><si a=\"1\"><t>a</t></si></sst>",
        "<sst><si><t xml:space='preserve'>quoted</t></si></sst>",
        "<sst><si><t foo=\"1\" foo=\"2\">twice</t></si></sst>",
        "<sst count=\"1\" count=\"2\"><si><t>a</t></si></sst>",
        "<sst a=\"&amp;\" b=\"x\ty\"><si><t>a</t></si></sst>",
        "<sst xmlns:r=\"\"><si><t>a</t></si></sst>",
        "<sst p:a=\"1\"><si><t>a</t></si></sst>",
        "<sst><sit><t>a</t></sit></sst>",
        "<sst><si>loose<t>a</t></si></sst>",
        "<sst>loose<si><t>a</t></si></sst>",
        "<sst><si><t>a<b/>c</t></si></sst>",
        "<sst><si><t><t>nested</t></t></si></sst>",
        "<root><si><t>other root</t></si></root>",
        "<sst/>",
        "<sst><si><t>a</t></si></sst><!-- after -->",
        "<sst><si><t>a</t></si></sst>\n\n",
        "",
    };
    // The result is dropped on purpose because declining is allowed here. Differences are still
    // reported by the expectations inside the helper.
    for (const std::string& part : otherParts) agreesWithSAXRoad(part);
}

TEST(SharedStrings, OnePassRoadAgreesOnGeneratedAndDamagedParts) {
    // Texts from pieces that each road must treat alike, then the same
    // parts cut short and with a byte changed.
    // The first plainPieces pieces are of the plain form; the rest may not be.
    const std::vector<std::string> textPieces{"a",  "item-7", " ", "\n", "\t", "&amp;", "&lt;", "_x0041_", "_x005F_",
                                              "東", "é",      ">", "\"", "'",  "&#38;", "&x;", "&",       "\r",
                                              "]]>", "\xc3", "\x7f"};
    // Has to match the order of the list above: indexes 0 to 13, "a" to the apostrophe, are plain.
    // A new plain piece goes before "&#38;" and raises this number.
    constexpr std::size_t plainPieces = 14;
    const std::vector<std::string> stringForms{"<si><t>%</t></si>", "<si><t xml:space=\"preserve\">%</t></si>",
                                               "<si/>",             "<si><t/></si>",
                                               "<si>\n<t>%</t>\n</si>"};
    // A fixed seed gives the same parts on each run, so a failure can be repeated. Adding or
    // removing a draw changes all the parts after it.
    std::uint64_t state = 12345;
    // A linear congruential generator that relies on unsigned arithmetic wrapping at 64 bits. The
    // low bits of such a generator repeat quickly, so the upper 31 are used. The bound must not be
    // zero, and results run from 0 to bound - 1.
    const auto next = [&](std::uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    for (int round = 0; round < 400; ++round) {
        std::string part = round % 2 ? xmlDeclaration + sstStart : std::string("<sst>");
        bool plain = true;  // every text from the plain pieces
        const std::size_t strings = next(6);
        for (std::size_t s = 0; s < strings; ++s) {
            std::string text;
            const std::size_t pieces = next(5);
            for (std::size_t p = 0; p < pieces; ++p) {
                const std::size_t piece = next(textPieces.size());
                // One piece outside the plain set lowers the demand for the whole part from "must
                // be read" to "must agree if read".
                if (piece >= plainPieces) plain = false;
                text += textPieces[piece];
            }
            std::string form = stringForms[next(stringForms.size())];
            // The forms without a text element have no placeholder, so the drawn text is dropped
            // for them. If it held a piece outside the plain set, the part is merely held to the
            // weaker demand.
            if (const auto at = form.find('%'); at != std::string::npos) form.replace(at, 1, text);
            part += form;
        }
        part += "</sst>";
        SCOPED_TRACE(part);
        if (plain) {
            EXPECT_TRUE(agreesWithSAXRoad(part)) << "a plain part left to the SAX road";
        } else {
            agreesWithSAXRoad(part);
        }
        // The added 1 lets the cut fall anywhere from an empty part to the whole one.
        agreesWithSAXRoad(part.substr(0, next(part.size() + 1)));
        std::string changed = part;
        // The literal has nine characters, so index 9 picks its terminating null and puts a zero
        // byte into the part. The part holds at least its sst tags, so the bound for the position
        // is never zero.
        changed[next(changed.size())] = "<>/&\"= x\xff"[next(10)];
        agreesWithSAXRoad(changed);
    }
}

TEST(Theme, LibxlsxwriterAndOpenpyxlThemes) {
    for (const char* file : {"lxw_basic.xlsx", "opx_basic.xlsx"}) {
        ThemeParser parser;
        parseText(parser, corpusPart(file, "xl/theme/theme1.xml"));
        const auto theme = parser.theme();
        ASSERT_TRUE(theme) << file;
        ASSERT_EQ(theme->colors().size(), 12u);
        // lt1 and dk1 are system colours: their lastClr counts.
        EXPECT_EQ(theme->colors()[0], "FFFFFFFF") << file;
        EXPECT_EQ(theme->colors()[1], "FF000000") << file;
        // Index 4 is accent1. The scheme's six hex digits come out as eight, with an opaque "FF"
        // in front.
        EXPECT_EQ(theme->colors()[4], "FF4F81BD") << file;
        EXPECT_EQ(theme->colors()[11], "FF800080") << file;
        EXPECT_EQ(theme->majorFont(), "Cambria") << file;
        EXPECT_EQ(theme->minorFont(), "Calibri") << file;
    }
}

TEST(Theme, Defaults) {
    const auto lowerAndMissing = parsed<ThemeParser>(
        "<a:theme xmlns:a=\"a\"><a:themeElements><a:clrScheme><a:accent1><a:srgbClr val=\"4f81bd\"/></a:accent1>"
        "<a:accent2><a:srgbClr/></a:accent2><a:accent3><a:schemeClr val=\"accent1\"/></a:accent3></a:clrScheme>"
        "<a:fontScheme><a:majorFont><a:latin typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Body\"/>"
        "</a:minorFont></a:fontScheme></a:themeElements><a:objectDefaults><a:latin typeface=\"Stray\"/></a:objectDefaults>"
        "</a:theme>");
    const auto theme = lowerAndMissing.theme();
    ASSERT_TRUE(theme);
    // Lower-case digits are raised to upper case, so "4f81bd" compares equal to the same colour
    // written by other producers.
    EXPECT_EQ(theme->colors()[4], "FF4F81BD");
    EXPECT_EQ(theme->colors()[5], "FFED7D31");   // no val: the default
    EXPECT_EQ(theme->colors()[6], "FFA5A5A5");   // a scheme colour sets nothing
    EXPECT_EQ(theme->colors()[9], "FF70AD47");   // accent6 missing
    // An empty typeface counts as no font, not as a font with an empty name.
    EXPECT_EQ(theme->majorFont(), std::nullopt);
    // The latin element under objectDefaults comes later in the document but must not replace this
    // one, so the parser has to mind where an element stands.
    EXPECT_EQ(theme->minorFont(), "Body");
    // The fontScheme stands directly under the root, without themeElements or a colour scheme
    // around it, and no theme comes out.
    EXPECT_EQ(parsed<ThemeParser>("<theme><fontScheme><majorFont><latin typeface=\"X\"/></majorFont></fontScheme></theme>")
                  .theme(),
              std::nullopt);
}

TEST(Styles, NumericKindOfFormatCodes) {
    // Letters count only where they are format codes: the d in [Red], in quoted " days" and after
    // a backslash makes no date. Brackets around h or MM turn a time into a duration. In "0;[h]"
    // the first section decides, so the result is plain.
    const struct {
        const char* code;
        NumericKind kind;
    } cases[] = {
        {"General", NumericKind::plain},       {"0.00", NumericKind::plain},
        {"#,##0", NumericKind::plain},         {"@", NumericKind::plain},
        {"[Red]0.00", NumericKind::plain},     {"0.0\" days\"", NumericKind::plain},
        {"yyyy-mm-dd", NumericKind::date},     {"mm:ss", NumericKind::timeOfDay},
        {"h:mm AM/PM", NumericKind::timeOfDay},     {"[$-409]d-mmm", NumericKind::date},
        {"0\\d", NumericKind::plain},          {"[h]:mm:ss", NumericKind::duration},
        {"[MM]:ss", NumericKind::duration},    {"0;[h]", NumericKind::plain},
    };
    for (const auto& c : cases) EXPECT_EQ(StylesParser::numericKindOf(c.code), c.kind) << c.code;
}

TEST(Styles, ProducersKeepModelAndXMLParallel) {
    for (const char* file : {"lo_lxw_basic.xlsx", "lxw_basic.xlsx", "opx_basic.xlsx", "lxw_features.xlsx",
                             "lo_opx_features.xlsx"}) {
        StylesParser parser;
        parseText(parser, corpusPart(file, "xl/styles.xml"));
        parser.resolveNamedStyles();
        // Guards the comparisons below, which would also hold for a parser that had read nothing.
        EXPECT_FALSE(parser.cellXfs.empty()) << file;
        // Model and source XML are paired by index, so an entry added to one list without the
        // other would shift all later pairs. Equal sizes catch that.
        EXPECT_EQ(parser.fonts.size(), parser.fontXML.size()) << file;
        EXPECT_EQ(parser.fills.size(), parser.fillXML.size()) << file;
        EXPECT_EQ(parser.borders.size(), parser.borderXML.size()) << file;
        EXPECT_EQ(parser.dxfs.size(), parser.dxfXML.size()) << file;
        EXPECT_EQ(parser.cellStyleXfs.size(), parser.cellStyleXfXML.size()) << file;
        EXPECT_EQ(parser.cellXfs.size(), parser.cellXfNamedStyleIDs.size()) << file;
        for (const auto& xml : parser.fontXML) EXPECT_TRUE(xml.starts_with("<font")) << file;
        for (const auto& xml : parser.cellStyleXfXML) EXPECT_TRUE(xml.starts_with("<xf")) << file;
        for (const auto& style : parser.cellXfs) EXPECT_NE(style.namedStyle, "Normal") << file;
    }
}

TEST(Styles, LibxlsxwriterFormats) {
    StylesParser parser;
    parseText(parser, corpusPart("lxw_basic.xlsx", "xl/styles.xml"));
    parser.resolveNamedStyles();
    // Comes after the names are resolved and before sharedStyle is asked for anything. EdgeCases
    // reads cellXfs directly and does without this step.
    parser.prepareSharedStyles();
    // Format 0 is the default: no style object for its cells.
    EXPECT_EQ(parser.sharedStyle(0), nullptr);
    EXPECT_EQ(parser.cellStyle(0), CellStyle::standard());
    std::vector<std::string> codes;
    // Collected over the whole loop, so the test does not depend on which index the producer gave
    // each format.
    bool sawBold = false, sawYellow = false;
    for (std::int64_t s = 0; s < parser.formatCount(); ++s) {
        const CellStyle& style = parser.cellStyle(s);
        codes.push_back(style.numberFormat);
        sawBold = sawBold || style.font.bold;
        sawYellow = sawYellow || (style.fill.patternType() == razad::PatternFill::PatternType::solid &&
                                  style.fill.representativeColor() == Color::rgb("FFFFFF00"));
        if (style.numberFormat == "[h]:mm:ss") {
            EXPECT_EQ(parser.numericKind(s), NumericKind::duration);
        }
        if (style.numberFormat == "yyyy-mm-dd") {
            EXPECT_EQ(parser.numericKind(s), NumericKind::date);
        }
        if (s > 0) {
            // Two requests for one format must return the same object, not equal copies, so cells
            // can share it.
            EXPECT_EQ(parser.sharedStyle(s).get(), parser.sharedStyle(s).get());
        }
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawYellow);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "0.00%"), codes.end());  // built-in id 10
    // Ids outside the list are answered with null or plain instead of an error, so a cell with a
    // bad style id can still be read.
    EXPECT_EQ(parser.sharedStyle(-1), nullptr);
    EXPECT_EQ(parser.numericKind(9999), NumericKind::plain);
}

TEST(Styles, EdgeCases) {
    // One styles part with many odd entries, under a namespace prefix throughout, so elements have
    // to be recognised by local name. The expectations below go by position in its lists.
    StylesParser parser;
    parseText(parser,
              "<x:styleSheet xmlns:x=\"s\"><x:numFmts><x:numFmt numFmtId=\"14\" formatCode=\"0.00\"/>"
              "<x:numFmt numFmtId=\"164\" formatCode=\"first\"/><x:numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></x:numFmts>"
              "<x:fonts><x:font><x:b/><x:sz val=\"10\"/><x:name val=\"Arial\"/></x:font><x:font><x:b val=\"0\"/></x:font></x:fonts>"
              "<x:fills><x:fill><x:patternFill/></x:fill><x:fill><x:patternFill patternType=\"Solid\"><x:fgColor rgb=\"ff0000ff\"/>"
              "</x:patternFill></x:fill><x:fill><x:gradientFill degree=\"90\"><x:stop position=\"1\"><x:color rgb=\"FF111111\"/>"
              "</x:stop><x:stop position=\"0\"><x:color theme=\"2\"/></x:stop><x:stop position=\"0.5\"><x:color/></x:stop>"
              "</x:gradientFill></x:fill></x:fills>"
              "<x:borders><x:border outline=\"0\"><x:left style=\"thin\"><x:color indexed=\"12\"/></x:left><x:start style=\"thick\"/>"
              "<x:diagonal/></x:border><x:border/></x:borders>"
              "<x:cellStyleXfs><x:xf fontId=\"1\"/><x:xf fontId=\"0\"/></x:cellStyleXfs>"
              "<x:cellXfs><x:xf numFmtId=\"14\" fontId=\"5\" fillId=\"-1\" xfId=\"1\"><x:alignment horizontal=\"center\" indent=\"2\"/>"
              "<x:protection/></x:xf><x:xf numFmtId=\"200\" fillId=\"2\" borderId=\"0\" xfId=\"0\"/>"
              "<x:xf numFmtId=\"164\" fontId=\"0\" fillId=\"1\" xfId=\"7\"><x:alignment horizontal=\"middle\"/></x:xf></x:cellXfs>"
              "<x:cellStyles><x:cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/><x:cellStyle name=\"Heading 1\" xfId=\"1\" "
              "builtinId=\"16\"/><x:cellStyle name=\"Heading 1\" xfId=\"0\"/><x:cellStyle xfId=\"0\"/>"
              "<x:cellStyle name=\"Far\" xfId=\"9\" hidden=\"1\"/></x:cellStyles>"
              "<x:dxfs><x:dxf><x:font><x:b/><x:u/></x:font><x:fill><x:gradientFill><x:stop position=\"1\"><x:color rgb=\"FF000001\"/>"
              "</x:stop><x:stop position=\"0\"><x:color rgb=\"FF000002\"/></x:stop></x:gradientFill></x:fill>"
              "<x:numFmt numFmtId=\"170\" formatCode=\"0.0\"/><x:border><x:bottom style=\"double\"><x:color rgb=\"FF00FF00\"/>"
              "</x:bottom></x:border></x:dxf><x:group><x:dxf/></x:group></x:dxfs>"
              "<x:colors><x:indexedColors><x:rgbColor rgb=\"ff00aa00\"/></x:indexedColors></x:colors>"
              "<x:tableStyles count=\"0\"/><x:extLst><x:ext uri=\"u\"/></x:extLst></x:styleSheet>");
    parser.resolveNamedStyles();
    ASSERT_EQ(parser.cellXfs.size(), 3u);
    const CellStyle& first = parser.cellXfs[0];
    EXPECT_EQ(first.numberFormat, "0.00");  // id 14 redefined
    // Id 14 is a built-in date format, but the kind follows the redefined code "0.00".
    EXPECT_EQ(parser.numericKind(0), NumericKind::plain);
    EXPECT_EQ(first.font, Font::standard());  // font 5 of 2
    // A fillId of -1 is treated like one past the end and gives no fill.
    EXPECT_EQ(first.fill, razad::Fill::none());
    EXPECT_EQ(first.alignment.horizontal, razad::Alignment::Horizontal::center);
    EXPECT_EQ(first.alignment.indent, 2);
    // An empty protection element gives the default values, not two false ones.
    EXPECT_EQ(first.protection, (razad::Protection{true, false}));
    EXPECT_EQ(first.namedStyle, "Heading 1");
    const CellStyle& second = parser.cellXfs[1];
    EXPECT_EQ(second.numberFormat, "General");  // id 200 without a numFmt
    ASSERT_NE(second.fill.gradientFill(), nullptr);
    // Three stops are written but two are kept: the one at 0.5 has a colour element without any
    // colour in it.
    ASSERT_EQ(second.fill.gradientFill()->stops.size(), 2u);
    EXPECT_EQ(second.fill.gradientFill()->stops[0].position, 0.0);  // sorted in fills
    EXPECT_FALSE(second.border.outline);
    // The start element that follows with style "thick" does not override left.
    EXPECT_EQ(second.border.left.style, razad::Side::Style::thin);
    EXPECT_EQ(second.border.left.color, Color::indexed(12));
    EXPECT_EQ(second.namedStyle, std::nullopt);  // Normal is never named
    EXPECT_EQ(parser.cellXfs[2].numberFormat, "[h]:mm");
    EXPECT_EQ(parser.numericKind(2), NumericKind::duration);
    EXPECT_EQ(parser.cellXfs[2].fill.patternType(), razad::PatternFill::PatternType::none);  // "Solid" unknown
    // The colour is kept even though the pattern type was not recognised, and its digits are
    // raised to upper case.
    EXPECT_EQ(parser.cellXfs[2].fill.representativeColor(), Color::rgb("FF0000FF"));
    // "middle" is no known horizontal alignment, so the value stays unset instead of being
    // guessed.
    EXPECT_EQ(parser.cellXfs[2].alignment.horizontal, std::nullopt);
    EXPECT_TRUE(parser.fonts[0].bold);
    EXPECT_FALSE(parser.fonts[1].bold);
    // Five cellStyle elements give three entries: the second "Heading 1" and the one without a
    // name are dropped. The built-in id 16 below shows that the first of the two headings is the
    // one kept.
    ASSERT_EQ(parser.namedStyles.size(), 3u);
    EXPECT_EQ(parser.namedStyles[1].name, "Heading 1");
    EXPECT_EQ(parser.namedStyles[1].builtinID, 16);
    // "Far" names xfId 9 while two cellStyleXfs exist, so it stays in the list with a default
    // style.
    EXPECT_EQ(parser.namedStyles[2].style, CellStyle());
    EXPECT_TRUE(parser.namedStyles[2].hidden);
    // Of the two entries for id 164 the later wins. The redefined 14 is not listed, and neither is
    // 170, which appears only inside a dxf.
    EXPECT_EQ(parser.customNumberFormats(), (std::map<std::int64_t, std::string>{{164, "[h]:mm"}}));
    ASSERT_EQ(parser.dxfs.size(), 1u);  // the nested dxf is not read
    EXPECT_EQ(parser.dxfXML.size(), 1u);
    const auto& dxf = parser.dxfs[0];
    EXPECT_EQ(dxf.font->bold, true);
    EXPECT_EQ(dxf.font->underline, Font::Underline::single);
    ASSERT_TRUE(dxf.fill && dxf.fill->gradientFill());
    EXPECT_EQ(dxf.fill->gradientFill()->stops[0].position, 1.0);  // document order in a dxf
    EXPECT_EQ(dxf.numberFormat, "0.0");
    EXPECT_EQ(dxf.border->bottom.color, Color::rgb("FF00FF00"));
    EXPECT_EQ(parser.indexedColors, std::vector<std::string>{"FF00AA00"});
    // Elements kept as raw XML, in document order. The element name is stored without its prefix,
    // while the XML text keeps the prefix as written.
    ASSERT_EQ(parser.fragments.size(), 2u);
    EXPECT_EQ(parser.fragments[0].element, "tableStyles");
    EXPECT_EQ(parser.fragments[1].xml, "<x:extLst><x:ext uri=\"u\"/></x:extLst>");
}
