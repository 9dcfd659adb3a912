/*
 * Describes each tool's arguments once, as a record of fields, and uses it both to write the JSON
 * schema and to decode the input, so the two agree on keys and on which are required. decodeArgs
 * passes the input to decodeObject, which decodes field by field through decodeValue; the two call
 * each other for lists of records and stop at the first failure, reporting its path. ToolInputText
 * then gives an input's JSON text and keeps it for reuse.
 */
#include "OrvelBramil/Agent/ToolArgs.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QJsonArray>

#include <cmath>
#include <optional>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

// Names for the flag of field, so that the tables below read as words. A bare optional is this
// constant; the type is written std::optional.
constexpr bool required = true;
constexpr bool optional = false;

// The view does not copy the name, so pass a string literal, as below.
ArgsRecord make(const char* name, QList<ArgField> fields) {
    return ArgsRecord{QLatin1StringView(name), std::move(fields)};
}

// A RecordList field must have an element function, since decoding and the schema both call it
// untested. Passing a function rather than a record lets the nested record be built on first use.
ArgField field(const char* key, ArgType type, bool isRequired, const ArgsRecord& (*element)() = nullptr) {
    return ArgField{QLatin1StringView(key), type, isRequired, element};
}

const ArgsRecord& askOption() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const ArgsRecord record =
        make("AskQuestionArgs.Option", {field("label", ArgType::Text, required), field("description", ArgType::Text, optional)});
    return record;
}

const ArgsRecord& askQuestionItem() {
    static const ArgsRecord record = make("AskQuestionArgs.Question", {field("question", ArgType::Text, required),
                                                                       field("options", ArgType::RecordList, required, &askOption)});
    return record;
}

// Used by the schema and the failure texts alike, so a failure names a type in the schema's own
// words.
QString typeName(ArgType type) {
    switch (type) {
    case ArgType::Text: return u"string"_s;
    case ArgType::Integer: return u"integer"_s;
    case ArgType::Flag: return u"boolean"_s;
    case ArgType::TextMap: return u"object"_s;
    case ArgType::RecordList: return u"array"_s;
    }
    return {};
}

std::optional<QJsonValue> integerValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Whole numbers written as 10.0 are accepted; fractions are not.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return QJsonValue(qint64(number));
}

// Declared ahead because decodeValue and decodeObject call each other.
std::variant<DecodedArgs, ArgsDecodeFailure> decodeObject(const ArgsRecord& record, const QJsonValue& input,
                                                          const QString& where);

// Decodes one present, non-null value of a field into `out`; a failure otherwise.
std::optional<ArgsDecodeFailure> decodeValue(const ArgField& f, const QJsonValue& value, QJsonValue& out,
                                             const QString& where) {
    const auto wrongType = [&] { return ArgsDecodeFailure{u"expected "_s + typeName(f.type) + u" at "_s + where}; };
    switch (f.type) {
    case ArgType::Text:
    case ArgType::Flag:
        // Nothing is converted: the string "true" is not a Flag and the number 5 is not a Text.
        if (f.type == ArgType::Text ? !value.isString() : !value.isBool())
            return wrongType();
        out = value;
        return std::nullopt;
    case ArgType::Integer: {
        const auto integer = integerValue(value);
        if (!integer)
            return wrongType();
        out = *integer;
        return std::nullopt;
    }
    case ArgType::TextMap: {
        if (!value.isObject())
            return wrongType();
        const QJsonObject object = value.toObject();
        // One value that is not a string fails the whole map, null included: cells of {"A1": 5}
        // gives "expected string at cells.A1".
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                return ArgsDecodeFailure{u"expected string at "_s + where + u"."_s + it.key()};
        }
        out = object;
        return std::nullopt;
    }
    case ArgType::RecordList: {
        if (!value.isArray())
            return wrongType();
        QJsonArray elements;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The index joins the path, so a first option without a label in the second question
            // is reported as "questions[1].options[0].label". An empty list passes.
            auto decoded = decodeObject(f.element(), array.at(i), where + u"["_s + QString::number(i) + u"]"_s);
            if (auto* failure = std::get_if<ArgsDecodeFailure>(&decoded))
                return *failure;
            elements.append(std::get<DecodedArgs>(decoded));
        }
        out = elements;
        return std::nullopt;
    }
    }
    // Each case above returns, so this is reached only by a type none of them names.
    return wrongType();
}

std::variant<DecodedArgs, ArgsDecodeFailure> decodeObject(const ArgsRecord& record, const QJsonValue& input,
                                                          const QString& where) {
    if (!input.isObject())
        return ArgsDecodeFailure{where.isEmpty() ? u"expected object"_s : u"expected object at "_s + where};
    const QJsonObject object = input.toObject();
    const QString prefix = where.isEmpty() ? QString() : where + u"."_s;
    DecodedArgs decoded;
    // Walks the record's fields, not the input's, so unknown keys are dropped without a failure.
    for (const ArgField& f : record.fields) {
        const QJsonValue value = object.value(f.key);
        // Null counts as absent, so the decoded object never holds a null for a field and a reader
        // need only test for the key.
        if (value.isNull() || value.isUndefined()) {
            if (f.required)
                return ArgsDecodeFailure{u"missing required key \""_s + prefix + f.key + u"\""_s};
            continue;
        }
        QJsonValue out;
        if (auto failure = decodeValue(f, value, out, prefix + f.key))
            return *failure;
        decoded.insert(f.key, out);
    }
    return decoded;
}

QJsonObject fieldSchema(const ArgField& f) {
    switch (f.type) {
    // The map's keys are not known ahead, so properties stays empty; that the values are strings
    // is checked when decoding.
    case ArgType::TextMap:
        return QJsonObject{{"type"_L1, u"object"_s}, {"properties"_L1, QJsonObject()}};
    case ArgType::RecordList:
        // Recurses through argsSchema, so a record must not contain itself, directly or through
        // others.
        return QJsonObject{{"type"_L1, u"array"_s}, {"items"_L1, argsSchema(f.element())}};
    default:
        return QJsonObject{{"type"_L1, typeName(f.type)}};
    }
}

}  // namespace

namespace records {
// clang-format off
const ArgsRecord& emptyArgs() { static const ArgsRecord r = make("EmptyArgs", {}); return r; }
const ArgsRecord& tabID() { static const ArgsRecord r = make("TabIDArgs", {field("tabId", ArgType::Text, required)}); return r; }
const ArgsRecord& readBrowser() { static const ArgsRecord r = make("ReadBrowserArgs", {field("tabId", ArgType::Text, required), field("includeHtml", ArgType::Flag, optional)}); return r; }
const ArgsRecord& browserRef() { static const ArgsRecord r = make("BrowserRefArgs", {field("tabId", ArgType::Text, required), field("ref", ArgType::Text, required)}); return r; }
const ArgsRecord& browserType() { static const ArgsRecord r = make("BrowserTypeArgs", {field("tabId", ArgType::Text, required), field("ref", ArgType::Text, required), field("text", ArgType::Text, required), field("submit", ArgType::Flag, optional)}); return r; }
const ArgsRecord& browserScroll() { static const ArgsRecord r = make("BrowserScrollArgs", {field("tabId", ArgType::Text, required), field("ref", ArgType::Text, optional), field("direction", ArgType::Text, optional), field("amount", ArgType::Integer, optional)}); return r; }
// Unlike in the browser records above, tabId may be absent here.
const ArgsRecord& navigate() { static const ArgsRecord r = make("NavigateArgs", {field("tabId", ArgType::Text, optional), field("url", ArgType::Text, required)}); return r; }
const ArgsRecord& openFile() { static const ArgsRecord r = make("OpenFileArgs", {field("path", ArgType::Text, required)}); return r; }
const ArgsRecord& readSheet() { static const ArgsRecord r = make("ReadSheetArgs", {field("tabId", ArgType::Text, required), field("sheet", ArgType::Text, optional), field("range", ArgType::Text, optional)}); return r; }
const ArgsRecord& writeCells() { static const ArgsRecord r = make("WriteCellsArgs", {field("tabId", ArgType::Text, required), field("sheet", ArgType::Text, optional), field("cells", ArgType::TextMap, required)}); return r; }
const ArgsRecord& edit() { static const ArgsRecord r = make("EditArgs", {field("tabId", ArgType::Text, required), field("text", ArgType::Text, required)}); return r; }
// Only the type of format is checked here; its accepted values are left to whoever reads the
// arguments.
const ArgsRecord& exportSlides() { static const ArgsRecord r = make("ExportSlidesArgs", {field("tabId", ArgType::Text, required), field("format", ArgType::Text, required), field("outputPath", ArgType::Text, optional)}); return r; }
const ArgsRecord& newExplorer() { static const ArgsRecord r = make("NewExplorerArgs", {field("path", ArgType::Text, optional)}); return r; }
const ArgsRecord& listDirectory() { static const ArgsRecord r = make("ListDirectoryArgs", {field("tabId", ArgType::Text, required), field("limit", ArgType::Integer, optional)}); return r; }
const ArgsRecord& runCommand() { static const ArgsRecord r = make("RunCommandArgs", {field("tabId", ArgType::Text, required), field("command", ArgType::Text, required)}); return r; }
// Nests three records: questions hold options, and options hold a label and perhaps a description.
const ArgsRecord& askQuestion() { static const ArgsRecord r = make("AskQuestionArgs", {field("questions", ArgType::RecordList, required, &askQuestionItem)}); return r; }
// clang-format on
}  // namespace records

std::variant<DecodedArgs, ArgsDecodeFailure> decodeArgs(const ArgsRecord& record, const QJsonValue& input) {
    // Such a record accepts any input, even null or a string, which decodeObject would refuse as
    // not an object.
    if (record.readsNothing())
        return DecodedArgs();
    return decodeObject(record, input, QString());
}

QJsonObject argsSchema(const ArgsRecord& record) {
    QJsonObject properties;
    QJsonArray requiredKeys;
    for (const ArgField& f : record.fields) {
        properties.insert(f.key, fieldSchema(f));
        if (f.required)
            requiredKeys.append(QString(f.key));
    }
    QJsonObject schema{{"type"_L1, u"object"_s}, {"properties"_L1, properties}};
    // Left out when no field is required, as for NewExplorerArgs.
    if (!requiredKeys.isEmpty())
        schema.insert("required"_L1, requiredKeys);
    return schema;
}

QString encodeToolInputJSON(const DecodedArgs& args) {
    return QString::fromUtf8(encodeJson(args));
}

const QString& ToolInputText::text() const {
    // Encoded on the first call only, so an input whose text is never asked for costs nothing.
    // This const method may write the cache and takes no lock.
    if (!text_)
        text_ = QString::fromUtf8(encodeJson(input_));
    return *text_;
}

// Reuses the kept text when decoding changed nothing; if an unknown key was dropped, the objects
// differ and args is encoded afresh. The isObject test matters for empty args: toObject turns a
// null input into {}, which would compare equal although its text is null.
QString ToolInputText::textOf(const DecodedArgs& args) const {
    // Equal values are written alike: members, order and numbers (10.0 and 10) included.
    return input_.isObject() && input_.toObject() == args ? text() : encodeToolInputJSON(args);
}

}  // namespace orvel::agent
