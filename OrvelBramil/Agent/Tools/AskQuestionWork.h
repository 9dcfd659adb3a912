#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"

#include <QJsonArray>
#include <QString>

#include <functional>

namespace orvel {

class HumanGate;

// The ask_question tool: shows at most 4 questions of at most 6 options each
// as the call's tool part and waits on the gate, with no time limit, for the
// person's answer or an interruption. `reply` gets the gate's text unchanged.
namespace asktool {

constexpr int maxQuestions = 4;
constexpr int maxOptions = 6;

ChatAskPayload payload(const QJsonArray& questions);
ChatToolPart questionPart(const QString& toolCallId, const ChatAskPayload& payload);
void ask(HumanGate& gate, const QString& toolCallId, const QJsonArray& questions,
         const std::function<void(const ChatToolPart&)>& publish, std::function<void(const QString&)> reply);

}  // namespace asktool
}  // namespace orvel
