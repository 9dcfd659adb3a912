/*
 * Checks the text rules under the XML code: markup escapes, number texts, _xHHHH_ escapes, root
 * tags, and the repair and validation of UTF-8. The first tests compare fixed inputs with exact
 * outputs, and the OOXML ones also decode what was encoded to prove nothing is lost. The last two
 * take TextEncodingSniffer::invalidUTF8Offset as the reference and require firstInvalidUTF8 to
 * return the same offset for generated buffers.
 */
#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/XML/RootAttributes.h"
#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/XML/XMLEscape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace razad {
namespace {

TEST(XmlEscape, EscapeTable) {
    struct Case {
        std::string input, text, attribute;
    };
    // The columns differ only in white space. A parser turns raw tabs and line breaks in attribute
    // values into spaces, so there they become references; in element text only the carriage
    // return needs one. NUL and form feed are dropped, and the explicit length 6 keeps the literal
    // from ending at its NUL.
    const Case cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'", "a&lt;b&gt;&amp;&quot;c'"},
        {std::string("x\0y\fz\t", 6), "xyz\t", "xyz&#9;"},
        {"line\nbreak\r\nend", "line\nbreak&#13;\nend", "line&#10;break&#13;&#10;end"},
        {"żółw €", "żółw €", "żółw €"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.text, XML::escape(c.input));
        EXPECT_EQ(c.attribute, XML::escapeAttribute(c.input));
    }
    EXPECT_EQ(" tooltip=\"a&#10;b\"", XML::attribute("tooltip", std::string("a\nb")));
    // A missing value gives an empty string and a present one starts with a space, so results can
    // be joined directly behind a tag name.
    EXPECT_EQ("", XML::attribute("tooltip", std::nullopt));
    EXPECT_EQ(" r=\"-5\"", XML::integerAttribute("r", -5));
    EXPECT_EQ(" hidden=\"1\"", XML::flagAttribute("hidden", true));
    EXPECT_EQ("", XML::flagAttribute("hidden", false));
}

TEST(XmlEscape, NumbersAndSpacePreserve) {
    EXPECT_EQ("2", XML::number(2.0));
    EXPECT_EQ("-2", XML::number(-2.0));
    // Negative zero loses its sign.
    EXPECT_EQ("0", XML::number(-0.0));
    EXPECT_EQ("2.5", XML::number(2.5));
    EXPECT_EQ("0.1", XML::number(0.1));
    EXPECT_EQ("999999999999999", XML::number(999999999999999.0));
    // Fifteen digits are still written out in full. From 1e15 the text must hold something besides
    // digits, and it has to read back as the same value.
    EXPECT_EQ(1e15, std::stod(XML::number(1e15)));
    EXPECT_NE(std::string::npos, XML::number(1e15).find_first_not_of("0123456789")) << "not an integer text";
    // The sum differs from 0.3 in its last bits, so its text needs 17 significant digits, while
    // 0.1 above keeps its short form.
    EXPECT_EQ(0.30000000000000004, std::stod(XML::number(0.1 + 0.2)));
    // A letter outside ASCII counts as needing preservation even with no white space near it.
    EXPECT_TRUE(XML::needsSpacePreserve("é"));
    EXPECT_TRUE(XML::needsSpacePreserve(" a"));
    EXPECT_TRUE(XML::needsSpacePreserve("a\n"));
    EXPECT_FALSE(XML::needsSpacePreserve("abc"));
    EXPECT_FALSE(XML::needsSpacePreserve(""));
}

TEST(XmlEscape, OOXMLEscapeRoundTrips) {
    struct Case {
        std::string text, encoded;
    };
    // Text that already looks like an escape gets its first underscore encoded, so "_x0041_"
    // becomes "_x005F_x0041_" and does not decode to "A". An unfinished "_x00" cannot be mistaken
    // for one and stays.
    const Case cases[] = {
        {"a\tb", "a_x0009_b"},
        {"\x1b", "_x001B_"},
        {"\n", "_x000A_"},
        {"_x0041_", "_x005F_x0041_"},
        {"plain_name", "plain_name"},
        {"_x00", "_x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.encoded, OOXMLEscape::encode(c.text));
        EXPECT_EQ(c.text, OOXMLEscape::decode(OOXMLEscape::encode(c.text)));
    }
    // Decoding leaves alone what is no escape: G is not a hex digit, D800 is a surrogate and not a
    // character, and the X must be lower case.
    EXPECT_EQ("_x004G_", OOXMLEscape::decode("_x004G_"));
    EXPECT_EQ("aAb", OOXMLEscape::decode("a_x0041_b"));
    EXPECT_EQ("_xD800_", OOXMLEscape::decode("_xD800_"));
    // The underscore gained from _x005F_ is not read again together with what follows; a second
    // pass would wrongly give "A".
    EXPECT_EQ("_x0041_", OOXMLEscape::decode("_x005F_x0041_"));
    EXPECT_EQ("_X0041_", OOXMLEscape::decode("_X0041_"));
}

// Cell text keeps the white space XML element text carries and escapes every
// other character XML cannot hold; whatever it writes decodes to the text.
TEST(XmlEscape, CellTextEscapesWhatXMLCannotCarry) {
    struct Case {
        std::string text, encoded;
    };
    const Case cases[] = {
        {"a\tb\nc\rd", "a\tb\nc\rd"},
        {std::string("\0x", 2), "_x0000_x"},
        {"\x01\x1f", "_x0001__x001F_"},
        {"_x0041_ and _x005F_", "_x005F_x0041_ and _x005F_x005F_"},
        {"_x_0041_ _x004", "_x_0041_ _x004"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD"},
        {"\xE6\x9D\xB1_", "\xE6\x9D\xB1_"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.encoded, OOXMLEscape::encodeText(c.text));
        // The quick check must say yes exactly when encodeText changes the text.
        EXPECT_EQ(c.text != c.encoded, OOXMLEscape::textNeedsEncoding(c.text));
        std::string decoded = c.encoded;
        OOXMLEscape::decodeInPlace(decoded);
        EXPECT_EQ(c.text, decoded);
    }
    // Every character below U+0020 and every byte pattern around an escape.
    std::string all;
    // Each control character is followed by text shaped like an escape, such as "_x0001_" for 0 or
    // "_x0031_" for 13, so real escapes and look-alikes stand side by side.
    for (int c = 0; c < 0x20; ++c) all += char(c), all += "_x00" + std::string(1, char('0' + c % 10)) + "1_";
    std::string decoded = OOXMLEscape::encodeText(all);
    OOXMLEscape::decodeInPlace(decoded);
    EXPECT_EQ(all, decoded);
    // Escapes of two- and three-byte characters, in either case.
    std::string wide = "_x00e9_|_x6771_|_x00C9_|_x005f_";
    // An escape takes seven bytes and its character at most three in UTF-8, so the text only
    // shrinks while it is rewritten in place.
    OOXMLEscape::decodeInPlace(wide);
    EXPECT_EQ("\xC3\xA9|\xE6\x9D\xB1|\xC3\x89|_", wide);
}

TEST(XmlEscape, RootAttributesOpenTag) {
    RootAttributes root("pivotTableDefinition", {{"r", "u1"}, {"", "u2"}});
    root.add("name", std::string("P"));
    root.add("name", std::string("Q"));
    root.add("skipped", std::nullopt);
    root.addAll({{"b", "2"}, {"a", "1"}, {"name", "Z"}});
    // The empty prefix becomes the default xmlns and comes first. The first value for a name wins,
    // so "Q" and "Z" are ignored, the missing value writes nothing, and the attributes from addAll
    // follow in name order.
    EXPECT_EQ("<pivotTableDefinition xmlns=\"u2\" xmlns:r=\"u1\" name=\"P\" a=\"1\" b=\"2\">", root.openTag());
}

TEST(XmlEscape, RepairReplacesEachMaximalIllFormedSubpart) {
    EXPECT_EQ("a\xEF\xBF\xBD" "b", repairingUTF8Text("a\xFF" "b"));
    EXPECT_EQ("\xEF\xBF\xBD" "A", repairingUTF8Text("\xE2\x82" "A")) << "a cut sequence is one replacement";
    // After 0xED a second byte may only be 80 to 9F, so A0 cannot continue the sequence and each
    // byte is replaced by itself. E2 82 above is a valid beginning and counts as one.
    EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", repairingUTF8Text("\xED\xA0"));
    EXPECT_EQ("€", repairingUTF8Text("€"));
}

// Text in other scripts is checked sixteen bytes at a time: every lead byte
// with every second byte and the telling third and fourth ones, at each
// place within a block, amid other multi-byte text, and random text with
// damage, give the first invalid offset the byte-wise rule gives.
TEST(XmlEscape, FirstInvalidUTF8AgreesWithTheSnifferInDenseText) {
    // Continuation bytes run from 0x80 to 0xBF. The list holds both ends, the inner edges where
    // second-byte ranges change, and bytes outside the range.
    const std::uint8_t later[] = {0x00, 0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5};
    std::string text;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            for (std::uint8_t third : later) {
                for (std::uint8_t fourth : later) {
                    text.clear();
                    // The prefix is 0 to 15 two-byte letters, so the sequence starts at varying
                    // offsets: E2 82 80 sums to 484, which leaves 4 letters or 8 bytes.
                    for (int n = (lead + second + third) % 16; n > 0; --n) text += "\xC3\xA9";
                    text += static_cast<char>(lead);
                    text += static_cast<char>(second);
                    text += static_cast<char>(third);
                    text += static_cast<char>(fourth);
                    text += "\xE2\x82\xAC\xE2\x82\xAC";
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
                    const auto expected = TextEncodingSniffer::invalidUTF8Offset(bytes, text.size());
                    // FAIL leaves the test at the first mismatch, where an EXPECT could report up
                    // to 3,276,800 combinations.
                    if (expected != firstInvalidUTF8(bytes, text.size())) {
                        FAIL() << "bytes " << lead << " " << second << " " << int(third) << " " << int(fourth);
                    }
                }
            }
        }
    }
    // The fixed seed repeats the same texts on every run, so a reported round can be reproduced.
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        text.clear();
        for (std::size_t n = rng() % 700; n > 0; --n) {
            // The picks cover lengths of one to four bytes. U+FFFD is a valid character itself and
            // must not be taken for damage.
            const char32_t picks[] = {U'a', U'\u00E9', U'\u20AC', U'\u6771', U'\U0001F600', U'\uFFFD', U'<'};
            appendUTF8(text, picks[rng() % 7]);
        }
        for (unsigned damage = rng() % 3; damage > 0 && !text.empty(); --damage) {
            text[rng() % text.size()] = static_cast<char>(rng());
        }
        if (rng() % 4 == 0 && !text.empty()) text.pop_back();  // perhaps cut a sequence
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        ASSERT_EQ(TextEncodingSniffer::invalidUTF8Offset(bytes, text.size()), firstInvalidUTF8(bytes, text.size()))
            << "round " << round;
    }
}

TEST(XmlEscape, FirstInvalidUTF8AgreesWithTheSnifferAcrossBlocks) {
    // Each sequence at every offset around the 64-byte blocks and 256-byte
    // windows the ASCII skip works in, mid-buffer and cut off by the end.
    const std::string sequences[] = {
        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",  // valid
        "\xFF", "\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",  // invalid
        "\xE2\x82", "\xF0\x9F\x98",  // cut short
    };
    for (const std::string& sequence : sequences) {
        for (std::size_t at = 0; at < 600; ++at) {
            for (std::size_t tail : {std::size_t{0}, std::size_t{300}}) {
                std::string text(at, 'a');
                text += sequence;
                text.append(tail, 'z');
                // A two-byte letter in mid-tail interrupts the ASCII run after the sequence as
                // well. With an empty tail the call would append it, and the sequence would no
                // longer end the buffer.
                if (tail > 0) text.replace(at + sequence.size() + tail / 2, 2, "\xC3\xA9");
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
                ASSERT_EQ(TextEncodingSniffer::invalidUTF8Offset(bytes, text.size()),
                          firstInvalidUTF8(bytes, text.size()))
                    << "sequence of " << sequence.size() << " bytes at " << at << ", " << tail << " bytes after";
            }
        }
    }
}

}  // namespace
}  // namespace razad
