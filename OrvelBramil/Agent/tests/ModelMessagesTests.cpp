/*
 * Chat histories are converted to the model's messages and compared, as JSON text, with the exact
 * string expected. Small builders make the messages and their parts, messagesJson converts and
 * encodes a history, and one table-driven test runs through the edge cases. As the comparison is
 * textual, the expected strings must also match in member order, which is alphabetical, and in
 * spacing.
 */
#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/ModelMessages.h"

#include <gtest/gtest.h>

namespace orvel::agent::test {
namespace {

ChatMessage message(ChatRole role, ChatParts parts) {
    ChatMessage m;
    m.role = role;
    m.parts = std::move(parts);
    return m;
}

ChatTextPart text(const QString& t) { return ChatTextPart{u"text"_s, t, ChatTextState::Done}; }

// Input and output are given as JSON text, the error as plain text. An argument left out stays
// nullopt, which the conversion tells by its result: no output and no error in a denied call reads
// as a denied status. The call id is the same in all the calls built here, so that the expected
// strings can share callC1 and resultC1.
ChatToolPart tool(ChatToolState state, std::optional<QString> input, std::optional<QString> output = {},
                  std::optional<QString> error = {}) {
    ChatToolPart part;
    part.type = u"tool-closeTab"_s;
    part.toolCallId = u"c1"_s;
    part.toolName = u"closeTab"_s;
    part.state = state;
    part.inputJSON = std::move(input);
    part.outputJSON = std::move(output);
    part.errorText = std::move(error);
    return part;
}

QString messagesJson(const QList<ChatMessage>& history) {
    return QString::fromUtf8(encodeJson(toAgentModelMessages(history)));
}

TEST(ModelMessages, EdgeTable) {
    struct Row {
        const char* name;
        QList<ChatMessage> history;
        QString expected;
    };
    const QString callC1 = uR"({"input":{"tabId":"x"},"toolCallId":"c1","toolName":"closeTab","type":"tool-call"})"_s;
    // `value` is the text of the result, which is often JSON itself. Encoding it as a JSON string
    // adds the outer quotes and escapes the inner ones, so the output "ok", quotes included,
    // appears as "\"ok\"" in the expected message.
    const auto resultC1 = [](const QString& value) {
        return uR"({"content":[{"output":{"type":"text","value":)"_s + QString::fromUtf8(encodeJson(QJsonValue(value))) +
               uR"(},"toolCallId":"c1","toolName":"closeTab","type":"tool-result"}],"role":"tool"})"_s;
    };
    // A tool's result goes in a message of its own after the assistant's, even when more text
    // follows the call: text, call, text stay together and the result comes next. Input that does
    // not parse, such as the cut-off {"a":, and absent input both become an empty object, while 7
    // is valid JSON and is kept. Two assistant messages in a row each get their own tool message
    // directly behind them.
    const std::vector<Row> rows{
        {"blank user text adds nothing", {message(ChatRole::User, {text(u" \n "_s)}), message(ChatRole::User, {})}, u"[]"_s},
        {"user text is trimmed",
         {message(ChatRole::User, {text(u"  hi there \n"_s)})},
         uR"([{"content":[{"text":"hi there","type":"text"}],"role":"user"}])"_s},
        {"a step start and an empty text add nothing",
         {message(ChatRole::Assistant, {ChatStepStartPart{}, text(u""_s)})},
         u"[]"_s},
        {"text, answered tool, text give an assistant message and its results",
         {message(ChatRole::Assistant, {text(u"a"_s),
                                        tool(ChatToolState::OutputAvailable, uR"({"tabId":"x"})"_s, uR"("ok")"_s),
                                        text(u"b"_s)})},
         uR"([{"content":[{"text":"a","type":"text"},)"_s + callC1 + uR"(,{"text":"b","type":"text"}],"role":"assistant"},)"_s +
             resultC1(uR"("ok")"_s) + u"]"_s},
        {"a call left awaiting approval gets an interrupted result",
         {message(ChatRole::Assistant, {tool(ChatToolState::ApprovalRequested, uR"({"tabId":"x"})"_s)})},
         uR"([{"content":[)"_s + callC1 + uR"(],"role":"assistant"},)"_s + resultC1(uR"({"status":"interrupted"})"_s) + u"]"_s},
        {"an error text with a quote is escaped",
         {message(ChatRole::Assistant,
                  {tool(ChatToolState::OutputError, uR"({"tabId":"x"})"_s, std::nullopt, uR"(a"b)"_s)})},
         uR"([{"content":[)"_s + callC1 + uR"(],"role":"assistant"},)"_s + resultC1(uR"({"error":"a\"b"})"_s) + u"]"_s},
        {"no output and no error reads as denied",
         {message(ChatRole::Assistant, {tool(ChatToolState::OutputDenied, uR"({"tabId":"x"})"_s)})},
         uR"([{"content":[)"_s + callC1 + uR"(],"role":"assistant"},)"_s + resultC1(uR"({"status":"denied"})"_s) + u"]"_s},
        {"a cut-off input reads as {}",
         {message(ChatRole::Assistant, {tool(ChatToolState::OutputDenied, uR"({"a":)"_s)})},
         uR"([{"content":[{"input":{},"toolCallId":"c1","toolName":"closeTab","type":"tool-call"}],"role":"assistant"},)"_s +
             resultC1(uR"({"status":"denied"})"_s) + u"]"_s},
        {"an absent input reads as {} and a scalar input stays a scalar",
         {message(ChatRole::Assistant, {tool(ChatToolState::OutputDenied, std::nullopt)}),
          message(ChatRole::Assistant, {tool(ChatToolState::OutputDenied, u"7"_s)})},
         uR"([{"content":[{"input":{},"toolCallId":"c1","toolName":"closeTab","type":"tool-call"}],"role":"assistant"},)"_s +
             resultC1(uR"({"status":"denied"})"_s) +
             uR"(,{"content":[{"input":7,"toolCallId":"c1","toolName":"closeTab","type":"tool-call"}],"role":"assistant"},)"_s +
             resultC1(uR"({"status":"denied"})"_s) + u"]"_s},
        {"a system message keeps its place",
         {message(ChatRole::User, {text(u"u"_s)}), message(ChatRole::System, {text(u" s "_s)}),
          message(ChatRole::Assistant, {ChatReasoningPart{u"reasoning"_s, u" r "_s, ChatTextState::Done}})},
         uR"([{"content":[{"text":"u","type":"text"}],"role":"user"},{"content":"s","role":"system"},{"content":[{"text":"r","type":"reasoning"}],"role":"assistant"}])"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(messagesJson(row.history), row.expected);
    }
}

}  // namespace
}  // namespace orvel::agent::test
