#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace orvel {

// The one JSON writer of the stored files and of model-facing JSON.
// Compact, object keys in ascending UTF-16 code-unit order, "/" written as "\/",
// UTF-8 with only the characters JSON must escape escaped (lone surrogates as
// \uXXXX so the output is always valid UTF-8). Integral numbers up to 2^53 are
// written without a fraction, others in shortest round-trip form; NaN and
// infinities become null. Never fails.
QByteArray encodeJson(const QJsonValue& value);
inline QByteArray encodeJson(const QJsonObject& object) { return encodeJson(QJsonValue(object)); }
inline QByteArray encodeJson(const QJsonArray& array) { return encodeJson(QJsonValue(array)); }

// Writes one value in the very form encodeJson gives, straight from the
// caller's own data: for records whose strings are too long to copy into a
// QJsonObject and out again. The caller gives each object's members in
// ascending key order (by UTF-16 code unit, as encodeJson sorts them) and
// closes what it opens; the writer adds the commas and colons.
class JsonWriter {
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The next member's key, followed by its value.
    void key(QLatin1StringView key);
    void string(QStringView text);
    void value(const QJsonValue& value);
    // The text written so far; the writer is empty afterwards.
    QByteArray take();

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();

    QByteArray out_;
    // Per open object or array: whether a member or element was written.
    QList<bool> filled_;
    bool afterKey_ = false;
};

// Thrown by the reading helpers below when a member is missing or has the
// wrong JSON type; a record decoder lets it escape to make the whole record
// unreadable.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one JSON text (object or array at the top). nullopt on any syntax error.
std::optional<QJsonValue> parseJson(const QByteArray& utf8);

// Strict member readers. "Required" throws on a missing member, null or a wrong
// type; "optional" gives nullopt for a missing member or null and throws on a
// wrong type.
QString requireString(const QJsonObject& object, QLatin1StringView key);
std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key);
bool requireBool(const QJsonObject& object, QLatin1StringView key);
std::optional<bool> optionalBool(const QJsonObject& object, QLatin1StringView key);
double requireNumber(const QJsonObject& object, QLatin1StringView key);
std::optional<double> optionalNumber(const QJsonObject& object, QLatin1StringView key);
QJsonArray requireArray(const QJsonObject& object, QLatin1StringView key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, QLatin1StringView key);
QJsonObject requireObject(const QJsonObject& object, QLatin1StringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1StringView key);
// The value itself must be an object (an array element, say).
QJsonObject requireObject(const QJsonValue& value);
QString requireString(const QJsonValue& value);

}  // namespace orvel
