#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

// One JSON value of an inline spec, compared the way the spec views need:
// numbers equal by value (1 == 1.0), two nulls never equal, an array never
// equals an object.
struct AnyCodable {
    QJsonValue value;

    // An integral number unchanged, a fractional one truncated toward zero
    // (clamped to the qint64 range); absent for anything but a number.
    std::optional<qint64> intValue() const;
    std::optional<double> doubleValue() const;

    static bool valuesEqual(const QJsonValue& a, const QJsonValue& b);
    friend bool operator==(const AnyCodable& a, const AnyCodable& b) { return valuesEqual(a.value, b.value); }
};

size_t qHash(const AnyCodable& value, size_t seed = 0);

// A small user interface carried inside assistant text as JSON patch lines,
// one patch a line, normally in a fenced block whose info string is "spec".
// Parsing is a pure function of the text; any thread.
namespace InlineSpec {

struct Element {
    QString type;
    QMap<QString, AnyCodable> props;
    QStringList children;
    friend bool operator==(const Element&, const Element&) = default;
};

struct Spec {
    QString root;  // empty when unset
    QMap<QString, Element> elements;
    friend bool operator==(const Spec&, const Spec&) = default;
};

struct Segment {
    enum class Kind { Text, Spec };
    Kind kind = Kind::Text;
    QString text;  // prose of a Text segment, never empty

    static Segment prose(const QString& text) { return {Kind::Text, text}; }
    static Segment specBlock() { return {Kind::Spec, {}}; }
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct ParseResult {
    QList<Segment> segments;  // reading order; at most one Spec segment
    std::optional<Spec> spec;  // present exactly when hasSpec
    bool hasSpec = false;
    QString prose;  // the Text segments joined by "\n\n", trimmed
};

// Splits a reply into prose and the spec its patch lines build. While the reply
// still streams (`final` false) an unterminated last line is left out.
ParseResult parse(const QString& text, bool final);

// Applies one patch to the spec; a patch that does not fit changes nothing.
void apply(const QJsonObject& patch, Spec& spec);

// The patch object one trimmed line holds: a JSON object on one line with string
// "op" and "path" members.
std::optional<QJsonObject> patchObject(const QString& line);

}  // namespace InlineSpec
}  // namespace orvel
