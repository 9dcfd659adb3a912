#include "OrvelBramil/ChatInterface/TranscriptPlan.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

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

// The store keeps the live reply as a message of the thread, hidden while it
// streams; it stores the finished reply a moment before the stream says it
// ended. From then the reply shows once, as the stored message, whose row
// takes the live row's views over.
TEST(TranscriptPlan, AReplyStoredAsItEndsTakesTheLiveRowsPlace) {
    const ChatMessage user = message(ChatRole::User, {text(QStringLiteral("Go"))}, day1);
    TranscriptPlan::Stream streaming;
    streaming.isStreaming = true;
    streaming.liveParts = {tool(QStringLiteral("listTabs"), State::OutputAvailable),
                           text(QStringLiteral("Two tabs."), ChatTextState::Streaming)};
    ChatMessage stored = message(ChatRole::Assistant, streaming.liveParts, day1);
    const auto lastRowID = [](const std::vector<TranscriptPlan::Row>& rows) { return rows.back().id; };

    auto rows = TranscriptPlan::rows({user, stored}, stored.id, streaming);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(lastRowID(rows), QStringLiteral("tail")) << "while it streams, the live row shows";

    stored.parts = {tool(QStringLiteral("listTabs"), State::OutputAvailable), text(QStringLiteral("Two tabs."))};
    rows = TranscriptPlan::rows({user, stored}, std::nullopt, streaming);
    ASSERT_EQ(rows.size(), 2u) << "the reply shows once";
    EXPECT_EQ(rows.back().messageID, stored.id);

    // Another reply, or another state of a call, is no copy of the live one.
    ChatMessage other = stored;
    other.parts = {tool(QStringLiteral("listTabs"), State::OutputError), text(QStringLiteral("Two tabs."))};
    EXPECT_EQ(lastRowID(TranscriptPlan::rows({user, other}, std::nullopt, streaming)), QStringLiteral("tail"));
    other.parts = {text(QStringLiteral("Two tabs."))};
    EXPECT_EQ(lastRowID(TranscriptPlan::rows({user, other}, std::nullopt, streaming)), QStringLiteral("tail"));
}

// The planner that keeps the rows of unchanged messages agrees with a plan
// made afresh, over a long run of the changes a thread goes through: replies
// streaming and stored, messages appended, changed, removed and merged in, a
// question opened, the start moved back a step at a time as a long thread
// opens, another thread, another time zone.
TEST(TranscriptPlan, APlannerThatKeepsRowsPlansAsAFreshPlanDoes) {
    const auto same = [](const TranscriptPlan::Row& a, const TranscriptPlan::Row& b) {
        return a.id == b.id && a.messageID == b.messageID && a.role == b.role && a.daySeparator == b.daySeparator &&
               a.parts == b.parts && a.blocks == b.blocks && a.live == b.live &&
               a.hasPendingQuestion == b.hasPendingQuestion && a.callbacks == b.callbacks &&
               a.revealStem == b.revealStem && a.date == b.date && a.endedAt == b.endedAt &&
               a.visibleText == b.visibleText && a.lastTimelineBlock == b.lastTimelineBlock && a.endNote == b.endNote;
    };
    quint32 seed = 11;
    const auto next = [&](quint32 bound) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % bound;
    };
    const QByteArray zoneBefore = qgetenv("TZ");
    const auto someMessage = [&](int serial) {
        // About sixteen a day, so that a zone moves the days' ends among them;
        // in UTC, as the thread files have them.
        const QDateTime at = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addSecs(qint64(serial) * 5400);
        switch (next(4)) {
        case 0: return message(ChatRole::User, {text(QStringLiteral("Question %1").arg(serial))}, at);
        case 1: {
            // Every third a reply that still streams: cut off until it ends.
            const auto state = serial % 3 == 0 ? ChatTextState::Streaming : ChatTextState::Done;
            return message(ChatRole::Assistant, {text(QStringLiteral("Answer %1").arg(serial), state)}, at);
        }
        case 2:
            return message(ChatRole::Assistant,
                           {reasoning(QStringLiteral("r")), tool(QStringLiteral("readSheet"), State::OutputAvailable),
                            text(QStringLiteral("Read %1").arg(serial))},
                           at);
        default: return message(ChatRole::Assistant, {tool(QStringLiteral("ask_question"), State::ApprovalRequested)}, at);
        }
    };
    TranscriptPlan::Planner planner;
    QList<ChatMessage> messages;
    std::optional<QUuid> suppress;
    std::optional<QString> question;
    TranscriptPlan::Stream stream;
    qsizetype from = 0;
    int serial = 0;
    for (int round = 0; round < 600; ++round) {
        // The last message marked stopped, or no longer, its parts as they were.
        if (round % 7 == 0 && !messages.isEmpty())
            messages.last().stopped = !messages.last().stopped;
        switch (next(12)) {
        case 0: case 1: case 2: messages.append(someMessage(++serial)); break;
        case 3:
            if (messages.isEmpty())
                break;
            if (next(2))
                messages.last().parts.append(text(QStringLiteral(" more")));
            else
                messages.last().finishedAt = messages.last().createdAt.addSecs(next(100));
            break;
        case 4:
            if (!messages.isEmpty())
                messages[qsizetype(next(quint32(messages.size())))] = someMessage(++serial);
            break;
        case 5:
            if (!messages.isEmpty())
                messages.removeAt(qsizetype(next(quint32(messages.size()))));
            break;
        case 6:
            if (!messages.isEmpty())
                messages.insert(qsizetype(next(quint32(messages.size()))), someMessage(++serial));
            break;
        case 7:
            suppress = messages.isEmpty() || next(2) ? std::nullopt : std::optional(messages.last().id);
            stream.isStreaming = suppress.has_value();
            stream.liveParts = suppress ? messages.last().parts : ChatParts{};
            break;
        case 8: question = next(2) ? std::optional(QStringLiteral("c-ask_question")) : std::nullopt; break;
        case 9: from = messages.isEmpty() ? 0 : qsizetype(next(quint32(messages.size()))); break;
        case 10: from = std::max<qsizetype>(0, from - 3); break;
        default:
            if (next(3) == 0) {
                qputenv("TZ", next(2) ? "Asia/Kolkata" : "America/Los_Angeles");
            } else {
                messages.clear();
                for (int i = 0; i < 20; ++i)
                    messages.append(someMessage(++serial));
            }
        }
        from = std::min(from, messages.size());
        std::vector<TranscriptPlan::Row> fresh = TranscriptPlan::rows(messages, suppress, stream, question);
        // Those of the messages before `from` are left out.
        QSet<QUuid> before;
        for (qsizetype i = 0; i < from; ++i)
            before.insert(messages[i].id);
        std::erase_if(fresh, [&](const TranscriptPlan::Row& row) { return row.messageID && before.contains(*row.messageID); });
        const std::vector<TranscriptPlan::Row>& kept = planner.rows(messages, suppress, stream, question, from);
        ASSERT_EQ(kept.size(), fresh.size()) << "round " << round;
        for (std::size_t i = 0; i < kept.size(); ++i)
            ASSERT_TRUE(same(kept[i], fresh[i])) << "round " << round << ", row " << i << " of " << kept.size();
    }
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
}

TEST(TranscriptPlan, ScrollTargets) {
    const ChatMessage m = message(ChatRole::User, {text(QStringLiteral("Hi"))}, day1);
    EXPECT_EQ(TranscriptPlan::scrollTarget({}, {}), std::nullopt);
    EXPECT_EQ(TranscriptPlan::scrollTarget({m}, {}), m.id.toString(QUuid::WithoutBraces).toUpper());
    TranscriptPlan::Stream streaming;
    streaming.isStreaming = true;
    EXPECT_EQ(TranscriptPlan::scrollTarget({m}, streaming), QStringLiteral("tail"));
}
