#include "OrvelBramil/ChatInterface/TranscriptPlan.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvel;
using State = ChatToolState;

namespace {

ChatPart text(const QString& t, std::optional<ChatTextState> state = ChatTextState::Done) {
    return ChatTextPart{QStringLiteral("text"), t, state};
}
ChatPart reasoning(const QString& t) {
    return ChatReasoningPart{QStringLiteral("reasoning"), t, ChatTextState::Done};
}
ChatPart tool(const QString& name, State state) {
    ChatToolPart p;
    p.type = QStringLiteral("tool-") + name;
    p.toolCallId = QStringLiteral("c-") + name;
    p.toolName = name;
    p.state = state;
    p.inputJSON = QStringLiteral("{}");
    if (name == QLatin1String("ask_question"))
        p.question = ChatAskPayload{{ChatAskItem{QStringLiteral("Which?"), {ChatAskOption{QStringLiteral("A"), {}}}}}, {}};
    return p;
}

ChatMessage message(ChatRole role, ChatParts parts, const QDateTime& at) {
    ChatMessage m = ChatMessage::make(role, std::move(parts));
    m.createdAt = at;
    return m;
}

const QDateTime day1(QDate(2026, 3, 2), QTime(9, 0));
const QDateTime day2(QDate(2026, 3, 3), QTime(9, 0));

}  // namespace

TEST(TranscriptPlan, SeparatorsRolesAndCallbacks) {
    const QList<ChatMessage> messages = {
        message(ChatRole::User, {text(QStringLiteral("Hi"))}, day1),
        message(ChatRole::Assistant, {reasoning(QStringLiteral("r")), tool(QStringLiteral("runCommand"), State::ApprovalRequested), text(QStringLiteral("Done."))}, day1),
        message(ChatRole::Assistant, {text(QStringLiteral("suppressed"))}, day2),
        message(ChatRole::System, {text(QStringLiteral("Note"))}, day2),
        message(ChatRole::Assistant, {tool(QStringLiteral("ask_question"), State::ApprovalRequested)}, day2),
    };
    const auto rows = TranscriptPlan::rows(messages, messages[2].id, {}, QStringLiteral("c-ask_question"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].daySeparator) << "first message";
    EXPECT_FALSE(rows[1].daySeparator);
    EXPECT_FALSE(rows[2].daySeparator) << "the suppressed message already changed the day";
    EXPECT_EQ(rows[2].role, ChatRole::System);
    EXPECT_FALSE(rows[1].callbacks) << "a stale approval of a stored message gets no actions";
    EXPECT_FALSE(rows[2].callbacks);
    EXPECT_TRUE(rows[3].callbacks) << "the stored open question can still be answered";
    const auto closed = TranscriptPlan::rows(messages, messages[2].id, {}, std::nullopt);
    EXPECT_FALSE(closed[3].callbacks) << "a question nobody waits for offers no options";
    EXPECT_EQ(rows[1].revealStem, messages[1].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(TranscriptPlan::revealKey(rows[1].revealStem, 2), rows[1].revealStem + QStringLiteral("-2"));
}

TEST(TranscriptPlan, LiveRowKeysAndSignature) {
    TranscriptPlan::Stream stream;
    stream.isStreaming = true;
    stream.liveParts = {text(QStringLiteral("One "), ChatTextState::Streaming), reasoning(QStringLiteral("r")),
                        text(QStringLiteral("Two"), ChatTextState::Streaming)};
    auto rows = TranscriptPlan::rows({}, std::nullopt, stream);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, QStringLiteral("tail"));
    EXPECT_TRUE(rows[0].live);
    EXPECT_EQ(TranscriptPlan::revealKey(rows[0].revealStem, 0), QStringLiteral("live-tail-0"));
    EXPECT_EQ(TranscriptPlan::revealKey(rows[0].revealStem, 2), QStringLiteral("live-tail-2"));

    const ChatParts example = {ChatStepStartPart{}, reasoning(QStringLiteral("Checking the sheet")),
                               tool(QStringLiteral("readSheet"), State::OutputAvailable)};
    EXPECT_EQ(TranscriptPlan::statusSignature(example, true, false),
              QStringLiteral("1:0:step|r:Checking the sheet|tool:readSheet:output-available"));

    // Waiting on a question: streaming, but the row is not live.
    stream.liveParts = {tool(QStringLiteral("ask_question"), State::ApprovalRequested)};
    rows = TranscriptPlan::rows({}, std::nullopt, stream);
    EXPECT_FALSE(rows[0].live);
    EXPECT_TRUE(rows[0].callbacks);
    EXPECT_FALSE(TranscriptPlan::showsTrailingIndicator(rows[0], QStringLiteral("x")));

    // Nothing arrived yet: an empty live row with only the indicator.
    stream.liveParts = {};
    rows = TranscriptPlan::rows({}, std::nullopt, stream);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].blocks.empty());
    EXPECT_TRUE(TranscriptPlan::showsTrailingIndicator(rows[0], std::nullopt));
}

TEST(TranscriptPlan, StoppedOrFailedReplyShowsOnce) {
    const ChatMessage user = message(ChatRole::User, {text(QStringLiteral("Go"))}, day1);
    const ChatMessage stored = message(
        ChatRole::Assistant, {tool(QStringLiteral("runCommand"), State::OutputDenied), text(QStringLiteral("Partial reply"))}, day1);
    TranscriptPlan::Stream stopped;
    stopped.text = QStringLiteral("Partial reply");

    // The reply was stored (after a tool call, or by the failed turn): only the stored row.
    auto rows = TranscriptPlan::rows({user, stored}, std::nullopt, stopped);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().messageID, stored.id);
    EXPECT_EQ(TranscriptPlan::liveParts({user, stored}, stopped), std::nullopt);

    // Stopped before anything was stored: the kept text shows once, not streaming.
    rows = TranscriptPlan::rows({user}, std::nullopt, stopped);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().id, QStringLiteral("tail"));
    EXPECT_FALSE(rows.back().live);
    ASSERT_EQ(rows.back().parts.size(), 1);
    EXPECT_EQ(std::get<ChatTextPart>(rows.back().parts[0]).state, ChatTextState::Done);

    // An earlier, different reply does not hide the kept text.
    const ChatMessage older = message(ChatRole::Assistant, {text(QStringLiteral("Something else"))}, day1);
    EXPECT_TRUE(TranscriptPlan::liveParts({older}, stopped).has_value());

    // The stream has ended but the store has not yet settled its reply: the
    // reply still shows as the live row, once, so that it becomes the stored
    // row in place rather than being built again.
    rows = TranscriptPlan::rows({user, stored}, stored.id, stopped);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().id, QStringLiteral("tail"));

    // Stopped: the reply is stored, settled, while the stream still holds its
    // parts; it shows once, as the stored row.
    TranscriptPlan::Stream stopping;
    stopping.isStreaming = true;
    stopping.text = QStringLiteral("Partial reply");
    stopping.liveParts = {tool(QStringLiteral("runCommand"), State::OutputDenied),
                          ChatTextPart{QStringLiteral("text"), QStringLiteral("Partial reply"), ChatTextState::Streaming}};
    rows = TranscriptPlan::rows({user, stored}, std::nullopt, stopping);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().messageID, stored.id);
    rows = TranscriptPlan::rows({user, stored}, stored.id, stopping);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().id, QStringLiteral("tail")) << "while it is the live reply, the live row shows it";
}

// Under a stored reply that did not end: "Stopped" or "Cut off", never
// while it waits on a question.
TEST(TranscriptPlan, AReplyThatDidNotEndSaysHowItEnded) {
    ChatMessage stopped = message(ChatRole::Assistant, {text(QStringLiteral("Half"))}, day1);
    stopped.stopped = true;
    ChatMessage cutOff = message(ChatRole::Assistant, {ChatTextPart{QStringLiteral("text"), QStringLiteral("Ha"), ChatTextState::Streaming}}, day1);
    ChatMessage asking = cutOff;
    asking.parts.append(tool(QStringLiteral("ask_question"), State::ApprovalRequested));
    const ChatMessage finished = message(ChatRole::Assistant, {text(QStringLiteral("Whole"))}, day1);
    const auto rows = TranscriptPlan::rows({stopped, cutOff, asking, finished}, std::nullopt, {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].endNote, QStringLiteral("Stopped"));
    EXPECT_EQ(rows[1].endNote, QStringLiteral("Cut off"));
    EXPECT_EQ(rows[2].endNote, QString());
    EXPECT_EQ(rows[3].endNote, QString());
}

TEST(TranscriptPlan, ScrollTargets) {
    const ChatMessage m = message(ChatRole::User, {text(QStringLiteral("Hi"))}, day1);
    EXPECT_EQ(TranscriptPlan::scrollTarget({}, {}), std::nullopt);
    EXPECT_EQ(TranscriptPlan::scrollTarget({m}, {}), m.id.toString(QUuid::WithoutBraces).toUpper());
    TranscriptPlan::Stream streaming;
    streaming.isStreaming = true;
    EXPECT_EQ(TranscriptPlan::scrollTarget({m}, streaming), QStringLiteral("tail"));
}
