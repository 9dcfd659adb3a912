/*
 * Feeds stream parts one at a time through applyStreamPart into an AgentTurnState, then compares
 * the resulting parts as JSON together with what each publication showed. A LiveReplySink carries
 * every publication: it holds the StreamTail, the generation of the turn it belongs to, a callback
 * that receives the parts and, when pacing is wanted, a second callback that only asks for a later
 * publication. The fixture starts a turn first, because a sink whose generation is no longer the
 * tail's current one publishes nothing. The closing tests take PublicationPacer and settledParts
 * on their own, without a tail.
 */
#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/StreamFold.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace orvel::agent::test {
namespace {

using Kind = StreamPart::Kind;

struct FoldRow {
    const char* name;
    std::vector<StreamPart> parts;
    QStringList publishedTexts;  // tail.text after each publication, in order
    // Compact JSON as partsJson writes it, with the keys of each object in alphabetical order, so
    // a row has to list them in that order as well.
    QString expectedParts;
    bool stops = false;
};

class StreamFoldTable : public ::testing::Test {
protected:
    StreamTail tail;
    // Written by the task given to tail.start. A sink built before that task has run would carry 0
    // instead of the turn's own number.
    quint64 generation = 0;

    void SetUp() override {
        // The task does nothing but record its generation. Draining the events afterwards lets a
        // task that is started through the event loop run before a test body reads the number.
        tail.start([this](quint64 g, TurnTask) { generation = g; });
        drainEvents();
    }
};

TEST_F(StreamFoldTable, FoldsEachSequenceIntoTheExpectedParts) {
    // The published texts join the text parts alone, so a reasoning or tool part repeats the text
    // before it: a, think, b gives "a", "a", "ab". An empty string in the list is a publication
    // without any text, while an empty list means nothing was published. The error row lists one
    // publication for two parts, since the error reaches the tail without going through the
    // callback.
    const std::vector<FoldRow> rows{
        {"two text deltas make one part and two publications",
         {textDelta(u"Hel"_s), textDelta(u"lo"_s)},
         {u"Hel"_s, u"Hello"_s},
         uR"([{"state":"streaming","text":"Hello","type":"text"}])"_s},
        {"text, reasoning, text make three parts",
         {textDelta(u"a"_s), reasoningDelta(u"think"_s), textDelta(u"b"_s)},
         {u"a"_s, u"a"_s, u"ab"_s},
         uR"([{"state":"streaming","text":"a","type":"text"},{"state":"streaming","text":"think","type":"reasoning"},{"state":"streaming","text":"b","type":"text"}])"_s},
        {"text after a tool call starts a new part below it",
         {textDelta(u"a"_s), toolPart(Kind::ToolCall, u"c1"_s, u"listTabs"_s, QJsonObject()), textDelta(u"b"_s)},
         {u"a"_s, u"a"_s, u"ab"_s},
         uR"([{"state":"streaming","text":"a","type":"text"},{"inputJSON":"{}","state":"input-available","toolCallId":"c1","toolName":"listTabs","type":"tool-listTabs"},{"state":"streaming","text":"b","type":"text"}])"_s},
        {"a first start-step adds no marker, a second adds one",
         {StreamPart::of(Kind::StartStep), StreamPart::of(Kind::StartStep)},
         {u""_s, u""_s},
         uR"([{"type":"step-start"}])"_s},
        {"an orphan tool-input delta is dropped and publishes nothing",
         {toolPart(Kind::ToolInputDelta, u"nope"_s, {}, {}, u"{"_s)},
         {},
         u"[]"_s},
        {"ignored kinds publish nothing",
         {StreamPart::of(Kind::Start), StreamPart::of(Kind::TextStart), StreamPart::of(Kind::FinishStep),
          StreamPart::of(Kind::Finish)},
         {},
         u"[]"_s},
        {"a tool result is stored as the handler's text in one JSON string",
         {toolPart(Kind::ToolInputStart, u"c1"_s, u"closeTab"_s),
          toolPart(Kind::ToolResult, u"c1"_s, u"closeTab"_s, u"{\"status\":\"denied\"}"_s)},
         {u""_s, u""_s},
         uR"([{"outputJSON":"\"{\\\"status\\\":\\\"denied\\\"}\"","state":"output-available","toolCallId":"c1","toolName":"closeTab","type":"tool-closeTab"}])"_s},
        {"a tool error keeps the input and adds the error text",
         {toolPart(Kind::ToolCall, u"c1"_s, u"readEditor"_s, QJsonObject{{"tabId"_L1, u"x"_s}}),
          toolPart(Kind::ToolError, u"c1"_s, u"readEditor"_s, {}, u"boom"_s)},
         {u""_s, u""_s},
         uR"([{"errorText":"boom","inputJSON":"{\"tabId\":\"x\"}","state":"output-error","toolCallId":"c1","toolName":"readEditor","type":"tool-readEditor"}])"_s},
        {"an error part fails and stops",
         {textDelta(u"a"_s), [] { StreamPart p = StreamPart::of(Kind::Error); p.text = u"gateway down"_s; return p; }()},
         {u"a"_s},
         uR"([{"state":"streaming","text":"a","type":"text"}])"_s,
         true},
    };
    for (const FoldRow& row : rows) {
        SCOPED_TRACE(row.name);
        // googletest calls SetUp once for the whole test, so it is called again here to give each
        // row a turn of its own on the shared tail.
        SetUp();
        AgentTurnState state;
        QStringList texts;
        ChatParts last;
        // Reading the tail inside the callback also pins the order: the tail must already hold the
        // new text when the callback runs, or the first row would record "" before "Hel".
        LiveReplySink sink{&tail, generation, [&](const ChatParts& parts) {
                               texts.append(tail.text());
                               last = parts;
                           }};
        bool stopped = false;
        // The call stands on the left of the "or", so each part is folded even after an earlier
        // one returned Stop, and a Stop once seen is kept.
        for (const StreamPart& part : row.parts)
            stopped = applyStreamPart(state, part, sink) == FoldOutcome::Stop || stopped;
        EXPECT_EQ(texts, row.publishedTexts);
        EXPECT_EQ(partsJson(state.parts), row.expectedParts);
        EXPECT_EQ(stopped, row.stops);
        if (row.stops) {
            EXPECT_EQ(tail.error(), std::optional<QString>(u"gateway down"_s));
        }
    }
}

TEST_F(StreamFoldTable, InputGrowsPieceByPieceUntilTheCallReplacesIt) {
    AgentTurnState state;
    QStringList inputs;
    LiveReplySink sink{&tail, generation, [&](const ChatParts& parts) {
                           const auto* tool = std::get_if<ChatToolPart>(&parts.last());
                           inputs.append(tool && tool->inputJSON ? *tool->inputJSON : u"<none>"_s);
                       }};
    applyStreamPart(state, toolPart(Kind::ToolInputStart, u"c1"_s, u"navigateBrowser"_s), sink);
    // A delta names only the call id; the tool name comes from the ToolInputStart before it.
    // Without that start the delta would be an orphan and be dropped, as the table shows.
    applyStreamPart(state, toolPart(Kind::ToolInputDelta, u"c1"_s, {}, {}, u"{\"url\":"_s), sink);
    applyStreamPart(state, toolPart(Kind::ToolInputDelta, u"c1"_s, {}, {}, u"\"a/b\"}"_s), sink);
    applyStreamPart(state, toolPart(Kind::ToolCall, u"c1"_s, u"navigateBrowser"_s, QJsonObject{{"url"_L1, u"a/b"_s}}),
                    sink);
    // The last entry is the call's arguments encoded anew, not the streamed pieces joined: the
    // slash arrives as a/b and ends as a\/b.
    EXPECT_EQ(inputs, (QStringList{u"<none>"_s, u"{\"url\":"_s, u"{\"url\":\"a/b\"}"_s, u"{\"url\":\"a\\/b\"}"_s}));
}

TEST_F(StreamFoldTable, AHandlerPartKeepsItsPlaceAndADeltaResetsTheState) {
    AgentTurnState state;
    // The callback is left empty, and the folds and handler publications below have to cope with
    // that.
    LiveReplySink sink{&tail, generation, {}};
    applyStreamPart(state, textDelta(u"before"_s), sink);
    applyStreamPart(state, toolPart(Kind::ToolCall, u"c1"_s, u"closeTab"_s, QJsonObject()), sink);
    ChatToolPart asking;
    asking.type = u"tool-closeTab"_s;
    asking.toolCallId = u"c1"_s;
    asking.toolName = u"closeTab"_s;
    asking.state = ChatToolState::ApprovalRequested;
    // The part has the call id c1, so it replaces the existing tool part at index 1 instead of
    // being appended. That is why two parts are still expected after the result.
    publishToolPart(state, asking, sink);
    applyStreamPart(state, toolPart(Kind::ToolResult, u"c1"_s, u"closeTab"_s, u"{}"_s), sink);
    ASSERT_EQ(state.parts.size(), 2);
    EXPECT_EQ(std::get<ChatToolPart>(state.parts[1]).state, ChatToolState::OutputAvailable);

    applyStreamPart(state, toolPart(Kind::ToolInputDelta, u"c1"_s, {}, {}, u"x"_s), sink);
    EXPECT_EQ(std::get<ChatToolPart>(state.parts[1]).state, ChatToolState::InputStreaming);

    // A start-step after a handler's part adds a marker even in the first step.
    AgentTurnState fresh;
    // The fresh state has no part with the id c1, so this one is appended. With the marker of the
    // start-step that makes two parts.
    publishToolPart(fresh, asking, sink);
    applyStreamPart(fresh, StreamPart::of(Kind::StartStep), sink);
    EXPECT_EQ(fresh.parts.size(), 2);
}

// The sink keeps the generation of the first turn, because the task of the second start does not
// store its own. The second delta therefore reaches neither the callback, which stays at one call,
// nor the text of the new turn.
TEST_F(StreamFoldTable, AStalePublicationChangesNothing) {
    AgentTurnState state;
    int calls = 0;
    LiveReplySink sink{&tail, generation, [&](const ChatParts&) { ++calls; }};
    applyStreamPart(state, textDelta(u"old"_s), sink);
    tail.stop();
    tail.start([](quint64, TurnTask) {});
    drainEvents();
    applyStreamPart(state, textDelta(u" more"_s), sink);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tail.text(), u""_s);
}

TEST_F(StreamFoldTable, APacedSinkPublishesDeltasTogetherAndEverythingElseAtOnce) {
    AgentTurnState state;
    QStringList texts;
    int requests = 0;
    // The fourth member makes the sink a paced one: a delta calls it instead of publishing, and
    // the parts wait until publishPendingParts or a publication that cannot wait.
    LiveReplySink sink{&tail, generation, [&](const ChatParts&) { texts.append(tail.text()); }, [&] { ++requests; }};
    for (const QString& piece : {u"a"_s, u"b"_s, u"c"_s})
        applyStreamPart(state, textDelta(piece), sink);
    EXPECT_TRUE(texts.isEmpty()) << "deltas wait for the pacer";
    EXPECT_EQ(requests, 3);
    publishPendingParts(state, sink);
    publishPendingParts(state, sink);
    EXPECT_EQ(texts, QStringList{u"abc"_s}) << "one publication, and none when nothing changed";

    applyStreamPart(state, textDelta(u"d"_s), sink);
    // The tool call publishes the waiting "d" along with itself, so "abcd" appears once and the
    // publishPendingParts after it finds nothing left to do.
    applyStreamPart(state, toolPart(Kind::ToolCall, u"c1"_s, u"listTabs"_s, QJsonObject()), sink);
    EXPECT_EQ(texts, (QStringList{u"abc"_s, u"abcd"_s})) << "a call publishes at once, the pending delta with it";
    publishPendingParts(state, sink);
    EXPECT_EQ(texts.size(), 2);
}

TEST(PublicationPacer, RunsAfterThePassAndThenWaitsOutItsInterval) {
    int runs = 0;
    // Thirty seconds is far longer than the test takes, so a second run within it can only mean
    // that the interval was not kept.
    PublicationPacer pacer(std::chrono::seconds(30), [&] { ++runs; });
    pacer.request();
    pacer.request();
    EXPECT_EQ(runs, 0) << "never inside the caller";
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    EXPECT_EQ(runs, 1) << "asking twice runs once";
    pacer.request();
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "the next run waits for the interval";
    // The request made after the first run is still waiting here; cancel withdraws it.
    pacer.cancel();
}

TEST(SettledParts, MarkTextAndReasoningDoneAndLeaveTheRest) {
    // No state is set on the tool part, so the expected "input-streaming" is its default, and
    // settling leaves it alone. Its missing input has no key in the JSON at all.
    ChatToolPart tool;
    tool.type = u"tool-listTabs"_s;
    tool.toolCallId = u"c"_s;
    tool.toolName = u"listTabs"_s;
    const ChatParts parts{ChatTextPart{u"text"_s, u"a"_s, ChatTextState::Streaming},
                          ChatReasoningPart{u"reasoning"_s, u"r"_s, ChatTextState::Streaming}, tool,
                          ChatStepStartPart{}};
    EXPECT_EQ(partsJson(settledParts(parts)),
              uR"([{"state":"done","text":"a","type":"text"},{"state":"done","text":"r","type":"reasoning"},{"state":"input-streaming","toolCallId":"c","toolName":"listTabs","type":"tool-listTabs"},{"type":"step-start"}])"_s);
}

}  // namespace
}  // namespace orvel::agent::test
