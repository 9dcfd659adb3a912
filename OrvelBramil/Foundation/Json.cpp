#include "OrvelBramil/Foundation/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace orvel {

namespace {

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

void appendHexEscape(QByteArray& out, char16_t unit) {
    static const char digits[] = "0123456789abcdef";
    out.append("\\u");
    out.append(digits[(unit >> 12) & 0xF]);
    out.append(digits[(unit >> 8) & 0xF]);
    out.append(digits[(unit >> 4) & 0xF]);
    out.append(digits[unit & 0xF]);
}

void writeString(QByteArray& out, QStringView text) {
    out.append('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        switch (u) {
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        case '/': out.append("\\/"); continue;
        case '\n': out.append("\\n"); continue;
        case '\r': out.append("\\r"); continue;
        case '\t': out.append("\\t"); continue;
        case '\b': out.append("\\b"); continue;
        case '\f': out.append("\\f"); continue;
        default: break;
        }
        if (u < 0x20) {
            appendHexEscape(out, u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            appendHexEscape(out, u);
        } else {
            appendUtf8(out, u);
        }
    }
    out.append('"');
}

// Python's float repr layout of the shortest round-trip digits: positional for
// decimal exponents from -4 to 15, scientific ("1e+16", "1.5e-05") otherwise.
void writeNumber(QByteArray& out, double v) {
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    if (v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        out.append(buf, r.ptr - buf);
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    std::string text;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            text = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else if (size_t(exponent) + 1 >= digits.size()) {
            text = digits + std::string(size_t(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
        }
    } else {
        text = digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += ebuf;
    }
    if (negative)
        out.append('-');
    out.append(text.data(), qsizetype(text.size()));
}

void writeValue(QByteArray& out, const QJsonValue& value);

void writeObject(QByteArray& out, const QJsonObject& object) {
    std::vector<QString> keys;
    keys.reserve(size_t(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    // QString's operator< compares UTF-16 code units, which is the order we promise.
    std::sort(keys.begin(), keys.end());
    out.append('{');
    bool first = true;
    for (const QString& key : keys) {
        if (!first)
            out.append(',');
        first = false;
        writeString(out, key);
        out.append(':');
        writeValue(out, object.value(key));
    }
    out.append('}');
}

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
    throw JsonDecodeError(std::string(what) + ": " + std::string(key.data(), size_t(key.size())));
}

}  // namespace

QByteArray encodeJson(const QJsonValue& value) {
    QByteArray out;
    writeValue(out, value);
    return out;
}

std::optional<QJsonValue> parseJson(const QByteArray& utf8) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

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

OB_JSON_READERS(String, QString, isString, toString)
OB_JSON_READERS(Bool, bool, isBool, toBool)
OB_JSON_READERS(Number, double, isDouble, toDouble)
OB_JSON_READERS(Array, QJsonArray, isArray, toArray)
OB_JSON_READERS(Object, QJsonObject, isObject, toObject)
#undef OB_JSON_READERS

QJsonObject requireObject(const QJsonValue& value) {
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
