#pragma once

// Stand-in for the conversation store's chat message model, holding only what the
// chat interface reads. It goes away when OrvelBramil/Conversation provides
// ChatMessage and ChatPart: the aliases at the end then point at the real types.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace orvel::conversation_standin {

struct ChatTextPart {
    enum class State { Streaming, Done };
    QString text;
    std::optional<State> state;
};

struct ChatReasoningPart {
    enum class State { Streaming, Done };
    QString text;
    std::optional<State> state;
};

struct ChatToolPart {
    enum class State { InputStreaming, InputAvailable, ApprovalRequested, OutputAvailable, OutputError, OutputDenied };
    QString toolCallId;
    QString toolName;
    State state = State::InputStreaming;
    std::optional<QString> inputJSON;
    std::optional<QString> outputJSON;
    std::optional<QString> errorText;
};

struct ChatStepStartPart {};

using ChatPart = std::variant<ChatTextPart, ChatReasoningPart, ChatToolPart, ChatStepStartPart>;

struct ChatMessage {
    enum class Role { User, Assistant, System };
    QUuid id;
    Role role = Role::Assistant;
    std::vector<ChatPart> parts;
    QDateTime createdAt;
};

}  // namespace orvel::conversation_standin

namespace orvel {
using ChatTextPart = conversation_standin::ChatTextPart;
using ChatReasoningPart = conversation_standin::ChatReasoningPart;
using ChatToolPart = conversation_standin::ChatToolPart;
using ChatStepStartPart = conversation_standin::ChatStepStartPart;
using ChatPart = conversation_standin::ChatPart;
using ChatMessage = conversation_standin::ChatMessage;
}  // namespace orvel
