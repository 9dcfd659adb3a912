// The model client against a scripted loopback gateway: what the next step's
// prompt repeats, when another step runs, retries, and where the token may go.
#include "AgentTestSupport.h"
#include "FakeGateway.h"

#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "OrvelBramil/Agent/ModelMessages.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::agent::test {
namespace {

using Kind = StreamPart::Kind;

// Nests the fields under the provider's name: meta("p", {{"n", 1}}) gives {"p":{"n":1}}. The
// stream carries this shape as providerMetadata, and the expected prompts show it again,
// unchanged, as providerOptions.
QJsonObject meta(const char* provider, QJsonObject fields) {
    return QJsonObject{{QString::fromLatin1(provider), fields}};
}

// The list is taken by value, so the caller's row keeps its own parts without the finish. The one
// reason serves as both the unified and the raw finish reason.
QList<QJsonObject> withFinish(QList<QJsonObject> parts, const char* reason) {
    parts.append(FakeGateway::finish(reason, reason));
    return parts;
}

// GoogleTest builds a new fixture for each test, so the script, the recorded requests and
// adjustCall do not pass from one test to another. They do pass from row to row inside a test,
// which is why the row loops reset what they count. A test sets the script, calls run(), then
// reads parts and gateway.requests.
class GatewayClientTest : public ::testing::Test {
protected:
    // Declared first, so it is set up before the gateway and the network manager exist and is torn
    // down after both are gone.
    orvel::test::ScopedHome home;
    FakeGateway gateway;
    // Each client holds this by reference for its run. It is destroyed before the gateway, being
    // declared after it.
    QNetworkAccessManager network;
    // What the latest run yielded, in order; run() empties it before the client starts.
    QList<StreamPart> parts;
    // Changes the call of the next runs (smaller bounds and the like).
    std::function<void(GatewayCall&)> adjustCall;

    // One run of the client with the 34 tools (no workspace); true once it ended.
    bool run(const QUrl& accountBase = {}, qint64 maxReplyBytes = GatewayCall::kDefaultMaxReplyBytes) {
        // The fields below are the defaults of a run. adjustCall comes after them, so what it sets
        // wins, the maxReplyBytes argument included.
        GatewayCall call;
        call.maxReplyBytes = maxReplyBytes;
        // With no address given the run goes to the fixture's own gateway; the TLS and proxy tests
        // pass the address of another one.
        call.gatewayBase = gatewayBaseURL(accountBase.isEmpty() ? gateway.baseURL() : accountBase);
        call.apiKey = u"tok-1"_s;
        call.modelID = u"m/1"_s;
        call.system = u"SYS"_s;
        // Together with the system prompt this makes two messages, the two that repeatedMessages()
        // skips.
        call.messages = QJsonArray{userModelMessage(u"go"_s)};
        call.tools = buildAgentTools({});
        if (adjustCall)
            adjustCall(call);
        // Declared before the client, whose callback refers to it, so that the client is destroyed
        // first when run() returns.
        bool ended = false;
        parts.clear();
        GatewayModelClient client(network, std::move(call), [&](const StreamPart& part) {
            parts.append(part);
            // Three kinds of part end a run. The flag is kept once set, so a part that came after
            // the ending could not clear it.
            ended = ended || part.kind == Kind::Finish || part.kind == Kind::Error || part.kind == Kind::Abort;
        });
        client.start();
        // The fake gateway lives on this thread and answers through its sockets' signals, so
        // nothing moves until the event loop turns here. A false result means that no ending part
        // came, which the tests assert on before they read parts.
        return runUntil([&] { return ended; });
    }

    int count(Kind kind) const {
        return int(std::count_if(parts.begin(), parts.end(), [kind](const StreamPart& p) { return p.kind == kind; }));
    }

    // A scripted run and how it ends: the requests the gateway saw, and the
    // error the run ended with (none: it finished, in one step).
    struct Ending {
        // Shown by SCOPED_TRACE with a failure, which is how a failing row is told from the others
        // in the same loop.
        const char* name;
        // Steps past the ones the client should ask for are allowed: a success left waiting after
        // a 400 would turn the ending into a Finish if the client wrongly tried again.
        std::deque<ScriptedStep> script;
        // Counts tries, not steps of the conversation: two refusals and then a success make 3.
        int requests;
        QString error;
    };
    // An ASSERT that fails in here leaves this function and with it the remaining rows, but not
    // the test that called it; a caller that adds code after the call must expect it to run all
    // the same.
    void expectEndings(const std::vector<Ending>& rows) {
        for (const Ending& row : rows) {
            SCOPED_TRACE(row.name);
            // The gateway appends to this list for as long as it lives, so the count of a row has
            // to start from zero.
            gateway.requests.clear();
            gateway.script = row.script;
            ASSERT_TRUE(run());
            EXPECT_EQ(gateway.requests.size(), row.requests);
            // An answer that is not the stream begins no step, however many tries.
            EXPECT_EQ(count(Kind::StartStep), row.error.isEmpty() ? 1 : 0);
            // last() needs a non-empty list, so the row stops here when the run yielded nothing.
            ASSERT_FALSE(parts.isEmpty());
            if (row.error.isEmpty()) {
                EXPECT_EQ(parts.last().kind, Kind::Finish);
            } else {
                EXPECT_EQ(parts.last().kind, Kind::Error);
                EXPECT_EQ(parts.last().text, row.error);
            }
            // Drops the steps the row left unasked, such as the success after a refusal that is
            // not retried.
            gateway.script.clear();
        }
    }

    // The messages a request added after the system prompt and the user's "go".
    static QString repeatedMessages(const RecordedRequest& request) {
        // The array goes through a variant list because QJsonArray has no slicing of its own. The
        // result is compared as text, so key order matters: QJsonObject keeps its keys sorted, and
        // the expected strings therefore list them alphabetically. A request that repeats nothing
        // gives "[]".
        const QJsonArray prompt = request.json().value("prompt"_L1).toArray();
        return QString::fromUtf8(encodeJson(QJsonArray::fromVariantList(prompt.toVariantList().mid(2))));
    }
};

// Each row scripts a first reply with a tool call in it. The client answers the call and sends a
// second request, and that request's prompt must hold the first reply as an assistant message
// followed by a tool message with the result.
TEST_F(GatewayClientTest, TheNextStepRepeatsWhatTheStepSaidWithItsProviderMetadata) {
    // Used by the rows that are about something else than the call itself; its id c1 and its name
    // come back in the expected tool message.
    const QJsonObject listTabsCall{{"toolCallId"_L1, u"c1"_s}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, u"{}"_s}};
    // The tool message that answers listTabsCall: without a workspace the tool's output is the
    // text "[]". The array's closing bracket is missing here, since the rows append it after this
    // piece.
    const QString listTabsResult =
        uR"({"content":[{"output":{"type":"text","value":"[]"},"toolCallId":"c1","toolName":"listTabs","type":"tool-result"}],"role":"tool"})"_s;
    struct Row {
        const char* name;
        // The whole first reply, with its finish part; the second reply is the same for the rows
        // and is added in the loop.
        QList<QJsonObject> step;
        QString repeated;  // the second request's messages after the user's
    };
    // In the first row the signature sent with reasoning-end replaces the one from
    // reasoning-start, so s1 is repeated and not s0. The second reasoning keeps the metadata of
    // its start, as its end brings none, and stays in the prompt though its text is empty. Text
    // takes metadata from a delta. A call's metadata is repeated twice, on the call and on its
    // result. Further down, [1] and 7 both fail with "expected object", yet the array is repeated
    // as sent while the number becomes {}.
    const std::vector<Row> rows{
        {"signed and redacted reasoning, text and the call keep their metadata",
         withFinish({FakeGateway::part("reasoning-start", {{"id"_L1, u"r1"_s}, {"providerMetadata"_L1, meta("anthropic", {{"signature"_L1, u"s0"_s}})}}),
                     FakeGateway::part("reasoning-delta", {{"id"_L1, u"r1"_s}, {"delta"_L1, u"Hm."_s}}),
                     FakeGateway::part("reasoning-end", {{"id"_L1, u"r1"_s}, {"providerMetadata"_L1, meta("anthropic", {{"signature"_L1, u"s1"_s}})}}),
                     FakeGateway::part("reasoning-start", {{"id"_L1, u"r2"_s}, {"providerMetadata"_L1, meta("anthropic", {{"redactedData"_L1, u"x"_s}})}}),
                     FakeGateway::part("reasoning-end", {{"id"_L1, u"r2"_s}}),
                     FakeGateway::part("text-start", {{"id"_L1, u"t1"_s}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"t1"_s}, {"delta"_L1, u"On it."_s}, {"providerMetadata"_L1, meta("p", {{"n"_L1, 1}})}}),
                     FakeGateway::part("text-end", {{"id"_L1, u"t1"_s}}),
                     FakeGateway::part("tool-call", [&] {
                         // Works on a copy, so that listTabsCall stays without metadata for the
                         // rows below.
                         QJsonObject call = listTabsCall;
                         call.insert("providerMetadata"_L1, meta("anthropic", {{"id"_L1, u"k"_s}}));
                         return call;
                     }())},
                    "tool-calls"),
         uR"([{"content":[{"providerOptions":{"anthropic":{"signature":"s1"}},"text":"Hm.","type":"reasoning"},)"
         uR"({"providerOptions":{"anthropic":{"redactedData":"x"}},"text":"","type":"reasoning"},)"
         uR"({"providerOptions":{"p":{"n":1}},"text":"On it.","type":"text"},)"
         uR"({"input":{},"providerOptions":{"anthropic":{"id":"k"}},"toolCallId":"c1","toolName":"listTabs","type":"tool-call"}],"role":"assistant"},)"
         uR"({"content":[{"output":{"type":"text","value":"[]"},"providerOptions":{"anthropic":{"id":"k"}},"toolCallId":"c1","toolName":"listTabs","type":"tool-result"}],"role":"tool"}])"_s},
        {"an input that is not JSON is repeated as {} and answered with an error",
         withFinish({FakeGateway::part("tool-call", {{"toolCallId"_L1, u"c1"_s}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, u"{\"a\":"_s}})}, "tool-calls"),
         uR"([{"content":[{"input":{},"toolCallId":"c1","toolName":"listTabs","type":"tool-call"}],"role":"assistant"},)"
         uR"({"content":[{"output":{"type":"error-text","value":"Invalid input for tool listTabs: the input is not valid JSON"},"toolCallId":"c1","toolName":"listTabs","type":"tool-result"}],"role":"tool"}])"_s},
        {"an input that parses to an array is repeated as it is",
         withFinish({FakeGateway::part("tool-call", {{"toolCallId"_L1, u"c1"_s}, {"toolName"_L1, u"closeTab"_s}, {"input"_L1, u"[1]"_s}})}, "tool-calls"),
         uR"([{"content":[{"input":[1],"toolCallId":"c1","toolName":"closeTab","type":"tool-call"}],"role":"assistant"},)"
         uR"({"content":[{"output":{"type":"error-text","value":"Invalid input for tool closeTab: expected object"},"toolCallId":"c1","toolName":"closeTab","type":"tool-result"}],"role":"tool"}])"_s},
        {"an input that parses to a number is repeated as {}",
         withFinish({FakeGateway::part("tool-call", {{"toolCallId"_L1, u"c1"_s}, {"toolName"_L1, u"closeTab"_s}, {"input"_L1, u"7"_s}})}, "tool-calls"),
         uR"([{"content":[{"input":{},"toolCallId":"c1","toolName":"closeTab","type":"tool-call"}],"role":"assistant"},)"
         uR"({"content":[{"output":{"type":"error-text","value":"Invalid input for tool closeTab: expected object"},"toolCallId":"c1","toolName":"closeTab","type":"tool-result"}],"role":"tool"}])"_s},
        {"a step that ends with stop after a call still goes on",
         withFinish({FakeGateway::part("tool-call", listTabsCall)}, "stop"),
         uR"([{"content":[{"input":{},"toolCallId":"c1","toolName":"listTabs","type":"tool-call"}],"role":"assistant"},)"_s + listTabsResult + u"]"_s},
        {"a character split between two deltas is repeated whole",
         withFinish({FakeGateway::part("text-start", {{"id"_L1, u"t"_s}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"a"_s + QChar(0xD83C)}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, QChar(0xDF89) + u"b"_s}}),
                     FakeGateway::part("text-end", {{"id"_L1, u"t"_s}}), FakeGateway::part("tool-call", listTabsCall)},
                    "tool-calls"),
         uR"([{"content":[{"text":"a🎉b","type":"text"},)"
         uR"({"input":{},"toolCallId":"c1","toolName":"listTabs","type":"tool-call"}],"role":"assistant"},)"_s + listTabsResult + u"]"_s},
        {"interleaved runs keep their own text, in the order they began",
         withFinish({FakeGateway::part("text-start", {{"id"_L1, u"a"_s}}), FakeGateway::part("text-start", {{"id"_L1, u"b"_s}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"a"_s}, {"delta"_L1, u"A1 "_s}}),
                     FakeGateway::part("reasoning-start", {{"id"_L1, u"a"_s}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"b"_s}, {"delta"_L1, u"B1 "_s}}),
                     FakeGateway::part("reasoning-delta", {{"id"_L1, u"a"_s}, {"delta"_L1, u"R"_s}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"a"_s}, {"delta"_L1, u"A2"_s}}),
                     FakeGateway::part("text-delta", {{"id"_L1, u"b"_s}, {"delta"_L1, u"B2"_s}}),
                     FakeGateway::part("text-end", {{"id"_L1, u"a"_s}}), FakeGateway::part("text-end", {{"id"_L1, u"b"_s}}),
                     FakeGateway::part("reasoning-end", {{"id"_L1, u"a"_s}}), FakeGateway::part("tool-call", listTabsCall)},
                    "tool-calls"),
         uR"([{"content":[{"text":"A1 A2","type":"text"},{"text":"B1 B2","type":"text"},{"text":"R","type":"reasoning"},)"
         uR"({"input":{},"toolCallId":"c1","toolName":"listTabs","type":"tool-call"}],"role":"assistant"},)"_s + listTabsResult + u"]"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.requests.clear();
        // The second reply is plain text without a call, so the run has no reason for a third
        // request and ends there.
        gateway.script = {ScriptedStep{200, {}, row.step}, ScriptedStep{200, {}, FakeGateway::textReply(u"Done."_s)}};
        ASSERT_TRUE(run());
        // Stops the test before at(1), which needs a second request to exist.
        ASSERT_EQ(gateway.requests.size(), 2);
        EXPECT_EQ(repeatedMessages(gateway.requests.at(1)), row.repeated);
        EXPECT_EQ(parts.last().kind, Kind::Finish);
    }
}

// With a limit of 100 bytes, two deltas of 40 make 80 and are yielded; the third would make 120,
// so it is withheld and the error takes its place.
TEST_F(GatewayClientTest, AReplyPastItsLimitEndsWithAnErrorAfterTheDeltasThatFit) {
    constexpr qint64 kLimit = 100;
    const QString forty(40, u'a');
    // Tells bytes from characters: three of these are 120 bytes and pass the limit, while their 60
    // characters would not.
    const QString fortyInUtf8(20, u'\u00e9');  // twenty characters, forty bytes
    // The deltas come without a start part before them and are expected to be yielded all the
    // same. They share one id, so those of one kind belong to one run.
    const auto delta = [](const char* type, const QString& text) {
        return FakeGateway::part(type, {{"id"_L1, u"r"_s}, {"delta"_L1, text}});
    };
    // Begins the tool input that the tool-input-delta parts with the same id then fill.
    const auto toolStart = FakeGateway::part("tool-input-start", {{"id"_L1, u"r"_s}, {"toolName"_L1, u"listTabs"_s}});
    // Carries the id of toolStart, so the client can tell that this input is the one already
    // streamed.
    const auto call = [](const QString& input) {
        return FakeGateway::part("tool-call", {{"toolCallId"_L1, u"r"_s}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, input}});
    };
    // 9 characters before the filling, 29 of filling and 2 after it make 40, as long as the other
    // deltas but valid JSON, so that the call can be made and the run goes on to its second step.
    const QString input40 = u"{\"note\":\""_s + QString(29, u'n') + u"\"}"_s;
    // size() counts UTF-16 units, which equal the UTF-8 bytes here because the text is plain
    // ASCII.
    ASSERT_EQ(input40.size(), 40);
    struct Row {
        const char* name;
        QList<QJsonObject> step;
        // Text, reasoning and tool input deltas added up over the whole run. The row that finishes
        // has 3: one of tool input, one of text, and the "ok" of the second step.
        int deltas;     // the deltas yielded
        QString error;  // empty: the run finishes
    };
    // A call is measured by its whole input: 40 bytes of text and an input of 9 + 60 + 2 = 71 make
    // 111, so the call is not yielded. The row with the 2 MB delta also passes the limit of 100,
    // but the size of the event is what gets reported. In the last row 40 of input and 40 of text
    // fit; had the call's copy been added, the 120 would have ended the run.
    const std::vector<Row> rows{
        {"text", {delta("text-delta", forty), delta("text-delta", forty), delta("text-delta", forty)}, 2,
         replyTooLongMessage(kLimit)},
        {"reasoning", {delta("reasoning-delta", forty), delta("reasoning-delta", forty), delta("reasoning-delta", forty)}, 2,
         replyTooLongMessage(kLimit)},
        {"a streamed tool input",
         {toolStart, delta("tool-input-delta", forty), delta("tool-input-delta", forty), delta("tool-input-delta", forty)}, 2,
         replyTooLongMessage(kLimit)},
        {"a tool call's whole input", {delta("text-delta", forty), call(u"{\"note\":\""_s + QString(60, u'n') + u"\"}"_s)}, 1,
         replyTooLongMessage(kLimit)},
        {"text, reasoning and tool input together",
         {delta("text-delta", forty), delta("reasoning-delta", forty), toolStart, delta("tool-input-delta", forty)}, 2,
         replyTooLongMessage(kLimit)},
        {"text counted in UTF-8",
         {delta("text-delta", fortyInUtf8), delta("text-delta", fortyInUtf8), delta("text-delta", fortyInUtf8)}, 2,
         replyTooLongMessage(kLimit)},
        {"one event larger than an event may be",
         {delta("text-delta", forty), delta("text-delta", QString(2 * 1024 * 1024, u'b'))}, 1,
         u"The model gateway sent a part larger than 1 MB."_s},
        // 40 streamed, the same 40 again in the call, 40 of text, then "ok":
        // the input counts once.
        {"a streamed input repeated by its call counts once",
         {toolStart, delta("tool-input-delta", input40), call(input40), delta("text-delta", forty),
          FakeGateway::finish("tool-calls", "tool_use")},
         3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.requests.clear();
        // The second reply is for the row that finishes. For the others it lies ready, so that a
        // client that wrongly went on would be answered and show up in the request count.
        gateway.script = {ScriptedStep{200, {}, row.step}, ScriptedStep{200, {}, FakeGateway::textReply(u"ok"_s)}};
        ASSERT_TRUE(run({}, kLimit));
        const int deltas = count(Kind::TextDelta) + count(Kind::ReasoningDelta) + count(Kind::ToolInputDelta);
        // An empty error marks the row that runs to its end; it makes two requests, so it must
        // skip the check for a single one below.
        if (row.error.isEmpty()) {
            EXPECT_EQ(deltas, row.deltas);
            EXPECT_EQ(parts.last().kind, Kind::Finish);
            continue;
        }
        EXPECT_EQ(deltas, row.deltas);
        // An oversized call must not reach the caller, not even as a part.
        EXPECT_EQ(count(Kind::ToolCall), 0);
        EXPECT_EQ(parts.last().kind, Kind::Error);
        EXPECT_EQ(parts.last().text, row.error);
        EXPECT_EQ(gateway.requests.size(), 1) << "no step follows";
        gateway.script.clear();
    }
    // The rows build their expected text with this same function and so cannot notice a change of
    // wording. This line pins the sentence itself and how the default limit is written out.
    EXPECT_EQ(replyTooLongMessage(GatewayCall::kDefaultMaxReplyBytes),
              u"The reply grew past 16 MB, more than a model writes in one reply, and was stopped there."_s);
}

// Every count a gateway controls is bounded, and what the client keeps of a
// part counts toward the reply's size whatever field holds it.
TEST_F(GatewayClientTest, AReplyPastAnyOfItsBoundsEndsWithASentenceNamingIt) {
    // Chosen so that a row passes its own bound and stays under the others: eleven calls or runs
    // are far from 60 parts and from 4096 bytes. Raising one value means checking the rows against
    // the rest.
    constexpr int kCalls = 10;
    constexpr int kRuns = 10;
    constexpr qint64 kParts = 60;
    constexpr qint64 kBytes = 4096;
    // The lambda needs no capture, because the bounds are constants. Its maxReplyBytes replaces
    // the default that run() has filled in.
    adjustCall = [](GatewayCall& call) {
        call.maxReplyToolCalls = kCalls;
        call.maxReplyRuns = kRuns;
        call.maxReplyParts = kParts;
        call.maxReplyBytes = kBytes;
    };
    // Builds a list from a maker that gets the index from 0. The rows for the counted bounds ask
    // for one part more than allowed, so the last one is the part that must be held back.
    const auto many = [](int count, const std::function<QJsonObject(int)>& make) {
        QList<QJsonObject> list;
        for (int i = 0; i < count; ++i)
            list.append(make(i));
        return list;
    };
    // Gives ids such as c0 to c10. They have to differ, so that each part stands for a call or run
    // of its own.
    const auto n = [](const char* stem, int i) { return QString::fromLatin1(stem) + QString::number(i); };
    // One blob of 3000 characters fits in 4096 bytes and two do not, so the second part that
    // carries it ends the reply.
    const QJsonObject bigMetadata = meta("p", {{"blob"_L1, QString(3000, u'm')}});
    struct Row {
        const char* name;
        QList<QJsonObject> step;
        // The row about unread parts has nothing to count at its bound, so it names Finish with 0:
        // the 61st part ends the reply before the finish part is reached.
        Kind counted;   // the kind of part that stops at the bound
        int yielded;    // how many of them were yielded
        QString error;
    };
    // The rows end with the message of the bound they pass, and the yielded count shows that the
    // part at the bound still came through while the next one did not.
    const std::vector<Row> rows{
        {"tool inputs begun", many(kCalls + 1, [&](int i) {
             // The inputs are begun and never completed: a start alone already counts as a tool
             // call.
             return FakeGateway::part("tool-input-start", {{"id"_L1, n("c", i)}, {"toolName"_L1, u"listTabs"_s}});
         }),
         Kind::ToolInputStart, kCalls, replyTooManyToolCallsMessage(kCalls)},
        {"tool calls", many(kCalls + 1, [&](int i) {
             // These calls come whole, without a start before them, and count in the same way.
             return FakeGateway::part("tool-call", {{"toolCallId"_L1, n("c", i)}, {"toolName"_L1, u"listTabs"_s}, {"input"_L1, u"{}"_s}});
         }),
         Kind::ToolCall, kCalls, replyTooManyToolCallsMessage(kCalls)},
        {"text runs begun", many(kRuns + 1, [&](int i) { return FakeGateway::part("text-start", {{"id"_L1, n("t", i)}}); }),
         Kind::TextStart, kRuns, replyTooManyRunsMessage(kRuns)},
        {"text and reasoning deltas in turn, each a run where the reply is shown",
         many(kRuns + 1, [&](int i) {
             // Even indexes are text and odd ones reasoning, so each delta changes the kind and
             // opens a new run even though the id stays the same. Of the ten deltas that fit,
             // indexes 0 to 9, five are text, hence kRuns / 2.
             return FakeGateway::part(i % 2 ? "reasoning-delta" : "text-delta", {{"id"_L1, u"x"_s}, {"delta"_L1, u"d"_s}});
         }),
         Kind::TextDelta, kRuns / 2, replyTooManyRunsMessage(kRuns)},
        {"parts the turn does not read", many(int(kParts) + 1, [&](int) { return FakeGateway::part("response-metadata"); }),
         Kind::Finish, 0, replyTooManyPartsMessage(kParts)},
        {"metadata on starts, with a delta of one byte",
         many(4, [&](int i) {
             // Goes in pairs: index 0 starts t0 with the blob, 1 sends one byte to t0, and 2
             // starts t2 with the second blob. That makes more than 6000 bytes, so one start is
             // yielded and the second is not.
             return i % 2 ? FakeGateway::part("text-delta", {{"id"_L1, n("t", i - 1)}, {"delta"_L1, u"x"_s}})
                          : FakeGateway::part("text-start", {{"id"_L1, n("t", i)}, {"providerMetadata"_L1, bigMetadata}});
         }),
         Kind::TextStart, 1, replyTooLongMessage(kBytes)},
        {"metadata on a call", many(2, [&](int i) {
             // The input is a mere {}, so it is the metadata that takes the second call past the
             // limit.
             return FakeGateway::part("tool-call", {{"toolCallId"_L1, n("c", i)}, {"toolName"_L1, u"listTabs"_s},
                                                    {"input"_L1, u"{}"_s}, {"providerMetadata"_L1, bigMetadata}});
         }),
         Kind::ToolCall, 1, replyTooLongMessage(kBytes)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.requests.clear();
        // The finish reason asks for tool calls, so a client that overlooked the bound would send
        // a second request, and the count below would show it.
        gateway.script = {ScriptedStep{200, {}, withFinish(row.step, "tool-calls")}};
        ASSERT_TRUE(run());
        EXPECT_EQ(count(row.counted), row.yielded);
        ASSERT_FALSE(parts.isEmpty());
        EXPECT_EQ(parts.last().kind, Kind::Error);
        EXPECT_EQ(parts.last().text, row.error);
        EXPECT_EQ(gateway.requests.size(), 1) << "no step follows";
        gateway.script.clear();
    }
    // Pins the wording, with the default bound written with a thousands separator.
    EXPECT_EQ(replyTooManyToolCallsMessage(GatewayCall::kDefaultMaxReplyToolCalls),
              u"The reply made more than 1,000 tool calls, more than a model makes in one reply, and was stopped there."_s);
}

// Three tries are the most a step gets. The refused ones leave no trace in the parts:
// expectEndings wants a single StartStep after a success, however many refusals came before it.
TEST_F(GatewayClientTest, RefusedAttemptsAreTriedTwiceMoreAndShowNothing) {
    // The message is put between the quotes of the JSON body as it is, so it must hold nothing
    // that JSON would need escaped.
    const auto refusal = [](int status, QList<QPair<QByteArray, QByteArray>> headers, const char* message) {
        ScriptedStep step{status, QByteArray(R"({"error":{"message":")") + message + R"("}})", {}};
        step.headers = std::move(headers);
        return step;
    };
    const ScriptedStep ok{200, {}, FakeGateway::textReply(u"fine"_s)};
    // The retry hints keep the test short: without them the waits would be the back-off of 2 and
    // then 4 seconds. When the third try is refused as well, the error is that of the last answer,
    // "c", and not of the first. In the last row the waiting success stays unused, since a 400 is
    // not tried again.
    expectEndings({
        {"429 waits as retry-after-ms asks, then succeeds", {refusal(429, {{"retry-after-ms", "20"}}, "slow"), ok}, 2, {}},
        {"503 waits as retry-after asks, then succeeds", {refusal(503, {{"retry-after", "0"}}, "busy"), ok}, 2, {}},
        {"two refusals, then success", {refusal(500, {{"retry-after", "0"}}, "a"), refusal(529, {{"retry-after", "0"}}, "b"), ok}, 3, {}},
        {"a third refusal fails with its own message",
         {refusal(500, {{"retry-after", "0"}}, "a"), refusal(502, {{"retry-after", "0"}}, "b"), refusal(503, {{"retry-after", "0"}}, "c")},
         3,
         u"The model gateway answered 503: c"_s},
        {"a refusal that is not worth retrying fails at once", {refusal(400, {{"retry-after", "0"}}, "bad request"), ok}, 1,
         u"The model gateway answered 400: bad request"_s},
    });
}

// The stream is read no further ahead than a megabyte; an error body is
// read as it comes, so a long one cannot keep the answer from finishing.
TEST_F(GatewayClientTest, ARefusalWithAHugeBodyStillEndsTheRun) {
    // Three megabytes, well past the one megabyte the stream may be read ahead, so a client that
    // applied that bound to an error body would wait for an end that never comes.
    const QByteArray message(3 * 1024 * 1024, 'm');
    gateway.script = {ScriptedStep{400, R"({"error":{"message":")" + message + R"("}})", {}}};
    ASSERT_TRUE(run());
    EXPECT_EQ(parts.last().kind, Kind::Error);
    EXPECT_TRUE(parts.last().text.startsWith(u"The model gateway answered 400: "_s)) << parts.last().text.left(80).toStdString();
    // The gateway's message is cut to a readable length; shown whole it would be three million
    // characters.
    EXPECT_LT(parts.last().text.size(), 1000);
}

// An answer that never comes whole is ended at the limit it passes, with a
// sentence naming the limit, and its connection is closed; it is not tried
// again. The time limits are shortened here so the rows end soon; the size
// limits are the defaults.
TEST_F(GatewayClientTest, AnAnswerThatNeverComesWholeEndsAtItsLimitAndItsConnectionCloses) {
    // Both waits must be long enough for an ordinary loopback exchange and short enough for the
    // rows. At a line every 20 ms the slow head sends about 20 lines in 400 ms, far below 64 KB,
    // so that row ends at the time limit and not at the size limit.
    adjustCall = [](GatewayCall& call) {
        call.limits.headTime = std::chrono::milliseconds(400);
        call.limits.firstByteTime = std::chrono::milliseconds(400);
    };
    const auto hostile = [](Hostile kind) {
        ScriptedStep step;
        step.hostile = kind;
        return step;
    };
    // The fake gateway writes these bytes and closes the connection itself, so the rows built with
    // this have closedByClient false.
    const auto raw = [](QByteArray answer) {
        ScriptedStep step;
        step.rawAnswer = std::move(answer);
        return step;
    };
    struct Row {
        const char* name;
        ScriptedStep step;
        QString error;
        // Decides how many StartStep parts are expected: one if the head was good and the trouble
        // came in the body, none if the head never came whole or was not HTTP.
        bool accepted;        // a whole head of 200 came, which begins the step
        bool closedByClient;  // the stand-in kept its side open
    };
    // The two time limits follow each other: with no whole head the first one runs out, and after
    // a good head the wait for the first byte of the body does. Headers and a chunk size line have
    // size limits of their own, 64 KB and 4 KB. In the row with "zz" the chunk size is not a
    // hexadecimal number, so the body cannot be cut into chunks at all.
    const std::vector<Row> rows{
        {"a head of header lines without end", hostile(Hostile::EndlessHead),
         u"The model gateway began its answer with more than 64 KB of headers, more than a gateway sends, and the "
         u"connection was closed."_s,
         false, true},
        {"a head that trickles without end", hostile(Hostile::SlowEndlessHead),
         u"The model gateway did not begin its answer within 400 ms, and the connection was closed."_s, false, true},
        {"no answer at all", hostile(Hostile::Silent),
         u"The model gateway did not begin its answer within 400 ms, and the connection was closed."_s, false, true},
        {"a head, then nothing", hostile(Hostile::SilentAfterHead),
         u"The model gateway accepted the request but sent nothing of the reply within 400 ms, and the connection was "
         u"closed."_s,
         true, true},
        {"a chunk size line without end", hostile(Hostile::EndlessChunkLine),
         u"The model gateway sent a chunk header longer than 4 KB, which no gateway sends, and the connection was "
         u"closed."_s,
         true, true},
        {"a chunk size that is no number",
         raw("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\ndata: {}\r\n"),
         u"The model gateway broke the chunked framing of its answer, and the connection was closed."_s, true, false},
        {"something that is not HTTP", raw("SSH-2.0-OpenSSH_9.2\r\n"),
         u"What answered at the model gateway's address does not speak HTTP, and the connection was closed."_s, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gateway.requests.clear();
        // A running count over the gateway's life, so it is reset for the row's comparison with 1.
        gateway.hostileClosed = 0;
        // Were the request tried again, the second step would answer it and the run would finish
        // with "late" instead of the error.
        gateway.script = {row.step, ScriptedStep{200, {}, FakeGateway::textReply(u"late"_s)}};
        ASSERT_TRUE(run());
        ASSERT_FALSE(parts.isEmpty());
        EXPECT_EQ(parts.last().kind, Kind::Error);
        EXPECT_EQ(parts.last().text, row.error);
        EXPECT_EQ(count(Kind::StartStep), row.accepted ? 1 : 0);
        EXPECT_EQ(gateway.requests.size(), 1) << "a limit passed is not tried again";
        if (row.closedByClient) {
            // The run can end before the gateway has noticed the closed connection, so this lets
            // the event loop turn until it does instead of reading the count at once.
            EXPECT_TRUE(runUntil([&] { return gateway.hostileClosed == 1; })) << "the connection stays open";
        }
        gateway.script.clear();
    }
    // Checks the default limits through their sentences, without waiting 60 seconds for them. It
    // also shows the unit changing from ms to seconds.
    const GatewayExchangeLimits defaults;
    EXPECT_EQ(exchangeFailureMessage(GatewayExchange::Failure::HeadTooSlow, defaults),
              u"The model gateway did not begin its answer within 60 seconds, and the connection was closed."_s);
    EXPECT_EQ(exchangeFailureMessage(GatewayExchange::Failure::FirstByteTooSlow, defaults),
              u"The model gateway accepted the request but sent nothing of the reply within 60 seconds, and the "
              u"connection was closed."_s);
}

// Stop, while a gateway sends header lines as fast as they are taken (and
// the head's limit is far off), closes the connection: the stand-in sees it
// close and can send nothing more. Qt's transport kept reading such a head
// after its request was aborted.
TEST_F(GatewayClientTest, StopClosesTheConnectionOfAnAnswerThatNeverBegins) {
    ScriptedStep endless;
    endless.hostile = Hostile::EndlessHead;
    gateway.script = {endless};
    // Lives outside the lambdas so that the signal, once given, stays given on later calls.
    bool stop = false;
    adjustCall = [&](GatewayCall& call) {
        // A head limit of 1 GB. At the default of 64 KB the answer would end with an error long
        // before the 4 MB at which Stop is given below.
        call.limits.sizes.headBytes = 1LL << 30;
        call.abortSignal = [&] {
            // Stops after 4 MB have been written, when the head is in full flow. The client calls
            // this function repeatedly during the run, so the condition is looked at anew as the
            // bytes grow.
            stop = stop || gateway.hostileBytes > 4 * 1024 * 1024;
            return stop;
        };
    };
    ASSERT_TRUE(run());
    // A stop is reported as Abort and not as Error, though the connection ends early in both
    // cases.
    EXPECT_EQ(parts.last().kind, Kind::Abort);
    ASSERT_TRUE(runUntil([&] { return gateway.hostileClosed == 1; })) << "the connection stays open after Stop";
}

// What a gateway, a proxy or a network in front of it answers instead of
// the stream is told in words: the status with the page's title or text, and
// a web page sent as the answer (a network's sign-in page) as such.
TEST_F(GatewayClientTest, AnAnswerThatIsNotTheStreamIsToldInWords) {
    // The retry hint of 0 is there for the 502 row, whose page is asked for three times without a
    // pause between the tries.
    const auto page = [](int status, const char* type, QByteArray body) {
        ScriptedStep step{status, std::move(body), {}};
        step.contentType = type;
        step.headers = {{"retry-after", "0"}};
        return step;
    };
    // The title repeats the status, and the expected message has it once: "answered 502: Bad
    // Gateway".
    const QByteArray nginx502 = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
                                "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
    // Covers what must not show up as text: the style rule, the comment, and a script whose "<"
    // opens no tag. It also covers the forms of character references, named, decimal and
    // hexadecimal. The line break between the heading and the paragraph becomes a single space.
    const QByteArray untitled = "<!DOCTYPE html><html><head><style>body{color:red}</style><script>var x = 1 < 2;</script>"
                                "</head><body><!-- note --><h1>Not&nbsp;Found</h1>\n<p>The route &lt;v4&gt; is &#8220;gone&#x201D;."
                                "</p></body></html>";
    // Sent with status 200, so the status alone would not reveal it; its title needs its &amp;
    // decoded.
    const QByteArray portal = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Hotel WiFi &amp; Login</title></head>"
                              "<body><form>Room number</form></body></html>";
    // About 690 characters of text, well past the 200 that are shown.
    QByteArray wordy = "<html><body><p>";
    for (int i = 0; i < 100; ++i)
        wordy += "word" + QByteArray::number(i) + ' ';
    wordy += "</p></body></html>";
    // A page is recognised by its content as well as its type: the text/plain row starts with
    // blanks and a lower-case doctype. JSON is left alone, so the tags in "Bad <b>model</b>" stay,
    // and JSON without an error message is shown whole. An empty body leaves the status without a
    // colon. In the last row the title is never closed, so the page counts as untitled: "x", a
    // space and 198 ampersands make the 200 characters. Its thousands of loose ampersands and open
    // script tags would be slow for a reader that searched to the end for each.
    expectEndings({
        {"a proxy's 502 page, tried three times", {page(502, "text/html", nginx502), page(502, "text/html", nginx502), page(502, "text/html", nginx502)},
         3, u"The model gateway answered 502: Bad Gateway"_s},
        {"a page without a title gives its text", {page(404, "text/html; charset=utf-8", untitled)}, 1,
         u"The model gateway answered 404: Not Found The route <v4> is \u201Cgone\u201D."_s},
        {"a page sent as plain text is still a page", {page(403, "text/plain", "\n  <!doctype html><title>Access denied</title>")}, 1,
         u"The model gateway answered 403: Access denied"_s},
        {"a page's text is bounded", {page(400, "text/html", wordy)}, 1,
         u"The model gateway answered 400: "_s + [] {
             // Builds the expected text apart from the page: the words joined by single spaces,
             // cut at 200 characters, with an ellipsis for the rest.
             QStringList words;
             for (int i = 0; i < 100; ++i)
                 words.append(u"word"_s + QString::number(i));
             return words.join(u' ').left(200) + QChar(0x2026);
         }()},
        {"a network's sign-in page instead of the stream", {page(200, "text/html", portal)}, 1,
         u"The model gateway answered with a web page instead of a stream of the reply (\u201CHotel WiFi & Login\u201D). "
         u"A network that wants a sign-in first answers so: sign in to it in a browser, then send again."_s},
        {"an error message in JSON is shown as it is", {page(400, "application/json", R"({"error":{"message":"Bad <b>model</b>"}})")}, 1,
         u"The model gateway answered 400: Bad <b>model</b>"_s},
        {"a message in JSON instead of the stream",
         {page(200, "application/json; charset=utf-8", R"({"error":{"message":"Model not available","type":"invalid_request"}})")}, 1,
         u"The model gateway answered with a message instead of a stream of the reply: Model not available"_s},
        {"an answer in JSON that is no error message", {page(200, "application/problem+json", R"({"title":"Unavailable"})")}, 1,
         u"The model gateway answered with a message instead of a stream of the reply: {\"title\":\"Unavailable\"}"_s},
        {"an empty refusal names its status", {page(401, "text/html", "")}, 1, u"The model gateway answered 401"_s},
        {"a page of markup left open reads in one pass",
         {page(400, "text/html", "<!DOCTYPE html><title>x<body>" + QByteArray(20000, '&') + QByteArray("<script>").repeated(2000))},
         1, u"The model gateway answered 400: x "_s + QString(198, u'&') + QChar(0x2026)},
    });
}

TEST(GatewayRetryDelay, BacksOffExponentiallyUnlessTheAnswerAsksForAReasonableWait) {
    // A fixed time passed to the function, so that the rows with HTTP dates give the same wait
    // whenever the test runs.
    const QDateTime now = QDateTime::fromString(u"2026-03-01T09:30:00Z"_s, Qt::ISODate);
    struct Row {
        const char* name;
        // The back-off doubles from 2000 ms with each retry: 0 gives 2000, 1 gives 4000, and 6
        // gives 128000.
        int retriesSoFar;
        // An empty value stands for an answer without that header, here and in retryAfter.
        QByteArray retryAfterMs;
        QByteArray retryAfter;
        qint64 expectedMs;
    };
    // A hint is taken when it is not negative and is either under a minute or shorter than the
    // back-off. So "60" loses to 2000 ms on the first retry, while "90" wins after six, where the
    // back-off would be 128000 ms. A date counts from now: 09:30:30 is 30 seconds ahead, and
    // 09:29:00 is a minute past and is ignored. The milliseconds header goes first, but an
    // unreadable one lets the other be read.
    const std::vector<Row> rows{
        {"first retry without a hint", 0, "", "", 2000},
        {"second retry without a hint", 1, "", "", 4000},
        {"milliseconds", 0, "250", "", 250},
        {"milliseconds win over seconds", 0, "250", "7", 250},
        {"fractional seconds", 0, "", "1.5", 1500},
        {"an HTTP date", 0, "", "Sun, 01 Mar 2026 09:30:30 GMT", 30000},
        {"a date in the past", 0, "", "Sun, 01 Mar 2026 09:29:00 GMT", 2000},
        {"a minute or more is too long", 0, "", "60", 2000},
        {"but not when the back-off is longer still", 6, "", "90", 90000},
        {"a negative wait", 1, "-5", "", 4000},
        {"milliseconds that are no number fall back to seconds", 0, "soon", "3", 3000},
        {"nothing usable", 0, "soon", "later", 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gatewayRetryDelay(row.retriesSoFar, row.retryAfterMs, row.retryAfter, now).count(), row.expectedMs);
    }
    // Refusals that may pass with time: timeouts, conflicts, rate limits and the 5xx range up to
    // its last value, 599.
    for (const int status : {408, 409, 429, 500, 503, 599})
        EXPECT_TRUE(isRetryableGatewayStatus(status)) << status;
    // Faults of the request or the token, which the same request would meet again.
    for (const int status : {400, 401, 403, 404, 422})
        EXPECT_FALSE(isRetryableGatewayStatus(status)) << status;
}

TEST_F(GatewayClientTest, AStreamThatStartsWithAByteOrderMarkLosesNoPart) {
    // The delta is deliberately the first event, directly behind the mark. Were the mark taken as
    // part of that event's field name, the event would be skipped as unknown and no delta would be
    // counted.
    ScriptedStep marked{200, {}, {FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"first"_s}}),
                                  FakeGateway::finish("stop", "stop")}};
    marked.byteOrderMark = true;
    gateway.script = {marked};
    ASSERT_TRUE(run());
    ASSERT_EQ(count(Kind::TextDelta), 1);
    EXPECT_EQ(parts.last().kind, Kind::Finish);
}

// The gateway is reached over TLS as over a plain connection, and only with
// a certificate the system trusts: another ends the step (after the tries of
// an answer that never came) before a byte of the request, and so of the
// token, is sent.
TEST_F(GatewayClientTest, OverTlsTheGatewayIsReachedOnlyWithATrustedCertificate) {
    // A second gateway beside the fixture's plain one, which stays idle in this test.
    FakeGateway secure(FakeGateway::Transport::Tls);
    // Nothing is scripted yet, since no request should get as far as being answered.
    ASSERT_TRUE(run(secure.baseURL()));
    EXPECT_EQ(parts.last().kind, Kind::Error);
    EXPECT_TRUE(parts.last().text.startsWith(u"The model gateway could not be reached: "_s)) << parts.last().text.toStdString();
    EXPECT_TRUE(secure.requests.isEmpty());

    // The default TLS configuration belongs to the whole process, so the old one is kept here to
    // be put back after the run.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = system;
    trusting.addCaCertificates(FakeGateway::certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    secure.script = {ScriptedStep{200, {}, FakeGateway::textReply(u"over TLS"_s)}};
    const bool ended = run(secure.baseURL());
    // Put back before any assertion, because a failing ASSERT leaves the test at once and would
    // let later tests trust the test certificate.
    QSslConfiguration::setDefaultConfiguration(system);
    ASSERT_TRUE(ended);
    ASSERT_EQ(parts.last().kind, Kind::Finish) << parts.last().text.toStdString();
    ASSERT_EQ(count(Kind::TextDelta), 1);
    // Dereferenced without a check for the end of the list, which the count asserted above rules
    // out.
    EXPECT_EQ(std::find_if(parts.begin(), parts.end(), [](const StreamPart& p) { return p.kind == Kind::TextDelta; })->text,
              u"over TLS"_s);
    ASSERT_EQ(secure.requests.size(), 1);
    // The gateway sees the token that run() sets, decrypted from the TLS connection.
    EXPECT_EQ(secure.requests.at(0).header("authorization"), std::optional<QByteArray>("Bearer tok-1"));
    EXPECT_EQ(secure.requests.at(0).header("host"), std::optional<QByteArray>("localhost:" + QByteArray::number(secure.baseURL().port())));
}

// A network's proxy: tunnels each CONNECT to that port on loopback, and
// records the request line it was asked with.
class TunnellingProxy {
public:
    // Port 0 lets the system choose a free port, which port() then reports.
    TunnellingProxy() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket* client = server_.nextPendingConnection())
                tunnel(client);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Request lines in the order the CONNECT heads were completed, added before the upstream
    // connection is tried.
    QList<QByteArray> asked;

private:
    // A connection goes through three phases, told apart by the upstream socket's state. While it
    // is unconnected, bytes are gathered until the CONNECT head is whole. While it is connecting,
    // further bytes wait in head. Once it is connected, bytes are passed straight through both
    // ways. The upstream socket is a child of the client's, so it goes when the client's does.
    void tunnel(QTcpSocket* client) {
        auto* upstream = new QTcpSocket(client);
        // Shared by the two handlers that fill and empty it, which run long after this function
        // has returned.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, head] {
            if (upstream->state() == QAbstractSocket::ConnectedState) {
                upstream->write(client->readAll());
                return;
            }
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            // Waits for more when the head is incomplete. When the upstream is already connecting,
            // the bytes just added stay in head for the connected handler, and the CONNECT is not
            // carried out twice.
            if (end < 0 || upstream->state() != QAbstractSocket::UnconnectedState)
                return;
            const QByteArray line = head->left(head->indexOf("\r\n"));
            asked.append(line);
            // What remains after the blank line already belongs to the tunnel and must reach the
            // gateway without the CONNECT head in front.
            head->remove(0, end + 4);
            // For "CONNECT gateway.invalid:4433 HTTP/1.1" the second word is gateway.invalid:4433
            // and its second half 4433. The host is dropped on purpose: the name cannot be found,
            // and the gateway listens on loopback at that port.
            upstream->connectToHost(QHostAddress::LocalHost, quint16(line.split(' ').value(1).split(':').value(1).toUInt()));
        });
        QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, head] {
            // Has to go out before anything from the gateway does, since the client starts TLS
            // once it has read this answer.
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            // Sends what arrived during connecting and leaves head empty; later bytes no longer
            // pass through it.
            upstream->write(std::exchange(*head, {}));
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // The end of one side closes the other. disconnectFromHost() first writes out what is
        // still buffered, so the tail of an answer is not cut off.
        QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
    }
    // Declared after asked and so destroyed before it, along with the client sockets it owns,
    // whose handlers append to asked.
    QTcpServer server_;
};

// Settings that name a proxy for https addresses only (https_proxy set,
// http_proxy not), as the system's settings answer: asked for an https URL,
// the proxy; asked for a bare connection to a host and port, none.
class HttpsProxySettings : public QNetworkProxyFactory {
public:
    explicit HttpsProxySettings(quint16 port) : port_(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        // The kind of query is what the test turns on. A client that asked for a host and port
        // would be told to connect directly, and could not, as the gateway's name is not found.
        // The direct entry after the proxy is the second choice in the list.
        if (query.queryType() == QNetworkProxyQuery::UrlRequest && query.url().scheme() == "https"_L1)
            return {QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, port_), QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    quint16 port_;
};

// The gateway is reached through the proxy the settings name for its
// address, asked for as the network access manager asks: for the https URL.
// (Loopback is never proxied, so the gateway goes by a name only the proxy
// can reach.)
TEST_F(GatewayClientTest, TheGatewayIsReachedThroughTheProxyTheSettingsNameForItsAddress) {
    FakeGateway secure(FakeGateway::Transport::Tls);
    // The port is that of the real gateway, because the proxy connects to the port it is asked
    // for; the name is one the certificate covers.
    const QUrl address(u"https://gateway.invalid:"_s + QString::number(secure.baseURL().port()));
    TunnellingProxy proxy;
    // Installing a factory replaces the use of the system's settings, so whether they were in use
    // is noted first.
    const bool systemProxies = QNetworkProxyFactory::usesSystemConfiguration();
    // Qt takes ownership of the factory and deletes it when it is replaced, so the test does not.
    QNetworkProxyFactory::setApplicationProxyFactory(new HttpsProxySettings(proxy.port()));
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = system;
    trusting.addCaCertificates(FakeGateway::certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    secure.script = {ScriptedStep{200, {}, FakeGateway::textReply(u"through the proxy"_s)}};
    const bool ended = run(address);
    // The TLS and proxy settings hold for the whole process and are put back before the first
    // assertion can leave the test. The system setting comes last, because removing the factory
    // would undo it.
    QSslConfiguration::setDefaultConfiguration(system);
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    QNetworkProxyFactory::setUseSystemConfiguration(systemProxies);
    ASSERT_TRUE(ended);
    ASSERT_EQ(parts.last().kind, Kind::Finish) << parts.last().text.toStdString();
    // Exactly one CONNECT, and with the name rather than an address: the client leaves finding the
    // host to the proxy.
    EXPECT_EQ(proxy.asked, QList<QByteArray>{"CONNECT gateway.invalid:" + QByteArray::number(address.port()) + " HTTP/1.1"});
    ASSERT_EQ(secure.requests.size(), 1);
    EXPECT_EQ(secure.requests.at(0).header("authorization"), std::optional<QByteArray>("Bearer tok-1"));
}

// An address whose network loses each connection: a listener whose queue
// is full, so that a new connection's first packet is dropped, and dropped
// again each time it is sent, until the connecting side gives up.
class Unanswering {
public:
    Unanswering(const char* address, quint16 port) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        inet_pton(AF_INET, address, &where.sin_addr);
        const auto* at = reinterpret_cast<const sockaddr*>(&where);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The backlog of 0 asks for the shortest queue, and nothing ever accepts from it. The
        // listener has to stand before the fillers connect, or they would be refused instead of
        // queued.
        listening = ::bind(listener_, at, sizeof where) == 0 && ::listen(listener_, 0) == 0;
        for (int& filler : fillers_) {
            // Non-blocking, because a connection that finds the queue full would otherwise hold up
            // the test here. The results are not looked at: a connection still under way is just
            // what is wanted.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, at, sizeof where);
        }
    }
    // The sockets stay open for the object's whole life, as closing a filler earlier could make
    // room in the queue.
    ~Unanswering() {
        for (const int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    // False when the address could not be bound. The test asserts it, since connections would then
    // be refused at once and the case of a lost connection would not be tried.
    bool listening = false;

private:
    int listener_ = -1;
    // More connections than a queue with a backlog of 0 takes on Linux, so that it is full before
    // the client comes.
    int fillers_[3] = {};
};

// A host found at several addresses is reached at the first that connects:
// one that never takes the connection holds up neither the request nor the
// step (the time limit here is shorter than the half minute a connection
// takes to give up).
TEST(GatewayExchangeTest, AHostAtSeveralAddressesIsReachedAtTheFirstThatConnects) {
    FakeGateway gateway;
    const quint16 port = quint16(gateway.baseURL().port());
    // On the gateway's own port but another loopback address: the exchange uses the URL's port for
    // each address, so both have to listen on the same one.
    const Unanswering lost("127.0.0.2", port);
    ASSERT_TRUE(lost.listening);
    gateway.script = {ScriptedStep{200, {}, FakeGateway::textReply(u"reached"_s)}};
    GatewayExchangeLimits limits;
    // Short enough that waiting for the first address to give up would pass this limit and end the
    // exchange with a failure.
    limits.headTime = std::chrono::seconds(20);
    // The unanswering address is listed first, so an exchange that tried one address at a time
    // would get stuck on it. The addresses are handed over ready-made, and the URL's host name
    // plays no part in finding them.
    GatewayExchange exchange({QUrl(u"http://localhost:"_s + QString::number(port) + u"/v1/ai/language-model"_s),
                              {{"Content-Type", "application/json"}},
                              "{}",
                              {QHostAddress(u"127.0.0.2"_s), QHostAddress(QHostAddress::LocalHost)}},
                             limits, 1 << 20, QNetworkProxy(QNetworkProxy::NoProxy));
    QByteArray body;
    bool ended = false;
    QObject::connect(&exchange, &GatewayExchange::readyRead, [&] { body += exchange.read(); });
    QObject::connect(&exchange, &GatewayExchange::ended, [&] {
        // Takes what is left after the last readyRead, so that body is complete when ended lets
        // the test go on.
        body += exchange.read();
        ended = true;
    });
    exchange.start();
    ASSERT_TRUE(runUntil([&] { return ended; }, 60000));
    EXPECT_EQ(exchange.failure(), GatewayExchange::Failure::None) << exchange.failureDetail().toStdString();
    EXPECT_EQ(exchange.status(), 200);
    EXPECT_TRUE(body.contains("reached"));
    ASSERT_EQ(gateway.requests.size(), 1);
    // The Host header keeps the URL's name, whichever address the connection was made to.
    EXPECT_EQ(gateway.requests.at(0).header("host"), std::optional<QByteArray>("localhost:" + QByteArray::number(port)));
}

// The certificate is checked against the URL's host name, whatever address
// that name was found at: one the system trusts, for that address but not
// for that name, ends the exchange before a byte of the request is sent.
TEST(GatewayExchangeTest, TheCertificateIsCheckedAgainstTheHostNameNotTheAddress) {
    FakeGateway secure(FakeGateway::Transport::Tls);
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = system;
    trusting.addCaCertificates(FakeGateway::certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    // Both exchanges go to the same gateway at the same loopback address and trust the same
    // certificate, so the host name is the one thing that can make them end differently.
    const auto exchangeWith = [&](const QString& host) {
        GatewayExchange::Request request{QUrl(u"https://"_s + host + u":"_s + QString::number(secure.baseURL().port()) + u"/"_s),
                                         {{"Authorization", "Bearer tok-1"}},
                                         "{}",
                                         {QHostAddress(QHostAddress::LocalHost)}};
        auto exchange = std::make_unique<GatewayExchange>(std::move(request), GatewayExchangeLimits{}, 1 << 20,
                                                          QNetworkProxy(QNetworkProxy::NoProxy));
        bool ended = false;
        QObject::connect(exchange.get(), &GatewayExchange::ended, [&] { ended = true; });
        exchange->start();
        // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
        // returns the exchange.
        EXPECT_TRUE(runUntil([&] { return ended; }));
        return exchange;
    };
    const auto other = exchangeWith(u"other.invalid"_s);
    const auto named = exchangeWith(u"gateway.invalid"_s);
    // Both exchanges are over by now, and no assertion that could leave the test comes before the
    // old configuration is back.
    QSslConfiguration::setDefaultConfiguration(system);
    // A failed certificate check counts as a gateway not reached, and no response head exists.
    EXPECT_EQ(other->failure(), GatewayExchange::Failure::NotReached);
    EXPECT_FALSE(other->hasHead());
    EXPECT_EQ(named->failure(), GatewayExchange::Failure::None) << named->failureDetail().toStdString();
    EXPECT_EQ(named->status(), 200);
    ASSERT_EQ(secure.requests.size(), 1) << "only the exchange with the certificate's name sends its request";
    EXPECT_EQ(secure.requests.at(0).header("host"), std::optional<QByteArray>("gateway.invalid:" + QByteArray::number(secure.baseURL().port())));
}

TEST_F(GatewayClientTest, TheTokenIsNeverSentToAnAddressTheAccountClientRefuses) {
    const QString port = QString::number(gateway.baseURL().port());
    // The address is refused with and without a path behind it, so the refusal does not hang on
    // the bare form.
    for (const QString& base : {u"http://0.0.0.0:"_s + port, u"http://0.0.0.0:"_s + port + u"/pfx"_s}) {
        SCOPED_TRACE(base.toStdString());
        ASSERT_TRUE(run(QUrl(base)));
        EXPECT_TRUE(gateway.requests.isEmpty());
        EXPECT_EQ(parts.last().kind, Kind::Error);
        // The message speaks of the address and not of a failed connection: the run ends on the
        // refusal itself.
        EXPECT_EQ(parts.last().text, u"Auth server URL is invalid."_s);
    }
}

}  // namespace
}  // namespace orvel::agent::test
