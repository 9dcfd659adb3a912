#pragma once

// The binary property list format ("bplist00") as far as the LaTeX cache files
// need it: one dictionary with text keys whose values are data, numbers or text.
//
// Reading takes bytes from outside (a cache folder anyone can write to): every
// offset, reference, count and length is checked against the bytes before it is
// used, nested containers are not entered, and anything the reader does not keep
// becomes a value of type `other`. It never reads past the input, whatever it
// holds. Plain values and functions: any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace scrivlet {

struct PlistValue {
    enum class Type { data, real, integer, text, other };

    Type type = Type::other;
    QByteArray data;    // type data
    double number = 0;  // types real and integer (an integer past 2^53 is rounded)
    QString text;       // type text

    static PlistValue fromData(QByteArray bytes) { return {Type::data, std::move(bytes), 0, {}}; }
    static PlistValue fromReal(double value) { return {Type::real, {}, value, {}}; }
    static PlistValue fromText(QString value) { return {Type::text, {}, 0, std::move(value)}; }

    bool isNumber() const { return type == Type::real || type == Type::integer; }
};

// A binary property list whose root is a dictionary of `entries`, in that order.
// Values of type integer or other are written as reals and as empty data.
QByteArray writeBinaryPlistDictionary(const QList<std::pair<QString, PlistValue>>& entries);

// The root dictionary of a binary property list; nothing when the bytes are not
// one or its root is not a dictionary with text keys. A key that appears twice
// keeps its last value.
std::optional<QHash<QString, PlistValue>> readBinaryPlistDictionary(QByteArrayView bytes);

}  // namespace scrivlet
