/*
 * Writes JSON as compact UTF-8 and reads members back with strict type checks. Whole values go
 * through encodeJson, which recurses over the tree; JsonWriter builds the same kind of text piece
 * by piece, tracking where commas belong, and hands whole values to the same recursive code. Both
 * therefore escape strings and lay out numbers alike. Reading starts at parseJson, and the require
 * and optional functions then pick out members, throwing JsonDecodeError on a mismatch.
 */
#include "OrvelBramil/Foundation/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace orvel {

namespace {

// What follows the backslash for each ASCII character JSON (and our "/"
// rule) escapes, 'u' for the \u00XX form; 0 for one written as itself.
constexpr std::array<char, 128> kEscapes = [] {
    std::array<char, 128> table{};
    // All control characters start with the long form; the short forms below overwrite some of
    // these entries, so they must come after this loop.
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}();

char* writeHexEscape(char* out, char16_t unit) {
    static constexpr char digits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'u';
    out[2] = digits[(unit >> 12) & 0xF];
    out[3] = digits[(unit >> 8) & 0xF];
    out[4] = digits[(unit >> 4) & 0xF];
    out[5] = digits[unit & 0xF];
    return out + 6;
}

// The most bytes one UTF-16 code unit becomes: a control character or a lone
// surrogate as \uXXXX.
constexpr qsizetype kMostBytesPerUnit = 6;

// Writes [p, end) as the inside of a JSON string: UTF-8, surrogate pairs as
// one character, lone surrogates as \uXXXX escapes (UTF-8 cannot hold them),
// and the escapes above. `out` has room for kMostBytesPerUnit bytes per unit.
// A pair cut by `end` would come out as two lone halves, so callers never cut
// one. Returns the end of what it wrote.
char* writeEscapedUnits(char* out, const char16_t* p, const char16_t* end) {
    while (p < end) {
        const char16_t u = *p;
        if (u < 0x80) {
            const char escape = kEscapes[u];
            if (escape == 0) {
                *out++ = char(u);
            } else if (escape == 'u') {
                out = writeHexEscape(out, u);
            } else {
                out[0] = '\\';
                out[1] = escape;
                out += 2;
            }
            ++p;
        } else if (u < 0x800) {
            // Two bytes, of 5 and 6 bits: U+00E9 becomes C3 A9.
            out[0] = char(0xC0 | (u >> 6));
            out[1] = char(0x80 | (u & 0x3F));
            out += 2;
            ++p;
        } else if (!QChar::isSurrogate(u)) {
            // Three bytes, of 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out[0] = char(0xE0 | (u >> 12));
            out[1] = char(0x80 | ((u >> 6) & 0x3F));
            out[2] = char(0x80 | (u & 0x3F));
            out += 3;
            ++p;
        } else if (QChar::isHighSurrogate(u) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            // The pair D83D DE00 joins to U+1F600 and becomes F0 9F 98 80; both units are
            // consumed.
            const char32_t cp = QChar::surrogateToUcs4(u, p[1]);
            out[0] = char(0xF0 | (cp >> 18));
            out[1] = char(0x80 | ((cp >> 12) & 0x3F));
            out[2] = char(0x80 | ((cp >> 6) & 0x3F));
            out[3] = char(0x80 | (cp & 0x3F));
            out += 4;
            p += 2;
        } else {
            out = writeHexEscape(out, u);
            ++p;
        }
    }
    return out;
}

// Encodes straight from UTF-16 into `out`, a block at a time: each block is
// given room for its worst case, and what it did not use is cut off again
// before the next, so a string of megabytes costs one pass over it and never
// holds six times its size.
void writeString(QByteArray& out, QStringView text) {
    constexpr qsizetype kBlockUnits = 16 * 1024;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    out.append('"');
    while (p < end) {
        qsizetype units = std::min<qsizetype>(kBlockUnits, end - p);
        // A pair is written whole, in one block.
        if (units < end - p && QChar::isHighSurrogate(p[units - 1]) && QChar::isLowSurrogate(p[units]))
            ++units;
        // Kept as an offset, since the resize may move the buffer; the write pointer is taken only
        // afterwards.
        const qsizetype at = out.size();
        out.resize(at + units * kMostBytesPerUnit);
        char* const start = out.data() + at;
        out.resize(writeEscapedUnits(start, p, p + units) - out.constData());
        p += units;
    }
    out.append('"');
}

// Python's float repr layout of the shortest round-trip digits: positional for
// decimal exponents from -4 to 15, scientific ("1e+16", "1.5e-05") otherwise.
void writeNumber(QByteArray& out, double v) {
    // JSON has no notation for NaN or infinity, so they become null and read back as null, not as
    // a number.
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    // Whole numbers up to 2^53 are written without a fraction, so 3.0 gives "3" and -0.0 gives
    // "0". The bound also keeps the cast to long long in range.
    if (v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        out.append(buf, r.ptr - buf);
        return;
    }
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double.
    // Scientific form puts one digit before the point, so its exponent tells where the point goes
    // in the digit string built below.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    // The sign is taken off so that positions count from the first digit, and is put back just
    // before the text is appended.
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    std::string text;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 0.00015 has digits "15" and exponent -4, so three zeros go between the point and the
            // digits.
            text = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else if (size_t(exponent) + 1 >= digits.size()) {
            // The digits end at or before the point, so the value is whole. Smaller whole values
            // returned earlier, which leaves those above 2^53 and below 1e16: 9.1e15 has digits
            // "91", gets 14 zeros and ends in ".0".
            text = digits + std::string(size_t(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            // The point falls inside the digits: 12.5 has digits "125" and exponent 1, so two
            // digits go before it.
            text = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
        }
    } else {
        text = digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        char ebuf[16];
        // The exponent has a sign and at least two digits, as in "e-05"; a three-digit one is
        // written in full.
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += ebuf;
    }
    if (negative)
        out.append('-');
    out.append(text.data(), qsizetype(text.size()));
}

// Declared ahead because objects and values write each other; each level of nesting uses more
// stack.
void writeValue(QByteArray& out, const QJsonValue& value);

void writeObject(QByteArray& out, const QJsonObject& object) {
    out.append('{');
    // QJsonObject keeps its keys in ascending code-unit order; iterate directly
    // and sort only if that ever stops holding.
    bool sorted = true;
    QString previous;
    bool first = true;
    // The order is checked in full before any member is written, because output already appended
    // would be in the wrong order.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first && !(previous < it.key())) {
            sorted = false;
            break;
        }
        previous = it.key();
        first = false;
    }
    first = true;
    // Both branches write through this, so comma handling is the same whichever order is used. It
    // relies on `first` having been set back to true after the check above.
    auto writeMember = [&](const QString& key, const QJsonValue& value) {
        if (!first)
            out.append(',');
        first = false;
        writeString(out, key);
        out.append(':');
        writeValue(out, value);
    };
    if (sorted) {
        for (auto it = object.begin(); it != object.end(); ++it)
            writeMember(it.key(), it.value());
    } else {
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys)
            writeMember(key, object.value(key));
    }
    out.append('}');
}

// Appends one value of any kind without whitespace. Undefined has no JSON form and is written as
// null, so a container keeps its element count.
void writeValue(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    case QJsonValue::Bool: out.append(value.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: writeNumber(out, value.toDouble()); break;
    case QJsonValue::String: writeString(out, value.toString()); break;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, element);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: writeObject(out, value.toObject()); break;
    }
}

[[noreturn]] void fail(QLatin1StringView key, const char* what) {
    // The key's size is passed explicitly because a view need not end in a null character.
    throw JsonDecodeError(std::string(what) + ": " + std::string(key.data(), size_t(key.size())));
}

}  // namespace

QByteArray encodeJson(const QJsonValue& value) {
    QByteArray out;
    out.reserve(256);
    writeValue(out, value);
    return out;
}

// Runs before each key and value to settle the comma. A value straight after its key gets none, as
// the key already dealt with it. Otherwise the innermost open container is marked as filled, and a
// comma is written if it was filled before: in [1,2] the 1 finds false and the 2 finds true. At
// the top level there is no container, so no comma.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!filled_.isEmpty() && std::exchange(filled_.last(), true))
        out_.append(',');
}

// The comma belongs to the enclosing container, so it is settled before the new, still empty level
// is pushed.
void JsonWriter::open(char bracket) {
    beforeValue();
    out_.append(bracket);
    filled_.append(false);
}

// Needs an open level, so every close must pair with an earlier open. The enclosing level was
// marked as filled when this one opened, so the next sibling gets its comma.
void JsonWriter::close(char bracket) {
    filled_.removeLast();
    out_.append(bracket);
}

// Keys are written in the order of the calls, without sorting or a check for duplicates. The flag
// set at the end makes the next value skip its comma.
void JsonWriter::key(QLatin1StringView key) {
    beforeValue();
    writeString(out_, QString(key));
    out_.append(':');
    afterKey_ = true;
}

void JsonWriter::string(QStringView text) {
    beforeValue();
    writeString(out_, text);
}

// Counts as one item of the open container however deep it is; commas inside it are handled by the
// recursive functions, not by `filled_`.
void JsonWriter::value(const QJsonValue& value) {
    beforeValue();
    writeValue(out_, value);
}

// Hands over the text and resets the state, so the writer can start a new document. It does not
// check that every container was closed.
QByteArray JsonWriter::take() {
    filled_.clear();
    afterKey_ = false;
    return std::exchange(out_, QByteArray());
}

std::optional<QJsonValue> parseJson(const QByteArray& utf8) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // A result that is not an array is returned as an object.
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

// Defines two readers per type. A missing member and an explicit null count as the same: the
// require form throws, the optional form gives nullopt. A present value of another type throws in
// both, so an optional member with a wrong type is not taken for an absent one, and nothing is
// converted, such as "5" to 5.
#define OB_JSON_READERS(Name, Type, check, convert)                                         \
    Type require##Name(const QJsonObject& object, QLatin1StringView key) {                  \
        const QJsonValue v = object.value(key);                                             \
        if (v.isUndefined() || v.isNull())                                                  \
            fail(key, "missing member");                                                    \
        if (!v.check())                                                                     \
            fail(key, "wrong type");                                                        \
        return v.convert();                                                                 \
    }                                                                                       \
    std::optional<Type> optional##Name(const QJsonObject& object, QLatin1StringView key) {  \
        const QJsonValue v = object.value(key);                                             \
        if (v.isUndefined() || v.isNull())                                                  \
            return std::nullopt;                                                            \
        if (!v.check())                                                                     \
            fail(key, "wrong type");                                                        \
        return v.convert();                                                                 \
    }

// This line makes requireString and optionalString, and the following ones do the same for their
// types. Number checks with isDouble, which holds for whole numbers too.
OB_JSON_READERS(String, QString, isString, toString)
OB_JSON_READERS(Bool, bool, isBool, toBool)
OB_JSON_READERS(Number, double, isDouble, toDouble)
OB_JSON_READERS(Array, QJsonArray, isArray, toArray)
OB_JSON_READERS(Object, QJsonObject, isObject, toObject)
#undef OB_JSON_READERS

QJsonObject requireObject(const QJsonValue& value) {
    // For a value that is not looked up by key, such as an array element or the result of
    // parseJson, so the message names no member. Null is refused like any other type.
    if (!value.isObject())
        throw JsonDecodeError("expected an object");
    return value.toObject();
}

QString requireString(const QJsonValue& value) {
    if (!value.isString())
        throw JsonDecodeError("expected a string");
    return value.toString();
}

}  // namespace orvel
