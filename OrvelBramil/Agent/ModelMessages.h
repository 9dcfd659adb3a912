#pragma once

// The thread's history as the model's messages, in the gateway's prompt form:
// {"role":"system","content":"…"}, {"role":"user","content":[{"type":"text",…}]},
// {"role":"assistant","content":[text | reasoning | tool-call …]} and
// {"role":"tool","content":[tool-result …]}. Pure; never fails.

#include "OrvelBramil/Conversation/ChatMessage.h"

#include <QJsonArray>

#include <optional>

namespace orvel::agent {

QJsonArray toAgentModelMessages(const QList<ChatMessage>& history);

// Message builders shared with the client's step loop.
QJsonObject systemModelMessage(const QString& text);
QJsonObject userModelMessage(const QString& text);
QJsonObject toolCallContent(const QString& toolCallId, const QString& toolName, const QJsonValue& input);
QJsonObject toolResultContent(const QString& toolCallId, const QString& toolName, const QString& outputText);
// Appends an assistant message with `content`, then a tool message with
// `results`, each only when it has any.
void appendStepMessages(QJsonArray& messages, const QJsonArray& content, const QJsonArray& results);

// Any one JSON value, scalars included; nullopt when the text is not one.
std::optional<QJsonValue> parseAnyJsonValue(const QString& text);

// The result given to a call the person never answered (a turn stopped while
// it waited), so that the history stays one the gateway accepts.
QString interruptedResultJSON();

}  // namespace orvel::agent
