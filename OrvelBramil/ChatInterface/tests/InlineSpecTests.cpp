/*
 * Feeds chat text to InlineSpec and checks how it is divided into prose and one UI spec built from
 * JSON patch lines. The parse tests compare segments through the compact string that describe
 * builds, next to the spec and the joined prose. The patch test takes the lower path instead,
 * turning a line into a patch and applying it to a spec by hand. The last test covers the JSON
 * value wrapper's equality, hashing and number conversion.
 */
#include "OrvelBramil/ChatInterface/InlineSpec.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace orvel;
using InlineSpec::Segment;

namespace {

// A patch must fit on one line, since the parser works line by line. This one names t1 as the root
// and the next one supplies that element.
const QString rootPatch = QStringLiteral(R"({"op":"add","path":"/root","value":"t1"})");
const QString textPatch =
    QStringLiteral(R"({"op":"add","path":"/elements/t1","value":{"type":"Text","props":{"text":"Hi"}}})");

QString workedExample() {
    return QStringLiteral("first\n```spec\n") + rootPatch + "\n" + textPatch + "\n```\nlast";
}

// "T(text)" and "S" per segment.
std::string describe(const InlineSpec::ParseResult& r) {
    std::string out;
    // Anything that is not a spec is written as text, so spaces and line breaks in the result show
    // exactly where a segment begins and ends.
    for (const Segment& s : r.segments)
        out += s.kind == Segment::Kind::Spec ? "S " : "T(" + s.text.toStdString() + ") ";
    return out;
}

QJsonValue json(const char* text) {
    // QJsonDocument expects an array or object at the top level, so the value is wrapped in an
    // array and taken out again; this lets bare numbers and strings be tested.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

}  // namespace

TEST(InlineSpec, WorkedExampleFinalAndStreaming) {
    const auto final = InlineSpec::parse(workedExample(), true);
    EXPECT_EQ(describe(final), "T(first) S T(last) ");
    ASSERT_TRUE(final.hasSpec);
    ASSERT_TRUE(final.spec.has_value());
    EXPECT_EQ(final.spec->root, QStringLiteral("t1"));
    ASSERT_EQ(final.spec->elements.size(), 1);
    const auto& element = final.spec->elements.value(QStringLiteral("t1"));
    EXPECT_EQ(element.type, QStringLiteral("Text"));
    EXPECT_EQ(element.props.size(), 1);
    EXPECT_EQ(element.props.value(QStringLiteral("text")).value.toString(), QStringLiteral("Hi"));
    EXPECT_TRUE(element.children.isEmpty());
    // The spec leaves a blank line between the prose before and after it.
    EXPECT_EQ(final.prose, QStringLiteral("first\n\nlast"));

    const auto streaming = InlineSpec::parse(workedExample(), false);
    // "last" has no line end yet, so while streaming it is held back: it could still grow into a
    // patch or a fence.
    EXPECT_EQ(describe(streaming), "T(first) S ");
    EXPECT_TRUE(streaming.hasSpec);
}

TEST(InlineSpec, LinesAndFences) {
    // Each row gives the text, whether it is complete, the expected segments and whether a spec
    // results. A line end at the very end of a text closes its last line and adds no empty one, so
    // "b\n" gives T(b).
    const struct {
        QString text;
        bool final;
        std::string segments;
        bool hasSpec;
    } cases[] = {
        // Fence openers, case and spaces aside; others are prose.
        {"a\n```Spec\n" + rootPatch + "\n```\nb\n", true, "T(a) S T(b) ", true},
        {"a\n``` spec \n" + rootPatch + "\n```\nb\n", true, "T(a) S T(b) ", true},
        {"a\n   ```spec\n" + rootPatch + "\n```\nb\n", true, "T(a) S T(b) ", true},
        {"a\n```spec x\nb\n", true, "T(a\n```spec x\nb) ", false},
        {"a\n```json\n{}\n```\n", true, "T(a\n```json\n{}\n```) ", false},
        // Any line that starts with three backticks closes an open spec fence.
        {"```spec\n" + rootPatch + "\n```python\nafter\n", true, "S T(after) ", true},
        // A fence that never closes swallows the rest of the prose.
        {"a\n```spec\n" + rootPatch + "\nlost\nlost too", true, "T(a) S ", true},
        // Patches count outside fences and inside ordinary code blocks.
        {"a\n" + rootPatch + "\nb\n", true, "T(a) S T(b) ", true},
        {"```\n" + rootPatch + "\n```\n", true, "T(```) S T(```) ", true},
        // A CRLF line end is one character: the whole text is one line.
        {"a\r\n" + rootPatch + "\r\nb", true, "T(a\r\n" + rootPatch.toStdString() + "\r\nb) ", false},
        // Broken patch lines: prose while streaming outside a fence, dropped when final.
        {"a\n{\"op\":\"add\",\"path\"\nb", false, "T(a\n{\"op\":\"add\",\"path\") ", false},
        {"a\n{\"op\":\"add\",\"path\"", true, "T(a) ", false},
        {"```spec\n{\"op\":\"add\"\n```\nb", true, "T(b) ", false},
        // Empty lines before a segment vanish; inside it they stay.
        {"\n\na\n\nb\n\n", true, "T(a\n\nb\n) ", false},
        {"", true, "", false},
    };
    for (const auto& c : cases) {
        const auto r = InlineSpec::parse(c.text, c.final);
        EXPECT_EQ(describe(r), c.segments) << c.text.toStdString();
        EXPECT_EQ(r.hasSpec, c.hasSpec) << c.text.toStdString();
        // The flag and the optional must agree in each case, so callers may test either.
        EXPECT_EQ(r.spec.has_value(), c.hasSpec) << c.text.toStdString();
    }
}

TEST(InlineSpec, TwoFencesMakeOneSpecAndOneTrailingSegment) {
    // The root comes from the first fence and its element from the second, so both must feed the
    // same spec. The spec segment stays at the first fence, and the text after it merges into one
    // segment.
    const QString text = "one\n```spec\n" + rootPatch + "\n```\ntwo\n```spec\n" + textPatch + "\n```\nthree";
    const auto r = InlineSpec::parse(text, true);
    EXPECT_EQ(describe(r), "T(one) S T(two\nthree) ");
    EXPECT_EQ(r.spec->elements.size(), 1);
    EXPECT_EQ(r.prose, QStringLiteral("one\n\ntwo\nthree"));
}

TEST(InlineSpec, RemovingTheRootDropsTheSpec) {
    const QString text = "a\n```spec\n" + rootPatch + "\n" + textPatch
                         + "\n{\"op\":\"remove\",\"path\":\"/root\"}\n```\nb";
    const auto r = InlineSpec::parse(text, true);
    // The element t1 is still defined, but without a root there is nothing to show. The spec
    // segment disappears, while the prose stays split where it stood.
    EXPECT_FALSE(r.hasSpec);
    EXPECT_FALSE(r.spec.has_value());
    EXPECT_EQ(describe(r), "T(a) T(b) ");
    EXPECT_EQ(r.prose, QStringLiteral("a\n\nb"));
}

TEST(InlineSpec, PatchSemantics) {
    // One spec runs through the whole test, so each step starts from what the earlier patches
    // left.
    InlineSpec::Spec spec;
    auto apply = [&](const char* line) {
        const auto patch = InlineSpec::patchObject(QString::fromUtf8(line));
        ASSERT_TRUE(patch.has_value()) << line;
        InlineSpec::apply(*patch, spec);
    };
    // A root must be a string; the number is ignored and not converted.
    apply(R"({"op":"add","path":"/root","value":7})");
    EXPECT_TRUE(spec.root.isEmpty());
    apply(R"({"op":"replace","path":"/root","value":"r"})");
    EXPECT_EQ(spec.root, QStringLiteral("r"));
    // Text after a second slash does not address an element, so nothing is stored under "a" or
    // "a/b".
    apply(R"({"op":"add","path":"/elements/a/b","value":{"type":"Text"}})");
    EXPECT_TRUE(spec.elements.isEmpty());
    // An empty name after the slash is a valid key. One wrong entry empties the whole children
    // list, so "x" is not kept, and props given as an array count as none.
    apply(R"({"op":"add","path":"/elements/","value":{"type":"Card","id":"ignored","children":["x",1],"props":[1]}})");
    ASSERT_TRUE(spec.elements.contains(QString()));
    EXPECT_TRUE(spec.elements.value(QString()).children.isEmpty());
    EXPECT_TRUE(spec.elements.value(QString()).props.isEmpty());
    apply(R"({"op":"add","path":"/elements/s","value":{"type":"Stack","children":["a","b"]}})");
    EXPECT_EQ(spec.elements.value("s").children, (QStringList{"a", "b"}));
    // An unknown operation still parses as a patch but leaves the element untouched.
    apply(R"({"op":"move","path":"/elements/s"})");
    EXPECT_TRUE(spec.elements.contains("s"));
    apply(R"({"op":"remove","path":"/elements/"})");
    EXPECT_FALSE(spec.elements.contains(QString()));
    // An element without a type is not stored.
    apply(R"({"op":"add","path":"/elements/t","value":{"props":{}}})");
    EXPECT_FALSE(spec.elements.contains("t"));

    // A patch needs both op and path, with op a string, and the line must be exactly one object:
    // trailing characters or an enclosing array disqualify it.
    EXPECT_FALSE(InlineSpec::patchObject(R"({"op":"add"})").has_value());
    EXPECT_FALSE(InlineSpec::patchObject(R"({"op":1,"path":"/root"})").has_value());
    EXPECT_FALSE(InlineSpec::patchObject(R"({"op":"add","path":"/root"} x)").has_value());
    EXPECT_FALSE(InlineSpec::patchObject(R"([{"op":"add","path":"/root"}])").has_value());
}

TEST(InlineSpec, UnknownOpIsCountedButDoesNotSetARoot) {
    const auto r = InlineSpec::parse(QStringLiteral(R"({"op":"copy","path":"/root","value":"x"})"), true);
    EXPECT_FALSE(r.hasSpec);
    // The line is taken as a patch and therefore does not appear as prose, yet it sets no root, so
    // no spec segment appears either.
    EXPECT_TRUE(r.segments.isEmpty());
}

TEST(AnyCodable, EqualityAndAccessors) {
    // Null is unequal even to itself, and the same holds inside objects, as the nested case below
    // shows.
    EXPECT_FALSE(AnyCodable::valuesEqual(QJsonValue::Null, QJsonValue::Null));
    EXPECT_TRUE(AnyCodable::valuesEqual(json("1"), json("1.0")));
    EXPECT_FALSE(AnyCodable::valuesEqual(json("1"), json("1.5")));
    EXPECT_FALSE(AnyCodable::valuesEqual(json("[]"), json("{}")));
    EXPECT_TRUE(AnyCodable::valuesEqual(json(R"({"a":[1,"x",true]})"), json(R"({"a":[1.0,"x",true]})")));
    EXPECT_FALSE(AnyCodable::valuesEqual(json(R"({"a":null})"), json(R"({"a":null})")));
    EXPECT_FALSE(AnyCodable::valuesEqual(json("\"1\""), json("1")));
    // Values that compare equal must hash equally or hash lookups would miss them. Zero and
    // negative zero need this check because their bit patterns differ.
    EXPECT_EQ(qHash(AnyCodable{json("1")}), qHash(AnyCodable{json("1.0")}));
    EXPECT_EQ(qHash(AnyCodable{json("0.0")}), qHash(AnyCodable{json("-0.0")}));

    // Conversion drops the fraction towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(AnyCodable{json("2.9")}.intValue(), 2);
    EXPECT_EQ(AnyCodable{json("-2.9")}.intValue(), -2);
    EXPECT_EQ(AnyCodable{json("3")}.doubleValue(), 3.0);
    // Strings are not parsed as numbers, even when they look like one.
    EXPECT_EQ(AnyCodable{json("\"3\"")}.intValue(), std::nullopt);
    EXPECT_EQ(AnyCodable{json("\"3\"")}.doubleValue(), std::nullopt);
    // A number beyond the 64-bit range is clamped to the maximum; a plain cast from such a double
    // is undefined in C++.
    EXPECT_EQ(AnyCodable{json("1e300")}.intValue(), std::numeric_limits<qint64>::max());
}
