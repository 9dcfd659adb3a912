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

// Copies UTF-8 bytes, escaping what JSON must escape (and "/"), in runs so the
// common case is one bulk append per string.
void writeEscapedUtf8(QByteArray& out, const QByteArray& utf8) {
    const char* p = utf8.constData();
    const char* end = p + utf8.size();
    const char* run = p;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '/': out.append("\\/", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        default: appendHexEscape(out, c); break;
        }
    }
    out.append(run, end - run);
}

// Slow path, only for text holding surrogates: pairs become UTF-8, lone
// surrogates \uXXXX escapes (toUtf8 would turn them into replacement marks).
void writeStringWithSurrogates(QByteArray& out, QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            appendHexEscape(out, u);
        } else {
            const char16_t single[1] = {u};
            writeEscapedUtf8(out, QStringView(single, 1).toUtf8());
        }
    }
}

void writeString(QByteArray& out, QStringView text) {
    out.append('"');
    bool lone = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
                continue;
            }
            lone = true;
            break;
        }
    }
    if (lone)
        writeStringWithSurrogates(out, text);
    else
        writeEscapedUtf8(out, text.toUtf8());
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
    out.append('{');
    // QJsonObject keeps its keys in ascending code-unit order; iterate directly
    // and sort only if that ever stops holding.
    bool sorted = true;
    QString previous;
    bool first = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first && !(previous < it.key())) {
            sorted = false;
            break;
        }
        previous = it.key();
        first = false;
    }
    first = true;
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
    out.reserve(256);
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
