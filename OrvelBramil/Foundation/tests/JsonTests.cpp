#include "OrvelBramil/Foundation/Json.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using orvel::encodeJson;

namespace {

// Expected texts are Python's output for the same values:
//   json.dumps(v, sort_keys=True, separators=(",",":"), ensure_ascii=False).replace("/", "\\/")
struct EncodeCase {
    const char* name;
    QJsonValue value;
    const char* expected;
};

QJsonValue array(std::initializer_list<QJsonValue> items) { return QJsonArray(items); }

TEST(SharedJsonWriter, MatchesPythonOracleByteForByte) {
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
    EXPECT_EQ(encodeJson(QJsonValue(text)), QByteArray(R"("a\ud800b")"));
    EXPECT_TRUE(orvel::parseJson("[" + encodeJson(QJsonValue(text)) + "]").has_value());
}

TEST(SharedJsonWriter, NonFiniteNumbersBecomeNull) {
    EXPECT_EQ(encodeJson(array({std::nan(""), INFINITY})), QByteArray("[null,null]"));
}

TEST(SharedJsonWriter, OutputParsesBackToTheSameValue) {
    const QJsonObject value{{"text", QString::fromUtf8("line\nbreak / \"quote\" ✓")}, {"n", -42}};
    const auto parsed = orvel::parseJson(encodeJson(value));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toObject(), value);
}

TEST(StrictJsonReaders, DistinguishMissingNullAndWrongType) {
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
    EXPECT_FALSE(orvel::parseJson("").has_value());
    EXPECT_TRUE(orvel::parseJson("[]").has_value());
}

}  // namespace
