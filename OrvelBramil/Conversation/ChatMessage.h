#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace orvel {

enum class ChatRole { User, Assistant, System };

// One message of a thread: a plain value, copied freely between threads.
struct ChatMessage {
    QUuid id;
    ChatRole role = ChatRole::User;
    ChatParts parts;
    QDateTime createdAt;
    // When an assistant's reply ended, so that its runs keep their duration
    // however much later the thread is opened; unset while it streams and in
    // files written before it was kept.
    std::optional<QDateTime> finishedAt = std::nullopt;
    // An assistant's reply that was stopped before it ended (Stop, a new
    // message, another thread, quitting): its parts are what had come.
    bool stopped = false;

    // A fresh message: random id, the current time.
    static ChatMessage make(ChatRole role, ChatParts parts);
    // What the composer sends: one done text part.
    static ChatMessage userText(const QString& text);

    // The texts of the text parts joined with no separator.
    QString text() const;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// Stored strings of the enumerations ("user", "output-available", ...).
QString roleString(ChatRole role);
QString toolStateString(ChatToolState state);

// The stored JSON form: messageToJson is the stored line read back.
// Encoding cannot fail. Decoding is all or nothing: any missing member,
// wrong type or unknown enumeration string throws JsonDecodeError; unknown
// members are ignored.
QJsonObject messageToJson(const ChatMessage& message);
ChatMessage messageFromJson(const QJsonObject& object);
QJsonObject askPayloadToJson(const ChatAskPayload& payload);
ChatAskPayload askPayloadFromJson(const QJsonObject& object);

// One compact line without its line feed, in the shared writer's form.
QByteArray encodeMessageLine(const ChatMessage& message);
// Told [from, to): bytes of the line being decoded that are not read again.
using SpentBytes = std::function<void(const char* from, const char* to)>;
// nullopt when the bytes are not valid UTF-8 JSON of one readable message.
// While a string of megabytes is decoded, `spent` is told the stretches of it
// behind, so that a reader can give their room back; the message may then
// still turn out unreadable, whose bytes that reader must then find again.
std::optional<ChatMessage> decodeMessageLine(const QByteArray& utf8, const SpentBytes& spent = {});

// A reply that was cut off: an assistant's message that neither ended nor was
// stopped, but still holds a text or reasoning part being streamed or a tool
// call whose input was still coming (the application ended while it grew).
bool isCutOff(const ChatMessage& message);

// What a growing reply added since its message was last written, kept as a
// line of its own after it (docs/threads.md): `text` goes at the end of the
// message's last part (the text of a text or reasoning part, the input of a
// tool call), then `parts` follow it.
struct ChatMessageGrowth {
    QUuid id;  // of the message it extends
    QString text;
    ChatParts parts;
    friend bool operator==(const ChatMessageGrowth&, const ChatMessageGrowth&) = default;
};

// How `now` grew from `written`, when growing is all it did: the same message
// whose parts are those of `written`, the last one's text or input longer,
// and parts added after it. None for any other change (a tool's state, a
// part settled, an end) and when nothing was added.
std::optional<ChatMessageGrowth> growthSince(const ChatMessage& written, const ChatMessage& now);
// Applies `growth` to `message`; false, changing nothing, when it does not fit
// (another id, text for a message without a part that grows).
bool applyGrowth(ChatMessage& message, const ChatMessageGrowth& growth);
// One compact line without its line feed: {"extends":…,"parts":[…],"text":…},
// the last two only when not empty.
QByteArray encodeGrowthLine(const ChatMessageGrowth& growth);
// nullopt when the bytes are not valid UTF-8 JSON of one growth line; `spent`
// as for decodeMessageLine.
std::optional<ChatMessageGrowth> decodeGrowthLine(const QByteArray& utf8, const SpentBytes& spent = {});

// One line of a thread file: a message, what a reply added, or neither (a line
// that is not valid UTF-8 JSON of either), read as decodeMessageLine and then
// decodeGrowthLine would read it but decoded once, `spent` told once.
using ThreadLine = std::variant<std::monostate, ChatMessage, ChatMessageGrowth>;
ThreadLine decodeThreadLine(const QByteArray& utf8, const SpentBytes& spent = {});

}  // namespace orvel
