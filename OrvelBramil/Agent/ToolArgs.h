#pragma once

// The argument records of the agent tools, described as data: which keys a
// record reads, of which JSON type, and whether each is required. One
// description serves the three uses of a record: decoding the model's tool
// input, the JSON schema offered to the model, and the inputJSON of a tool part.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace orvel::agent {

enum class ArgType { Text, Integer, Flag, TextMap, RecordList };

struct ArgsRecord;

struct ArgField {
    QLatin1StringView key;
    ArgType type;
    bool required;
    const ArgsRecord& (*element)() = nullptr;  // the record of a RecordList's elements
};

struct ArgsRecord {
    QLatin1StringView name;  // "TabIDArgs"
    QList<ArgField> fields;  // in declaration order
    // EmptyArgs reads nothing, so every JSON value decodes as it.
    bool readsNothing() const { return fields.isEmpty() && name == QLatin1StringView("EmptyArgs"); }
};

namespace records {
const ArgsRecord& emptyArgs();
const ArgsRecord& tabID();
const ArgsRecord& readBrowser();
const ArgsRecord& browserRef();
const ArgsRecord& browserType();
const ArgsRecord& browserScroll();
const ArgsRecord& navigate();
const ArgsRecord& openFile();
const ArgsRecord& readSheet();
const ArgsRecord& writeCells();
const ArgsRecord& edit();
const ArgsRecord& exportSlides();
const ArgsRecord& newExplorer();
const ArgsRecord& listDirectory();
const ArgsRecord& runCommand();
const ArgsRecord& askQuestion();
}  // namespace records

// A decoded record: only the known, present, non-null members, each of its
// declared type (integers as qint64). Unknown members are dropped.
using DecodedArgs = QJsonObject;

struct ArgsDecodeFailure {
    QString reason;  // e.g. "missing required key \"tabId\""
};

// Decodes the model's input. Never throws.
std::variant<DecodedArgs, ArgsDecodeFailure> decodeArgs(const ArgsRecord& record, const QJsonValue& input);

// The JSON schema the model receives for the record.
QJsonObject argsSchema(const ArgsRecord& record);

// The tool part's inputJSON: compact, sorted keys, "/" escaped, absent
// optionals left out.
QString encodeToolInputJSON(const DecodedArgs& args);

// A call's input as the model sent it, and its JSON text, written the first
// time a part shows it and never again: a tool input may be megabytes, and
// the call's parts show it several times (the call, its approval, its end).
// Main thread.
class ToolInputText {
public:
    explicit ToolInputText(QJsonValue input) : input_(std::move(input)) {}
    // The input's text as the stored files write JSON.
    const QString& text() const;
    // The text of the record decoded from the input: the input's own text
    // when decoding kept it as it came, which is the common case.
    QString textOf(const DecodedArgs& args) const;

private:
    QJsonValue input_;
    mutable std::optional<QString> text_;
};

}  // namespace orvel::agent
