#pragma once

// The parts a message is made of: what the stream, the views and the tools
// read and build. The message that holds them, and its stored forms, are in
// ChatMessage.h.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orvel {

// One choice of an ask-the-user question.
struct ChatAskOption {
    QString label;
    std::optional<QString> description;
    friend bool operator==(const ChatAskOption&, const ChatAskOption&) = default;
};

// One question with its choices.
struct ChatAskItem {
    QString question;
    QList<ChatAskOption> options;
    friend bool operator==(const ChatAskItem&, const ChatAskItem&) = default;
};

// The questions of an ask_question tool call. `answers` is absent in the
// questions the app creates (their answer is stored as the tool part's output).
struct ChatAskPayload {
    QList<ChatAskItem> questions;
    std::optional<QStringList> answers;
    friend bool operator==(const ChatAskPayload&, const ChatAskPayload&) = default;
};

enum class ChatTextState { Streaming, Done };

// Plain text of a message (Markdown for assistant text). `type` is kept as read.
struct ChatTextPart {
    QString type = QStringLiteral("text");
    QString text;
    std::optional<ChatTextState> state;
    friend bool operator==(const ChatTextPart&, const ChatTextPart&) = default;
};

// The model's reasoning; the same shape as a text part.
struct ChatReasoningPart {
    QString type = QStringLiteral("reasoning");
    QString text;
    std::optional<ChatTextState> state;
    friend bool operator==(const ChatReasoningPart&, const ChatReasoningPart&) = default;
};

enum class ChatToolState { InputStreaming, InputAvailable, ApprovalRequested, OutputAvailable, OutputError, OutputDenied };

// One tool call. `type` is "tool" or "tool-<name>" and is written back verbatim.
struct ChatToolPart {
    QString type;
    QString toolCallId;
    QString toolName;
    ChatToolState state = ChatToolState::InputStreaming;
    std::optional<QString> inputJSON;
    std::optional<QString> outputJSON;
    std::optional<QString> errorText;
    std::optional<ChatAskPayload> question;
    friend bool operator==(const ChatToolPart&, const ChatToolPart&) = default;
};

// The start of one model step of a turn; carries nothing.
struct ChatStepStartPart {
    friend bool operator==(const ChatStepStartPart&, const ChatStepStartPart&) = default;
};

using ChatPart = std::variant<ChatTextPart, ChatReasoningPart, ChatToolPart, ChatStepStartPart>;
using ChatParts = QList<ChatPart>;

// The texts of the text parts of `parts`, joined with no separator.
QString joinedText(const ChatParts& parts);

// The parts with every text and reasoning part done: a reply that no longer
// grows, however it ended.
ChatParts settledParts(ChatParts parts);

// True when the parts carry something worth storing as a reply: a text part that
// is not blank, any reasoning part or any tool part.
bool hasContent(const ChatParts& parts);

const ChatToolPart* toolPart(const ChatPart& part);

}  // namespace orvel
