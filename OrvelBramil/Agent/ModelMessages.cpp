/*
 * Rebuilds the prompt from the stored chat. `toAgentModelMessages` gathers each assistant turn
 * into two arrays, what was said or called and what the tools answered, and `appendStepMessages`
 * turns them into an assistant message followed by a tool message. Each tool part yields a call
 * and a result under the same id, the result taken from its stored outcome or, lacking one, from
 * `interruptedResultJSON`.
 */
#include "OrvelBramil/Agent/ModelMessages.h"

#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/Json.h"

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

QJsonValue toolInput(const ChatToolPart& part) {
    if (!part.inputJSON)
        return QJsonObject();
    // A text cut off while streaming, or extra text after a value, reads as {}.
    const auto value = parseAnyJsonValue(*part.inputJSON);
    return value ? *value : QJsonValue(QJsonObject());
}

// Goes by which field is set, not by the state: output first, then error, then denial. Callers
// must check `hasOutcome` first, or a call still waiting would be told to the model as denied.
QString toolOutputText(const ChatToolPart& part) {
    if (part.outputJSON)
        return *part.outputJSON;
    if (part.errorText)
        return QString::fromUtf8(encodeJson(ToolOutcome::failure(*part.errorText)));
    return QString::fromUtf8(encodeJson(ToolOutcome::denial()));
}

bool hasOutcome(ChatToolState state) {
    return state == ChatToolState::OutputAvailable || state == ChatToolState::OutputError ||
           state == ChatToolState::OutputDenied;
}

}  // namespace

std::optional<QJsonValue> parseAnyJsonValue(const QString& text) {
    // Parsing the text as the element of an array lets a bare scalar through: 5 becomes [5] and
    // comes back as 5. Empty text gives an array of size 0 and "1,2" one of size 2, so both return
    // nullopt.
    const auto wrapped = parseJson("[" + text.toUtf8() + "]");
    if (!wrapped || !wrapped->isArray() || wrapped->toArray().size() != 1)
        return std::nullopt;
    return wrapped->toArray().at(0);
}

QJsonObject systemModelMessage(const QString& text) {
    return QJsonObject{{"role"_L1, u"system"_s}, {"content"_L1, text}};
}

QJsonObject userModelMessage(const QString& text) {
    return QJsonObject{{"role"_L1, u"user"_s},
                       {"content"_L1, QJsonArray{QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, text}}}}};
}

QJsonObject toolCallContent(const QString& toolCallId, const QString& toolName, const QJsonValue& input) {
    return QJsonObject{{"type"_L1, u"tool-call"_s},
                       {"toolCallId"_L1, toolCallId},
                       {"toolName"_L1, toolName},
                       {"input"_L1, input}};
}

// The output goes as text even when it holds JSON, which then travels encoded inside the string.
QJsonObject toolResultContent(const QString& toolCallId, const QString& toolName, const QString& outputText) {
    return QJsonObject{{"type"_L1, u"tool-result"_s},
                       {"toolCallId"_L1, toolCallId},
                       {"toolName"_L1, toolName},
                       {"output"_L1, QJsonObject{{"type"_L1, u"text"_s}, {"value"_L1, outputText}}}};
}

void appendStepMessages(QJsonArray& messages, const QJsonArray& content, const QJsonArray& results) {
    // The assistant message must come first, since the results answer calls made in it.
    if (!content.isEmpty())
        messages.append(QJsonObject{{"role"_L1, u"assistant"_s}, {"content"_L1, content}});
    if (!results.isEmpty())
        messages.append(QJsonObject{{"role"_L1, u"tool"_s}, {"content"_L1, results}});
}

QString interruptedResultJSON() {
    return u"{\"status\":\"interrupted\"}"_s;
}

QJsonArray toAgentModelMessages(const QList<ChatMessage>& history) {
    QJsonArray messages;
    for (const ChatMessage& message : history) {
        if (message.role != ChatRole::Assistant) {
            const QString text = message.text().trimmed();
            // A message of nothing but white space is left out, so the prompt gets no empty text.
            if (text.isEmpty())
                continue;
            messages.append(message.role == ChatRole::User ? userModelMessage(text) : systemModelMessage(text));
            continue;
        }
        QJsonArray content;
        QJsonArray results;
        // Text, reasoning and calls keep their order in `content`, and results follow the order of
        // the calls. A turn of text A, call 1, text B becomes an assistant message [A, call 1, B]
        // and then a tool message [result 1]. Parts of other types add nothing.
        for (const ChatPart& part : message.parts) {
            if (const auto* textPart = std::get_if<ChatTextPart>(&part)) {
                const QString text = textPart->text.trimmed();
                if (!text.isEmpty())
                    content.append(QJsonObject{{"type"_L1, u"text"_s}, {"text"_L1, text}});
            } else if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part)) {
                const QString text = reasoning->text.trimmed();
                if (!text.isEmpty())
                    content.append(QJsonObject{{"type"_L1, u"reasoning"_s}, {"text"_L1, text}});
            } else if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
                content.append(toolCallContent(tool->toolCallId, tool->toolName, toolInput(*tool)));
                const QString output = hasOutcome(tool->state) ? toolOutputText(*tool) : interruptedResultJSON();
                results.append(toolResultContent(tool->toolCallId, tool->toolName, output));
            }
        }
        appendStepMessages(messages, content, results);
    }
    return messages;
}

}  // namespace orvel::agent
