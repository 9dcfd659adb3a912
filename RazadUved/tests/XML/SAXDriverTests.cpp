/*
 * Pins down which events SAXDriver delivers for a given text. A RecordingHandler writes one line
 * for each event: R for the root's attributes, S and E for start and end, T for text, F for a
 * captured fragment. The tests compare the joined lines with literal text or with stored files.
 * They cover references and line ends, captures, stopping from inside a callback, and the choice
 * between scanning the bytes directly and transcoding them first. The onStart callbacks act on the
 * running parse through the handler they are given.
 */
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/XMLEscape.h"

#include "XMLTestSupport.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

using namespace razad::testing;
namespace fs = std::filesystem;

const fs::path dataDir = OB_TEST_DATA_DIR;

TEST(SAXDriver, RootAttributesComeBeforeTheFirstStart) {
    RecordingHandler handler;
    handler.recordRoot = true;
    EXPECT_EQ("R x=1\nS a x=1\nE a\n", parseWhole("<a x='1'/>", handler));
    // The driver pointer is valid during the parse alone, so a callback that needs the driver, as
    // for the qualified name below, must ask while it runs.
    EXPECT_EQ(nullptr, handler.driver);

    RecordingHandler qualified;
    std::string seen;
    // Events carry the local name "row"; the prefix can be had from the driver while the start is
    // being handled.
    qualified.onStart = [&](RecordingHandler& h, std::string_view) { seen = h.driver->currentQualifiedName(); };
    EXPECT_EQ("S row r=1\nE row\n", parseWhole("<x:row r=\"1\"/>", qualified));
    EXPECT_EQ("x:row", seen);
}

TEST(SAXDriver, ReferencesAndLineEnds) {
    struct Case {
        const char* xml;
        const char* events;
    };
    // Unknown references, and "&#X41;" with its capital X, stay as written, and an entity declared
    // in the DOCTYPE is not expanded. In attributes a raw tab or line end becomes one space,
    // "\r\n" included, while "&#9;" and its like keep the character. Of two attributes with the
    // same name the last wins, and a second element after the root is accepted.
    const Case cases[] = {
        {"<t>a&amp;b</t>", "S t\nT a&b\nE t\n"},
        {"<t>a&foo;b</t>", "S t\nT a&foo;b\nE t\n"},
        {"<t>&#x41;&#65;&#X41;</t>", "S t\nT AA&#X41;\nE t\n"},
        {"<t>&lt;&gt;&apos;&quot;</t>", "S t\nT <>'\"\nE t\n"},
        {"<t>a\r\nb\rc</t>", "S t\nT a\\nb\\nc\nE t\n"},
        {"<t v='a\tb\nc\r\nd\re'/>", "S t v=a b c d e\nE t\n"},
        {"<t v='&#9;&#10;&#13;'/>", "S t v=\\t\\n\\r\nE t\n"},
        {"<t>&abcdefghijkl;</t>", "S t\nT &abcdefghijkl;\nE t\n"},
        {"<t><![CDATA[<not a tag> &amp;]]></t>", "S t\nT <not a tag> &amp;\nE t\n"},
        {"<t a='1'b=\"2\" a='3'/>", "S t a=3 b=2\nE t\n"},
        {"<a>x</a >", "S a\nT x\nE a\n"},
        {"<x:abcdefghijklmnopqrst><y:b/></x:abcdefghijklmnopqrst>",
         "S abcdefghijklmnopqrst\nS b\nE b\nE abcdefghijklmnopqrst\n"},
        {"<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'boom'>]><a>&e;</a>", "S a\nT &e;\nE a\n"},
        {"<a/>trailing<b/>", "S a\nE a\nS b\nE b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        RecordingHandler handler;
        EXPECT_EQ(c.events, parseWhole(c.xml, handler));
    }
}

TEST(SAXDriver, LineBreaksAndTabsInAttributesSurviveWriteAndRead) {
    const std::string value = "first line\nsecond\tcolumn\r\nthird\rfourth";
    // Raw line ends would come back from an attribute as spaces, and a raw carriage return in text
    // as a line feed. The value survives the round trip because the writer turns these characters
    // into references.
    const std::string xml = "<dataValidation" + XML::attribute("prompt", value) + ">" + XML::escape(value) +
                            "</dataValidation>";
    RecordingHandler handler;
    std::string attribute;
    struct Reader : RecordingHandler {
        std::string prompt;
        void startElement(std::string_view name, const XMLAttributes& a) override {
            prompt = std::string(*a.get("prompt"));
            // The base class still has to run, since it records the lines checked below.
            RecordingHandler::startElement(name, a);
        }
    } reader;
    parseWhole(xml, reader);
    EXPECT_EQ(value, reader.prompt);
    EXPECT_EQ("T " + escapeEvent(value), reader.lines[1]);
}

TEST(SAXDriver, CapturesExactBytesWithTheScanner) {
    const std::string xml = "<sheet><c r='A1'><!-- note --><v>1</v></c><e></e><d/></sheet>";
    // With delivery off, the events between the start and the end of a captured element, and the
    // end itself, are left out and the F line follows the start directly. With it on, the F line
    // comes after the end.
    for (bool deliver : {false, true}) {
        SCOPED_TRACE(deliver ? "delivering" : "silent");
        RecordingHandler handler;
        handler.onStart = [&](RecordingHandler& h, std::string_view name) {
            if (name == "c" || name == "e") h.captureElement(deliver);
        };
        const std::string expected =
            deliver ? "S sheet\nS c r=A1\nS v\nT 1\nE v\nE c\nF c <c r='A1'><!-- note --><v>1</v></c>\nS e\nE e\nF e "
                      "<e></e>\nS d\nE d\nE sheet\n"
                    : "S sheet\nS c r=A1\nF c <c r='A1'><!-- note --><v>1</v></c>\nS e\nF e <e></e>\nS d\nE d\nE sheet\n";
        EXPECT_EQ(expected, parseWhole(xml, handler));
    }
}

TEST(SAXDriver, TranscodedPartsRebuildCaptures) {
    const std::string xml =
        "<?xml version='1.0' encoding='windows-1252'?><sheet><c r='A1' b=\"x\"><!-- gone --><v>1</v></c><e></e></sheet>";
    RecordingHandler handler;
    handler.onStart = [&](RecordingHandler& h, std::string_view name) {
        if (name == "c" || name == "e") h.captureElement(false);
    };
    // After transcoding there are no original bytes to cut from, so the fragment is written anew:
    // double quotes, attributes in name order, no comment, and the short form for an empty
    // element. Code that needs the exact bytes cannot count on them here.
    EXPECT_EQ("S sheet\nS c b=x r=A1\nF c <c b=\"x\" r=\"A1\"><v>1</v></c>\nS e\nF e <e/>\nE sheet\n",
              parseWhole(xml, handler));
}

TEST(SAXDriver, FailInsideStartStopsEverything) {
    RecordingHandler handler;
    const SheetError stop = SheetError::malformedPart("xl/part.xml", "no thanks");
    handler.onStart = [&](RecordingHandler& h, std::string_view name) {
        if (name == "b") h.fail(stop);
    };
    EXPECT_EQ(stop, errorOf([&] { parseWhole("<a><b/><c/></a>", handler); }));
    // Nothing follows the failing start, not even the end of b itself.
    EXPECT_EQ((std::vector<std::string>{"S a", "S b"}), handler.lines);
    EXPECT_EQ(nullptr, handler.driver);

    RecordingHandler pieces;
    // The callback acts on the handler passed to it, so the same one serves both runs. Pieces of
    // two bytes show that a stop also holds when more input is waiting.
    pieces.onStart = handler.onStart;
    EXPECT_EQ(stop, errorOf([&] { parseInPieces("<a><b/><c/></a>", {2}, pieces); }));
    EXPECT_EQ(nullptr, pieces.driver);
}

TEST(SAXDriver, EncodingChecksAndEngineChoice) {
    // A UTF-8 mark with a windows-1252 declaration goes to the scanner unchecked:
    // the Latin-1 byte comes out repaired rather than transcoded.
    RecordingHandler marked;
    // The three bytes expected here are U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ("S a\nT \xEF\xBF\xBD\nE a\n",
              parseWhole("\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>", marked));
    RecordingHandler unmarked;
    EXPECT_EQ("S a\nT é\nE a\n", parseWhole("<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>", unmarked));
    RecordingHandler spaced;
    // With blanks around the equals sign the declared encoding is not picked up and the part is
    // checked as UTF-8. The text before the stray byte is 44 bytes long, so the position counts
    // from 0.
    EXPECT_EQ("malformed part xl/part.xml: byte 44 is not valid UTF-8",
              errorOf([&] { parseWhole("<?xml version='1.0' encoding = 'latin1'?><a>\xE9</a>", spaced); }).message());
    RecordingHandler ebcdic;
    EXPECT_EQ("malformed part xl/part.xml: encoding \"ebcdic is not one this library can decode",
              errorOf([&] { parseWhole("<?xml version=\"1.0\" encoding=\"EBCDIC\"?><a/>", ebcdic); }).message());
    // Case, quote style and a missing hyphen make no difference to how UTF-8 is recognised.
    for (const char* declaration : {"encoding=\"UTF-8\"", "encoding='utf-8'", "encoding='utf8'"}) {
        RecordingHandler handler;
        EXPECT_EQ("S a\nT ü\nE a\n",
                  parseWhole(std::string("<?xml version='1.0' ") + declaration + "?><a>ü</a>", handler));
    }
}

TEST(SAXDriver, OtherEncodingsGiveTheEventsOfTheirUTF8Original) {
    const fs::path folder = dataDir / "encodings";
    const char* files[] = {"latin.windows-1252.xml", "latin.utf-16.xml", "japanese.shift_jis.xml",
                           "japanese.iso-2022-jp.xml", "japanese.utf-16.xml"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string name = file;
        // The part of the name before the first dot selects the original:
        // "japanese.iso-2022-jp.xml" is compared with "japanese.utf-8.xml".
        const std::string original = readText(folder / (name.substr(0, name.find('.')) + ".utf-8.xml"));
        RecordingHandler expected, actual, pieces;
        const std::string want = parseWhole(original, expected);
        EXPECT_EQ(want, parseWhole(readText(folder / file), actual));
        // The long first piece gives the driver a good stretch to detect the encoding from; the
        // pieces of 7 bytes then fall inside multi-byte characters and escape sequences.
        EXPECT_EQ(want, parseInPieces(readText(folder / file), {256, 7}, pieces));
    }
}

TEST(SAXDriver, CorpusEventsEqualExpat) {
    std::size_t parts = 0;
    for (const auto& entry : fs::directory_iterator(dataDir / "corpus")) {
        if (entry.path().extension() == ".events") continue;
        SCOPED_TRACE(entry.path().filename().string());
        RecordingHandler handler;
        // The expected events lie beside the part under its full name with ".events" added, so a
        // new part needs such a file as well.
        EXPECT_EQ(readText(entry.path().string() + ".events"), parseWhole(readText(entry.path()), handler));
        ++parts;
    }
    // An empty folder would let the loop pass without checking anything; the count rules that out.
    EXPECT_GE(parts, 10u);
}

}  // namespace
}  // namespace razad
