/*
 * Checks the JSON writer byte for byte, and the readers that take typed values out of an object.
 * Fixed cases come first; then expectSameAsPlainRoad compares encodeJson with plainJsonString, a
 * simple encoder written here, on texts from hostileText and on texts built around chosen lengths.
 * The random generator has a fixed seed, so a failing text comes again on the next run as long as
 * the order of draws is unchanged.
 */
#include "OrvelBramil/Foundation/Json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRandomGenerator>

#include <string>

using orvel::encodeJson;

namespace {

// Expected texts are Python's output for the same values:
//   json.dumps(v, sort_keys=True, separators=(",",":"), ensure_ascii=False).replace("/", "\\/")
struct EncodeCase {
    const char* name;
    QJsonValue value;
    const char* expected;
};

// Lets literals of different types stand in one list, each converted to QJsonValue, and returns
// the array as a value that fits the field of EncodeCase.
QJsonValue array(std::initializer_list<QJsonValue> items) { return QJsonArray(items); }

TEST(SharedJsonWriter, MatchesPythonOracleByteForByte) {
    // Keys are given out of order on purpose, so the expected texts prove the sorting: the empty
    // key first, then "A" (0x41), "a" (0x61), "z" (0x7A) and "é" (0xE9). The control characters
    // below 0x20 are escaped, while 0x7F goes out as it is.
    const EncodeCase cases[] = {
        {"keys sorted, slash escaped",
         QJsonObject{{"b", 1}, {"a", array({true, false, QJsonValue::Null})}, {"c", "x/y"}},
         R"({"a":[true,false,null],"b":1,"c":"x\/y"})"},
        {"non-ASCII as plain UTF-8", QString::fromUtf8("héllo — 日本 😀"), "\"héllo — 日本 😀\""},
        {"control characters", QString::fromUtf8("\x01\n\t\"\\\b\f\r\x1f\x7f"),
         "\"\\u0001\\n\\t\\\"\\\\\\b\\f\\r\\u001f\x7f\""},
        {"key order by code unit", QJsonObject{{QString::fromUtf8("é"), 1}, {"z", 2}, {"A", 3}, {"a", 4}, {"", 5}},
         "{\"\":5,\"A\":3,\"a\":4,\"z\":2,\"é\":1}"},
        {"numbers", array({0.1, 1e-05, 1e16, 123456789.125, -2.5, 3, 1.5e300, 0.0001}),
         "[0.1,1e-05,1e+16,123456789.125,-2.5,3,1.5e+300,0.0001]"},
        {"nested", QJsonObject{{"outer", QJsonObject{{"inner", QJsonObject{{"k", "https://example.com/a"}}}}},
                               {"list", QJsonArray()}},
         R"({"list":[],"outer":{"inner":{"k":"https:\/\/example.com\/a"}}})"},
        {"empty object", QJsonObject(), "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeJson(c.value).toStdString(), std::string(c.expected)) << c.name;
    }
}

TEST(SharedJsonWriter, LoneSurrogateIsEscapedSoOutputStaysValidUtf8) {
    QString text = "a";
    text.append(QChar(char16_t(0xD800)));
    text.append("b");
    // The raw literal holds a backslash and "ud800" as six ASCII characters, since a surrogate
    // alone has no valid UTF-8 form.
    EXPECT_EQ(encodeJson(QJsonValue(text)), QByteArray(R"("a\ud800b")"));
    EXPECT_TRUE(orvel::parseJson("[" + encodeJson(QJsonValue(text)) + "]").has_value());
}

TEST(SharedJsonWriter, NonFiniteNumbersBecomeNull) {
    // JSON has no notation for NaN or infinity.
    EXPECT_EQ(encodeJson(array({std::nan(""), INFINITY})), QByteArray("[null,null]"));
}

TEST(SharedJsonWriter, OutputParsesBackToTheSameValue) {
    const QJsonObject value{{"text", QString::fromUtf8("line\nbreak / \"quote\" ✓")}, {"n", -42}};
    const auto parsed = orvel::parseJson(encodeJson(value));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toObject(), value);
}

// The plain road the writer's fast one is checked against: a code point at a
// time, UTF-8 from Qt's own encoder, escapes spelled out one by one.
QByteArray plainJsonString(const QString& text) {
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // The bounds check comes before the look at the next unit, so a high surrogate at the very
        // end falls through to the escape branch.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text.mid(i, 2).toUtf8();
            // The low half is already written with its pair; without this step it would be escaped
            // again as a lone surrogate.
            ++i;
        } else if (QChar::isSurrogate(u) || u < 0x20) {
            const char* named = u == '\n' ? "\\n" : u == '\r' ? "\\r" : u == '\t' ? "\\t" : u == '\b' ? "\\b"
                                : u == '\f' ? "\\f" : nullptr;
            out += named ? QByteArray(named) : "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        } else if (u == '"' || u == '\\' || u == '/') {
            out += '\\';
            out += char(u);
        } else {
            // Takes what needs no escape, 0x7F and the non-characters among them.
            out += QString(QChar(u)).toUtf8();
        }
    }
    return out + "\"";
}

// Code units chosen to be hard on an encoder: every escape, the edges of each
// UTF-8 length, line and paragraph separators, non-characters, and surrogates
// alone, reversed and in pairs.
QString hostileText(QRandomGenerator& random, qsizetype length) {
    static const char16_t edges[] = {0x00,   0x01,   0x08,   0x09,   0x0A,   0x0C,   0x0D,   0x1F,   0x20,
                                     u'"',   u'\\',  u'/',   0x7E,   0x7F,   0x80,   0xA0,   0xFF,   0x7FF,
                                     0x800,  0x2028, 0x2029, 0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF};
    QString text;
    text.reserve(length + 1);
    // The length is a floor: a pair can pass it by one unit and the plain words by up to 11.
    while (text.size() < length) {
        switch (random.bounded(6)) {
        case 0: text += QChar(edges[random.bounded(int(std::size(edges)))]); break;
        // Lone halves are drawn separately, so a high one followed by a low one may form a valid
        // pair by chance; the reference encoder pairs them as well.
        case 1: text += QChar(char16_t(0xD800 + random.bounded(0x400))); break;  // high
        case 2: text += QChar(char16_t(0xDC00 + random.bounded(0x400))); break;  // low
        case 3:
            text += QChar(char16_t(0xD800 + random.bounded(0x400)));
            text += QChar(char16_t(0xDC00 + random.bounded(0x400)));
            break;
        case 4: text += QChar(char16_t(random.bounded(0x10000))); break;
        default: text += QLatin1StringView("plain words "); break;
        }
    }
    return text;
}

// Where two byte strings first differ, and a few bytes of each from there.
std::string firstDifference(const QByteArray& got, const QByteArray& expected) {
    // When one string is the beginning of the other, this stops at the shorter length and one of
    // the excerpts is empty.
    qsizetype at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    // Percent-encoding keeps control and non-ASCII bytes readable in the failure message.
    return "byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + ": got \"" +
           got.mid(at, 16).toPercentEncoding().toStdString() + "\", expected \"" +
           expected.mid(at, 16).toPercentEncoding().toStdString() + "\"";
}

void expectSameAsPlainRoad(const QString& text) {
    // The same text is tried as a value and as an object key. The comparisons use ASSERT_TRUE with
    // a short message, because ASSERT_EQ would print texts of many thousand bytes in full. A
    // failure leaves this helper alone, so the caller's loop goes on.
    const QByteArray expected = plainJsonString(text);
    const QByteArray value = encodeJson(QJsonValue(text));
    ASSERT_TRUE(value == expected) << text.size() << " code units, " << firstDifference(value, expected);
    const QByteArray key = encodeJson(QJsonObject{{text, 1}});
    ASSERT_TRUE(key == "{" + expected + ":1}") << "as a key, " << firstDifference(key, "{" + expected + ":1}");
}

TEST(SharedJsonWriter, StringsAreWrittenAsThePlainRoadWritesThem) {
    QRandomGenerator random(20260301u);
    // Lengths from 0 to 47, so empty text is likely to be among them.
    for (int round = 0; round < 3000; ++round)
        expectSameAsPlainRoad(hostileText(random, random.bounded(48)));
    // Long texts, so that whatever the writer does in pieces meets a pair, a
    // lone half and an escape at every kind of cut.
    for (int round = 0; round < 12; ++round)
        expectSameAsPlainRoad(hostileText(random, 20000 + random.bounded(60000)));
    // The middle begins at unit `at`. With 1023, a surrogate pair fills units 1023 and 1024 and so
    // lies across the 1024 mark, while 1024 puts the pair just after it.
    for (const qsizetype at : {1023, 1024, 4095, 4096, 8191, 16383, 16384, 16385, 32767, 65535}) {
        const QString before(at, u'a');
        const QString middles[] = {QString::fromUtf16(u"\U0001F600"), QString(QChar(char16_t(0xD83D))),
                                   QString(QChar(char16_t(0xDE00))), QString::fromUtf16(u"\xD83D\xD83D\xDE00"),
                                   QString(QChar(char16_t(0x2028))),
                                   QString(QChar(u'"')), QString(QChar(char16_t(0x01)))};
        for (const QString& middle : middles) {
            SCOPED_TRACE(at);
            // First the middle ends the text, so a lone high surrogate has nothing after it; then
            // it is followed by enough letters to bring the text to 70000 units plus the middle.
            expectSameAsPlainRoad(before + middle);
            expectSameAsPlainRoad(before + middle + QString(70000 - at, u'b'));
        }
    }
}

TEST(StrictJsonReaders, DistinguishMissingNullAndWrongType) {
    // The object holds a string, a number, a null and an array. For requireString a wrong type, a
    // missing key and a null are errors alike; optionalString reads the last two as no value but
    // still throws on a wrong type.
    const QJsonObject o{{"s", "x"}, {"n", 1}, {"null", QJsonValue::Null}, {"a", QJsonArray{1}}};
    EXPECT_EQ(orvel::requireString(o, QLatin1StringView("s")), "x");
    EXPECT_THROW(orvel::requireString(o, QLatin1StringView("n")), orvel::JsonDecodeError);
    EXPECT_THROW(orvel::requireString(o, QLatin1StringView("missing")), orvel::JsonDecodeError);
    EXPECT_THROW(orvel::requireString(o, QLatin1StringView("null")), orvel::JsonDecodeError);
    EXPECT_FALSE(orvel::optionalString(o, QLatin1StringView("missing")).has_value());
    EXPECT_FALSE(orvel::optionalString(o, QLatin1StringView("null")).has_value());
    EXPECT_THROW(orvel::optionalString(o, QLatin1StringView("a")), orvel::JsonDecodeError);
    EXPECT_EQ(orvel::requireArray(o, QLatin1StringView("a")).size(), 1);
}

TEST(StrictJsonReaders, ParseRejectsBrokenText) {
    EXPECT_FALSE(orvel::parseJson("{\"a\":").has_value());
    // Empty text is refused and not read as an empty document, unlike "[]" below.
    EXPECT_FALSE(orvel::parseJson("").has_value());
    EXPECT_TRUE(orvel::parseJson("[]").has_value());
}

}  // namespace
