/*
 * Checks how JSON arguments sent by a model are decoded against the ArgsRecord descriptions, what
 * schema each record yields, and the exact text of tool results. A test turns a literal into a
 * QJsonValue, passes it with a record to decodeArgs, and gets a variant holding either DecodedArgs
 * or an ArgsDecodeFailure. Decoded values are encoded again and compared as strings, so key order
 * and escaping are part of what is fixed here.
 */
#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/ToolArgs.h"
#include "OrvelBramil/Agent/ToolProtocol.h"

#include <gtest/gtest.h>

namespace orvel::agent::test {
namespace {

QJsonValue json(const char* text) {
    // Wrapping the text in an array gives the document an array as its root whatever the value is,
    // so a bare string such as "x" can be parsed too. The text has to be valid JSON, because the
    // result is dereferenced directly.
    const auto value = parseJson(QByteArray("[") + text + "]");
    return value->toArray().at(0);
}

// The order here is the order of the names decodingRecords returns, which its callers compare as a
// list. A new record takes part in those checks only once it is added here.
const std::vector<const ArgsRecord*>& allRecords() {
    static const std::vector<const ArgsRecord*> all{
        &records::emptyArgs(),   &records::tabID(),         &records::readBrowser(), &records::browserRef(),
        &records::browserType(), &records::browserScroll(), &records::navigate(),    &records::openFile(),
        &records::readSheet(),   &records::writeCells(),    &records::edit(),        &records::exportSlides(),
        &records::newExplorer(), &records::listDirectory(), &records::runCommand(),  &records::askQuestion()};
    return all;
}

QStringList decodingRecords(const char* input) {
    QStringList names;
    for (const ArgsRecord* record : allRecords()) {
        if (std::holds_alternative<DecodedArgs>(decodeArgs(*record, json(input))))
            names.append(QString(record->name));
    }
    return names;
}

TEST(ToolArgs, WhichRecordsDecodeAnInput) {
    // An empty object suits only the records without a required key. EmptyArgs goes further and
    // accepts values that are not objects, as the next two checks show.
    EXPECT_EQ(decodingRecords("{}"), (QStringList{u"EmptyArgs"_s, u"NewExplorerArgs"_s}));
    EXPECT_EQ(decodingRecords("[]"), (QStringList{u"EmptyArgs"_s}));
    EXPECT_EQ(decodingRecords("\"x\""), (QStringList{u"EmptyArgs"_s}));
}

TEST(ToolArgs, DecodeTable) {
    struct Row {
        const ArgsRecord& record;
        const char* input;
        // The rows fix the rules of decoding. Unknown keys are dropped, and null counts as absent:
        // harmless for an optional field, a failure for a required one. Types are not converted,
        // so "10" is no integer and the cell value 5 is no string, yet 10.0 passes as 10 while
        // 10.5 fails. Empty strings, lists and maps are accepted.
        const char* decoded;  // null: fails
    };
    const Row rows[]{
        {records::tabID(), R"({"tabId":"x","extra":1})", R"({"tabId":"x"})"},
        {records::readBrowser(), R"({"tabId":"x","includeHtml":null})", R"({"tabId":"x"})"},
        {records::browserScroll(), R"({"tabId":"x","amount":"10"})", nullptr},
        {records::browserScroll(), R"({"tabId":"x","amount":10.0})", R"({"amount":10,"tabId":"x"})"},
        {records::browserScroll(), R"({"tabId":"x","amount":10.5})", nullptr},
        {records::writeCells(), R"({"tabId":"x","cells":{"A1":5}})", nullptr},
        {records::writeCells(), R"({"tabId":"x","cells":{}})", R"({"cells":{},"tabId":"x"})"},
        {records::askQuestion(), R"({"questions":[]})", R"({"questions":[]})"},
        {records::askQuestion(), R"({"questions":[{"question":"q","options":[{"label":"a","description":null}]}]})",
         R"({"questions":[{"options":[{"label":"a"}],"question":"q"}]})"},
        {records::askQuestion(), R"({"questions":[{"question":"q","options":[{"label":1}]}]})", nullptr},
        {records::navigate(), R"({"url":"https://a.b/c","tabId":null})", R"({"url":"https:\/\/a.b\/c"})"},
        {records::tabID(), R"({"tabId":null})", nullptr},
        {records::tabID(), R"({"tabId":""})", R"({"tabId":""})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const auto result = decodeArgs(row.record, json(row.input));
        if (!row.decoded) {
            EXPECT_TRUE(std::holds_alternative<ArgsDecodeFailure>(result));
            continue;
        }
        // The reason is read only when the assertion fails, since googletest evaluates the
        // streamed message just then; std::get would throw on a successful result.
        ASSERT_TRUE(std::holds_alternative<DecodedArgs>(result)) << std::get<ArgsDecodeFailure>(result).reason.toStdString();
        EXPECT_EQ(encodeToolInputJSON(std::get<DecodedArgs>(result)), QString::fromUtf8(row.decoded));
    }
}

TEST(ToolArgs, SchemasListFieldsAndRequiredKeysOnly) {
    // With no required field the "required" key is left out rather than written as an empty list.
    EXPECT_EQ(encodeJson(argsSchema(records::emptyArgs())), R"({"properties":{},"type":"object"})");
    EXPECT_EQ(encodeJson(argsSchema(records::browserScroll())),
              R"({"properties":{"amount":{"type":"integer"},"direction":{"type":"string"},"ref":{"type":"string"},"tabId":{"type":"string"}},"required":["tabId"],"type":"object"})");
    // Required keys keep the order of the record, tabId before cells, while the keys of the
    // objects are sorted. The free map of cells appears as an object with no named properties.
    EXPECT_EQ(encodeJson(argsSchema(records::writeCells())),
              R"({"properties":{"cells":{"properties":{},"type":"object"},"sheet":{"type":"string"},"tabId":{"type":"string"}},"required":["tabId","cells"],"type":"object"})");
    EXPECT_EQ(encodeJson(argsSchema(records::askQuestion())),
              R"({"properties":{"questions":{"items":{"properties":{"options":{"items":{"properties":{"description":{"type":"string"},"label":{"type":"string"}},"required":["label"],"type":"object"},"type":"array"},"question":{"type":"string"}},"required":["question","options"],"type":"object"},"type":"array"}},"required":["questions"],"type":"object"})");
}

TEST(ToolResults, WriterGoldens) {
    EXPECT_EQ(toolResultJSON(QJsonObject{{"b"_L1, 1}, {"a"_L1, u"x/y"_s}}), uR"({"a":"x\/y","b":1})"_s);
    EXPECT_EQ(toolResultJSON(QJsonObject{{"t"_L1, u"say \"hi\"\nnow"_s}}), uR"({"t":"say \"hi\"\nnow"})"_s);
    EXPECT_EQ(toolResultJSON(QJsonObject{{"t"_L1, u"é"_s}}).toUtf8(), QByteArray("{\"t\":\"\xC3\xA9\"}"));
    EXPECT_EQ(toolResultJSON(QJsonObject{{"f"_L1, false}, {"t"_L1, true}}), uR"({"f":false,"t":true})"_s);
    EXPECT_EQ(toolResultJSON(QJsonObject{{"o"_L1, QJsonObject{{"z"_L1, 1}, {"a"_L1, 2}}}}), uR"({"o":{"a":2,"z":1}})"_s);
    const QString error = toolErrorJSON(u"a\"b\nc"_s);
    EXPECT_EQ(error, uR"({"error":"a\"b\nc"})"_s);
    // Parsing the text again shows that the quote and the line break in the message were escaped
    // into valid JSON.
    ASSERT_TRUE(parseJson(error.toUtf8()).has_value());
    // {"status":"denied"} has 19 characters: two braces, a colon and two quoted words of eight
    // each.
    EXPECT_EQ(deniedJSON().size(), 19);
}

}  // namespace
}  // namespace orvel::agent::test
