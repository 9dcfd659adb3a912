/*
 * Copies the questions of a tool call from JSON into a payload cut to the limits, publishes it as
 * a part awaiting the person, and passes the same payload to the gate, whose result goes to the
 * reply.
 */
#include "OrvelBramil/Agent/Tools/AskQuestionWork.h"

#include "OrvelBramil/Conversation/HumanGate.h"

#include <QJsonObject>

namespace orvel::asktool {

ChatAskPayload payload(const QJsonArray& questions) {
    ChatAskPayload result;
    for (const QJsonValue& entry : questions) {
        // Questions past the limit are dropped without an error, and the earlier ones keep their
        // order.
        if (result.questions.size() >= maxQuestions)
            break;
        // An entry that is no object reads as an empty one: it still yields a question, with no
        // text and no options, and counts toward the limit.
        const QJsonObject question = entry.toObject();
        ChatAskItem item;
        item.question = question.value(QLatin1String("question")).toString();
        for (const QJsonValue& choice : question.value(QLatin1String("options")).toArray()) {
            if (item.options.size() >= maxOptions)
                break;
            const QJsonObject option = choice.toObject();
            ChatAskOption copy;
            copy.label = option.value(QLatin1String("label")).toString();
            // A description of another type is left unset instead of being copied as an empty
            // text.
            if (option.value(QLatin1String("description")).isString())
                copy.description = option.value(QLatin1String("description")).toString();
            item.options.append(copy);
        }
        result.questions.append(item);
    }
    return result;
}

ChatToolPart questionPart(const QString& toolCallId, const ChatAskPayload& payload) {
    ChatToolPart part;
    part.type = QStringLiteral("tool-ask_question");
    part.toolCallId = toolCallId;
    part.toolName = QStringLiteral("ask_question");
    part.state = ChatToolState::ApprovalRequested;
    part.question = payload;
    return part;
}

void ask(HumanGate& gate, const QString& toolCallId, const QJsonArray& questions,
         const std::function<void(const ChatToolPart&)>& publish, std::function<void(const QString&)> reply) {
    const ChatAskPayload shown = payload(questions);
    // Published before the gate is asked, so the part is out before an answer can come.
    if (publish)
        publish(questionPart(toolCallId, shown));
    gate.ask(toolCallId, shown, [reply = std::move(reply)](const QString& result) { reply(result); });
}

}  // namespace orvel::asktool
