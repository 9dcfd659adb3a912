#include "OrvelBramil/Conversation/ChatMessage.h"

#include "OrvelBramil/Foundation/Clock.h"
#include "OrvelBramil/Foundation/IsoDate.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QJsonArray>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <vector>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

constexpr QLatin1StringView kToolStates[] = {
    "input-streaming"_L1, "input-available"_L1, "approval-requested"_L1,
    "output-available"_L1, "output-error"_L1, "output-denied"_L1,
};

QString textStateString(ChatTextState state) {
    return state == ChatTextState::Streaming ? u"streaming"_s : u"done"_s;
}

std::optional<ChatTextState> readTextState(const QJsonObject& object) {
    const std::optional<QString> raw = optionalString(object, "state"_L1);
    if (!raw)
        return std::nullopt;
    if (*raw == "streaming"_L1)
        return ChatTextState::Streaming;
    if (*raw == "done"_L1)
        return ChatTextState::Done;
    throw JsonDecodeError("unknown text state");
}

ChatToolState readToolState(const QJsonObject& object) {
    const QString raw = requireString(object, "state"_L1);
    for (size_t i = 0; i < std::size(kToolStates); ++i) {
        if (raw == kToolStates[i])
            return ChatToolState(i);
    }
    throw JsonDecodeError("unknown tool state");
}

ChatRole readRole(const QJsonObject& object) {
    const QString raw = requireString(object, "role"_L1);
    if (raw == "user"_L1)
        return ChatRole::User;
    if (raw == "assistant"_L1)
        return ChatRole::Assistant;
    if (raw == "system"_L1)
        return ChatRole::System;
    throw JsonDecodeError("unknown role");
}

void putOptional(QJsonObject& object, QLatin1StringView key, const std::optional<QString>& value) {
    if (value)
        object.insert(key, *value);
}

// Members in ascending key order, as the shared writer sorts them.
void writeOptional(JsonWriter& out, QLatin1StringView key, const std::optional<QString>& value) {
    if (value) {
        out.key(key);
        out.string(*value);
    }
}

template <typename Part>
void writeTextLike(JsonWriter& out, const Part& part) {
    if (part.state) {
        out.key("state"_L1);
        out.string(textStateString(*part.state));
    }
    out.key("text"_L1);
    out.string(part.text);
    out.key("type"_L1);
    out.string(part.type);
}

template <typename Part>
Part textLikeFromJson(const QJsonObject& object, const QString& type) {
    Part part;
    part.type = type;
    part.text = requireString(object, "text"_L1);
    part.state = readTextState(object);
    return part;
}

void writePart(JsonWriter& out, const ChatPart& part) {
    out.beginObject();
    if (const auto* text = std::get_if<ChatTextPart>(&part)) {
        writeTextLike(out, *text);
    } else if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part)) {
        writeTextLike(out, *reasoning);
    } else if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
        writeOptional(out, "errorText"_L1, tool->errorText);
        writeOptional(out, "inputJSON"_L1, tool->inputJSON);
        writeOptional(out, "outputJSON"_L1, tool->outputJSON);
        if (tool->question) {
            out.key("question"_L1);
            out.value(askPayloadToJson(*tool->question));
        }
        out.key("state"_L1);
        out.string(toolStateString(tool->state));
        out.key("toolCallId"_L1);
        out.string(tool->toolCallId);
        out.key("toolName"_L1);
        out.string(tool->toolName);
        out.key("type"_L1);
        out.string(tool->type);
    } else {
        out.key("type"_L1);
        out.string(u"step-start"_s);
    }
    out.endObject();
}

void writeParts(JsonWriter& out, const ChatParts& parts) {
    out.key("parts"_L1);
    out.beginArray();
    for (const ChatPart& part : parts)
        writePart(out, part);
    out.endArray();
}

ChatPart partFromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value);
    const QString type = requireString(object, "type"_L1);
    if (type == "text"_L1)
        return textLikeFromJson<ChatTextPart>(object, type);
    if (type == "reasoning"_L1)
        return textLikeFromJson<ChatReasoningPart>(object, type);
    if (type == "step-start"_L1)
        return ChatStepStartPart{};
    if (type == "tool"_L1 || type.startsWith("tool-"_L1)) {
        ChatToolPart tool;
        tool.type = type;
        tool.toolCallId = requireString(object, "toolCallId"_L1);
        tool.toolName = requireString(object, "toolName"_L1);
        tool.state = readToolState(object);
        tool.inputJSON = optionalString(object, "inputJSON"_L1);
        tool.outputJSON = optionalString(object, "outputJSON"_L1);
        tool.errorText = optionalString(object, "errorText"_L1);
        if (const auto question = optionalObject(object, "question"_L1))
            tool.question = askPayloadFromJson(*question);
        return tool;
    }
    throw JsonDecodeError("unknown part type");
}

}  // namespace

QString roleString(ChatRole role) {
    switch (role) {
    case ChatRole::User: return u"user"_s;
    case ChatRole::Assistant: return u"assistant"_s;
    case ChatRole::System: break;
    }
    return u"system"_s;
}

QString toolStateString(ChatToolState state) { return QString(kToolStates[size_t(state)]); }

ChatMessage ChatMessage::make(ChatRole role, ChatParts parts) {
    return ChatMessage{makeUuid(), role, std::move(parts), currentDateTime()};
}

ChatMessage ChatMessage::userText(const QString& text) {
    return make(ChatRole::User, {ChatTextPart{u"text"_s, text, ChatTextState::Done}});
}

QString ChatMessage::text() const { return joinedText(parts); }

QString joinedText(const ChatParts& parts) {
    QString joined;
    for (const ChatPart& part : parts) {
        if (const auto* text = std::get_if<ChatTextPart>(&part))
            joined += text->text;
    }
    return joined;
}

ChatParts settledParts(ChatParts parts) {
    for (ChatPart& part : parts) {
        if (auto* text = std::get_if<ChatTextPart>(&part))
            text->state = ChatTextState::Done;
        else if (auto* reasoning = std::get_if<ChatReasoningPart>(&part))
            reasoning->state = ChatTextState::Done;
    }
    return parts;
}

bool hasContent(const ChatParts& parts) {
    for (const ChatPart& part : parts) {
        if (const auto* text = std::get_if<ChatTextPart>(&part)) {
            if (!QStringView(text->text).trimmed().isEmpty())
                return true;
        } else if (!std::holds_alternative<ChatStepStartPart>(part)) {
            return true;
        }
    }
    return false;
}

const ChatToolPart* toolPart(const ChatPart& part) { return std::get_if<ChatToolPart>(&part); }

QJsonObject askPayloadToJson(const ChatAskPayload& payload) {
    QJsonArray questions;
    for (const ChatAskItem& item : payload.questions) {
        QJsonArray options;
        for (const ChatAskOption& option : item.options) {
            QJsonObject o{{"label"_L1, option.label}};
            putOptional(o, "description"_L1, option.description);
            options.append(o);
        }
        questions.append(QJsonObject{{"question"_L1, item.question}, {"options"_L1, options}});
    }
    QJsonObject object{{"questions"_L1, questions}};
    if (payload.answers)
        object.insert("answers"_L1, QJsonArray::fromStringList(*payload.answers));
    return object;
}

ChatAskPayload askPayloadFromJson(const QJsonObject& object) {
    ChatAskPayload payload;
    for (const QJsonValue& itemValue : requireArray(object, "questions"_L1)) {
        const QJsonObject itemObject = requireObject(itemValue);
        ChatAskItem item;
        item.question = requireString(itemObject, "question"_L1);
        for (const QJsonValue& optionValue : requireArray(itemObject, "options"_L1)) {
            const QJsonObject optionObject = requireObject(optionValue);
            item.options.append(ChatAskOption{requireString(optionObject, "label"_L1),
                                              optionalString(optionObject, "description"_L1)});
        }
        payload.questions.append(std::move(item));
    }
    if (const auto answers = optionalArray(object, "answers"_L1)) {
        QStringList list;
        for (const QJsonValue& answer : *answers)
            list.append(requireString(answer));
        payload.answers = std::move(list);
    }
    return payload;
}

QJsonObject messageToJson(const ChatMessage& message) {
    return parseJson(encodeMessageLine(message))->toObject();
}

ChatMessage messageFromJson(const QJsonObject& object) {
    ChatMessage message;
    const auto id = parseUuid(requireString(object, "id"_L1));
    if (!id)
        throw JsonDecodeError("id is not a UUID");
    message.id = *id;
    message.role = readRole(object);
    const auto createdAt = parseIsoDate(requireString(object, "createdAt"_L1));
    if (!createdAt)
        throw JsonDecodeError("createdAt is not a stored date");
    message.createdAt = *createdAt;
    // Only the shown duration needs it: an end that does not read is left out
    // rather than costing the message.
    if (const QJsonValue finished = object.value("finishedAt"_L1); finished.isString())
        message.finishedAt = parseIsoDate(finished.toString());
    // Likewise only shown: any other value reads as a reply that was not stopped.
    message.stopped = object.value("stopped"_L1).toBool(false);
    if (const auto parts = optionalArray(object, "parts"_L1)) {
        for (const QJsonValue& part : *parts)
            message.parts.append(partFromJson(part));
    } else if (const auto legacyText = optionalString(object, "text"_L1)) {
        // Files of an earlier release kept a message as one plain string.
        message.parts.append(ChatTextPart{u"text"_s, *legacyText, ChatTextState::Done});
    }
    return message;
}

// Written from the message itself, never through a QJsonObject: a reply's
// text or a tool's input may be megabytes, and copying them into one and out
// again cost more than writing them.
QByteArray encodeMessageLine(const ChatMessage& message) {
    JsonWriter out;
    out.beginObject();
    out.key("createdAt"_L1);
    out.string(formatIsoDate(message.createdAt));
    if (message.finishedAt) {
        out.key("finishedAt"_L1);
        out.string(formatIsoDate(*message.finishedAt));
    }
    out.key("id"_L1);
    out.string(uuidText(message.id));
    writeParts(out, message.parts);
    out.key("role"_L1);
    out.string(roleString(message.role));
    if (message.stopped) {
        out.key("stopped"_L1);
        out.value(QJsonValue(true));
    }
    out.endObject();
    return out.take();
}

namespace {

// A message line's strings longer than this, in the members that hold free
// text, are decoded straight into their own QString (see decodeMessageLine).
constexpr qsizetype kLongStringBytes = 1024 * 1024;

bool isLongTextMember(QByteArrayView key) {
    return key == "text" || key == "inputJSON" || key == "outputJSON" || key == "errorText";
}

// The string whose JSON text (without its quotes) is `raw`, decoded as the
// JSON parser decodes it; nullopt for anything the parser might read
// otherwise (control characters, an escape other than the plain ones, a lone
// surrogate, bytes that are not UTF-8, a leading byte-order mark), which is
// then left to it. All of `raw` is checked before any of it is decoded, so
// once decoding begins it ends with the string, and `spent` is told as it
// goes, a few megabytes at a time, what of `raw` is not read again.
std::optional<QString> decodeLongString(QByteArrayView raw, const SpentBytes& spent) {
    // The parser drops a byte-order mark that starts a string without
    // escapes and keeps it in one with them: such a string is left to it.
    if (raw.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const auto hex = [&](qsizetype at) -> std::optional<char16_t> {
        if (at + 4 > raw.size())
            return std::nullopt;
        bool ok = false;
        const uint value = QByteArrayView(raw.data() + at, 4).toUInt(&ok, 16);
        const bool digits = std::all_of(raw.data() + at, raw.data() + at + 4, [](char c) { return std::isxdigit(uchar(c)); });
        return ok && digits ? std::optional<char16_t>(char16_t(value)) : std::nullopt;
    };
    // The check, and the length in UTF-16, so the string is allocated once at
    // its size.
    qsizetype units = 0;
    qsizetype run = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto byte = uchar(raw[i]);
        if (byte < 0x20)
            return std::nullopt;
        if (byte != '\\') {
            if ((byte & 0xC0) != 0x80)
                units += byte >= 0xF0 ? 2 : 1;
            continue;
        }
        if (!QByteArrayView(raw.data() + run, i - run).isValidUtf8() || i + 1 >= raw.size())
            return std::nullopt;
        switch (raw[i + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            ++units;
            ++i;
            break;
        case 'u': {
            const auto value = hex(i + 2);
            if (!value || *value == 0)
                return std::nullopt;
            // A surrogate must come in a pair of escapes.
            if (QChar::isHighSurrogate(*value)) {
                const auto low = raw.size() > i + 7 && raw[i + 6] == '\\' && raw[i + 7] == 'u' ? hex(i + 8) : std::nullopt;
                if (!low || !QChar::isLowSurrogate(*low))
                    return std::nullopt;
                units += 2;
                i += 11;
            } else if (QChar::isSurrogate(*value)) {
                return std::nullopt;
            } else {
                ++units;
                i += 5;
            }
            break;
        }
        default: return std::nullopt;
        }
        run = i + 1;
    }
    if (!QByteArrayView(raw.data() + run, raw.size() - run).isValidUtf8())
        return std::nullopt;

    QString text(units, Qt::Uninitialized);
    QChar* out = text.data();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    constexpr qsizetype kSpentAtOnce = 8 << 20;
    qsizetype told = 0;
    run = 0;
    for (qsizetype i = 0; i <= raw.size(); ++i) {
        // A run without escapes goes in a few megabytes at a time, the
        // decoder keeping a character cut between two of them.
        const bool escape = i < raw.size() && raw[i] == '\\';
        if (i < raw.size() && !escape && i - run < kSpentAtOnce)
            continue;
        out = decoder.appendToBuffer(out, QByteArrayView(raw.data() + run, i - run));
        run = i;
        if (spent && i - told >= kSpentAtOnce) {
            spent(raw.data() + told, raw.data() + i);
            told = i;
        }
        if (i == raw.size())
            break;
        if (!escape)
            continue;
        switch (raw[i + 1]) {
        case '"': *out++ = u'"'; break;
        case '\\': *out++ = u'\\'; break;
        case '/': *out++ = u'/'; break;
        case 'b': *out++ = u'\b'; break;
        case 'f': *out++ = u'\f'; break;
        case 'n': *out++ = u'\n'; break;
        case 'r': *out++ = u'\r'; break;
        case 't': *out++ = u'\t'; break;
        default:  // 'u', checked above, one escape or a pair of them
            *out++ = QChar(*hex(i + 2));
            i += 4;
            if (out[-1].isHighSurrogate()) {
                *out++ = QChar(*hex(i + 4));
                i += 6;
            }
        }
        ++i;
        run = i + 1;
    }
    return text;
}

// Where a long string stood in a line: its text, and the short stand-in the
// parser read in its place.
struct LongString {
    QString marker;
    QString text;
};

// `line` with every long free-text string of it replaced by a stand-in no
// message holds; the strings decoded, into `strings`.
QByteArray withLongStringsTakenOut(QByteArrayView line, std::vector<LongString>& strings, const SpentBytes& spent) {
    QByteArray shortened;
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qsizetype copied = 0;
    QByteArrayView key;  // the last string read, while it may be a key
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != '"')
            continue;
        const qsizetype open = i;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\')
                ++i;
        }
        if (i >= line.size())
            break;
        const QByteArrayView raw(line.data() + open + 1, i - open - 1);
        // A value: the last non-space before it is a colon after a key.
        qsizetype before = open - 1;
        while (before >= 0 && (line[before] == ' ' || line[before] == '\t' || line[before] == '\r'))
            --before;
        const bool isValue = before >= 0 && line[before] == ':';
        if (isValue && raw.size() >= kLongStringBytes && isLongTextMember(key)) {
            if (std::optional<QString> text = decodeLongString(raw, spent)) {
                // Starts with U+0001, written as its escape: no text a person
                // or a model wrote holds it with this nonce.
                const QString stem = u"long string "_s + nonce + u' ' + QString::number(strings.size());
                LongString taken{QChar(0x0001) + stem, std::move(*text)};
                shortened += QByteArrayView(line.data() + copied, open - copied);
                shortened += "\"\\u0001" + stem.toLatin1() + '"';
                copied = i + 1;
                strings.push_back(std::move(taken));
            }
        }
        key = isValue ? QByteArrayView() : raw;
    }
    if (strings.empty())
        return {};
    shortened += QByteArrayView(line.data() + copied, line.size() - copied);
    return shortened;
}

void putBack(QString& field, std::vector<LongString>& strings) {
    for (LongString& taken : strings) {
        if (!taken.text.isNull() && field == taken.marker) {
            field = std::move(taken.text);
            taken.text = QString();
            return;
        }
    }
}

void putBack(std::optional<QString>& field, std::vector<LongString>& strings) {
    if (field)
        putBack(*field, strings);
}

// The object of one stored line, its long free-text strings taken out into
// `strings` to be put back. A reply of a hundred megabytes is one string of
// its line: read by the JSON parser, it was built up a piece at a time and
// then copied into the parsed document, three times its size at the peak.
// Such strings are decoded on their own, into a string allocated once, and
// the parser reads the rest of the line. The parser refuses bytes that are
// not UTF-8, so a line cut short inside a multi-byte character costs only
// that line.
std::optional<QJsonObject> parsedLine(const QByteArray& utf8, std::vector<LongString>& strings,
                                      const SpentBytes& spent) {
    const QByteArray shortened =
        utf8.size() >= kLongStringBytes ? withLongStringsTakenOut(utf8, strings, spent) : QByteArray();
    const std::optional<QJsonValue> value = parseJson(strings.empty() ? utf8 : shortened);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

void putBack(ChatParts& parts, std::vector<LongString>& strings) {
    if (strings.empty())
        return;
    for (ChatPart& part : parts) {
        if (auto* text = std::get_if<ChatTextPart>(&part)) {
            putBack(text->text, strings);
        } else if (auto* reasoning = std::get_if<ChatReasoningPart>(&part)) {
            putBack(reasoning->text, strings);
        } else if (auto* tool = std::get_if<ChatToolPart>(&part)) {
            putBack(tool->inputJSON, strings);
            putBack(tool->outputJSON, strings);
            putBack(tool->errorText, strings);
        }
    }
}

std::optional<ChatMessage> messageFromLine(const QJsonObject& object, std::vector<LongString>& strings) {
    try {
        ChatMessage message = messageFromJson(object);
        putBack(message.parts, strings);
        return message;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

std::optional<ChatMessageGrowth> growthFromLine(const QJsonObject& object, std::vector<LongString>& strings) {
    try {
        const auto id = parseUuid(requireString(object, "extends"_L1));
        if (!id)
            throw JsonDecodeError("extends is not a UUID");
        ChatMessageGrowth growth{*id, optionalString(object, "text"_L1).value_or(QString()), {}};
        if (const auto parts = optionalArray(object, "parts"_L1)) {
            for (const QJsonValue& part : *parts)
                growth.parts.append(partFromJson(part));
        }
        putBack(growth.text, strings);
        putBack(growth.parts, strings);
        return growth;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<ChatMessage> decodeMessageLine(const QByteArray& utf8, const SpentBytes& spent) {
    std::vector<LongString> strings;
    const std::optional<QJsonObject> object = parsedLine(utf8, strings, spent);
    return object ? messageFromLine(*object, strings) : std::nullopt;
}

bool isCutOff(const ChatMessage& message) {
    if (message.role != ChatRole::Assistant || message.finishedAt || message.stopped)
        return false;
    return std::any_of(message.parts.cbegin(), message.parts.cend(), [](const ChatPart& part) {
        if (const auto* text = std::get_if<ChatTextPart>(&part))
            return text->state == ChatTextState::Streaming;
        if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part))
            return reasoning->state == ChatTextState::Streaming;
        if (const auto* tool = std::get_if<ChatToolPart>(&part))
            return tool->state == ChatToolState::InputStreaming;
        return false;
    });
}

namespace {

// How the part `now` grew from `written`: the text it added at its end, when
// that is all that changed.
std::optional<QString> grownText(const ChatPart& written, const ChatPart& now) {
    if (written == now)
        return QString();
    const auto longerBy = [](const QString& before, const QString& after) -> std::optional<QString> {
        if (after.size() <= before.size() || !after.startsWith(before))
            return std::nullopt;
        return after.mid(before.size());
    };
    if (const auto* a = std::get_if<ChatTextPart>(&written)) {
        const auto* b = std::get_if<ChatTextPart>(&now);
        if (!b || a->type != b->type || a->state != b->state)
            return std::nullopt;
        return longerBy(a->text, b->text);
    }
    if (const auto* a = std::get_if<ChatReasoningPart>(&written)) {
        const auto* b = std::get_if<ChatReasoningPart>(&now);
        if (!b || a->type != b->type || a->state != b->state)
            return std::nullopt;
        return longerBy(a->text, b->text);
    }
    if (const auto* a = std::get_if<ChatToolPart>(&written)) {
        const auto* b = std::get_if<ChatToolPart>(&now);
        if (!b || !b->inputJSON)
            return std::nullopt;
        ChatToolPart same = *b;
        same.inputJSON = a->inputJSON;
        if (!(same == *a))
            return std::nullopt;
        return longerBy(a->inputJSON.value_or(QString()), *b->inputJSON);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ChatMessageGrowth> growthSince(const ChatMessage& written, const ChatMessage& now) {
    if (written.id != now.id || written.role != now.role || written.createdAt != now.createdAt ||
        written.finishedAt != now.finishedAt || written.stopped != now.stopped)
        return std::nullopt;
    const qsizetype kept = written.parts.size();
    if (now.parts.size() < kept)
        return std::nullopt;
    ChatMessageGrowth growth{now.id, {}, now.parts.mid(kept)};
    if (kept > 0) {
        for (qsizetype i = 0; i + 1 < kept; ++i) {
            if (!(written.parts[i] == now.parts[i]))
                return std::nullopt;
        }
        std::optional<QString> text = grownText(written.parts[kept - 1], now.parts[kept - 1]);
        if (!text)
            return std::nullopt;
        growth.text = std::move(*text);
    }
    if (growth.text.isEmpty() && growth.parts.isEmpty())
        return std::nullopt;
    return growth;
}

bool applyGrowth(ChatMessage& message, const ChatMessageGrowth& growth) {
    if (message.id != growth.id)
        return false;
    if (!growth.text.isEmpty()) {
        if (message.parts.isEmpty())
            return false;
        ChatPart& last = message.parts.last();
        if (auto* text = std::get_if<ChatTextPart>(&last))
            text->text += growth.text;
        else if (auto* reasoning = std::get_if<ChatReasoningPart>(&last))
            reasoning->text += growth.text;
        else if (auto* tool = std::get_if<ChatToolPart>(&last))
            tool->inputJSON = tool->inputJSON.value_or(QString()) + growth.text;
        else
            return false;
    }
    message.parts += growth.parts;
    return true;
}

QByteArray encodeGrowthLine(const ChatMessageGrowth& growth) {
    JsonWriter out;
    out.beginObject();
    out.key("extends"_L1);
    out.string(uuidText(growth.id));
    if (!growth.parts.isEmpty())
        writeParts(out, growth.parts);
    if (!growth.text.isEmpty()) {
        out.key("text"_L1);
        out.string(growth.text);
    }
    out.endObject();
    return out.take();
}

std::optional<ChatMessageGrowth> decodeGrowthLine(const QByteArray& utf8, const SpentBytes& spent) {
    // A second's worth of a fast reply may be many megabytes: read as a message line is.
    std::vector<LongString> strings;
    const std::optional<QJsonObject> object = parsedLine(utf8, strings, spent);
    return object ? growthFromLine(*object, strings) : std::nullopt;
}

ThreadLine decodeThreadLine(const QByteArray& utf8, const SpentBytes& spent) {
    // Parsed once: a long string decoded and given back for the one reading
    // could not be decoded again for the other.
    std::vector<LongString> strings;
    const std::optional<QJsonObject> object = parsedLine(utf8, strings, spent);
    if (!object)
        return {};
    if (std::optional<ChatMessage> message = messageFromLine(*object, strings))
        return std::move(*message);
    if (std::optional<ChatMessageGrowth> growth = growthFromLine(*object, strings))
        return std::move(*growth);
    return {};
}

}  // namespace orvel
