#pragma once

// Folds the stream of one turn into the live chat parts the thread shows while
// the reply grows, and publishes every change. Main thread only.

#include "OrvelBramil/Agent/StreamPart.h"
#include "OrvelBramil/Conversation/ChatMessage.h"
#include "OrvelBramil/Conversation/StreamTail.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

namespace orvel::agent {

// The live reply of one turn, shared by the stream and the tool handlers.
struct AgentTurnState {
    ChatParts parts;
    QHash<QString, qsizetype> toolIndex;  // call id -> position of its tool part
    std::optional<qsizetype> openTextIndex;
    std::optional<qsizetype> openReasoningIndex;
    bool stepStarted = false;
};

// Where a turn shows its parts: ignored once `tail` has moved past `generation`.
struct LiveReplySink {
    QPointer<StreamTail> tail;
    quint64 generation = 0;
    std::function<void(const ChatParts&)> onParts;
};

enum class FoldOutcome { Continue, Stop };

// Stop only for an error part, which has already failed the generation.
FoldOutcome applyStreamPart(AgentTurnState& state, const StreamPart& part, const LiveReplySink& sink);

// A handler's own tool part: closes the open text and reasoning runs,
// replaces the call's part or appends it, and publishes.
void publishToolPart(AgentTurnState& state, const ChatToolPart& part, const LiveReplySink& sink);

// Sets the stream text to the joined text parts, then hands over the list,
// only while the generation is current.
void publishAgentParts(const LiveReplySink& sink, const ChatParts& parts);

// The parts with every text and reasoning part done.
ChatParts finalAgentParts(ChatParts parts);

}  // namespace orvel::agent
