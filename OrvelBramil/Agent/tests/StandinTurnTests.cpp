#include "AgentTestSupport.h"

#include "OrvelBramil/Agent/AgentTurnRunner.h"
#include "OrvelBramil/Agent/GatewayModelClient.h"
#include "tools/standin/testing/StandinProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <iostream>

namespace orvel::agent::test {
namespace {

using standin::StandinProcess;

// The highest resident memory of this process, in MB, since resetPeakMemory().
double peakResidentMB() {
    // The kernel gives the figure in kB: "VmHWM:   204800 kB" loses its six-character label, is
    // trimmed to "204800 kB", and its first field over 1024 gives 200 MB. If the file or the line
    // is missing the result is 0.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Starts the peak over from the memory resident now.
void resetPeakMemory() {
    // Writing 5 here makes Linux set VmHWM back to the current resident size. Without it a reading
    // would still hold the highest point of an earlier test or row.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A turn of the real runner against the stand-in service.
class StandinTurn : public ::testing::Test {
protected:
    orvel::test::ScopedHome home;
    std::unique_ptr<StandinProcess> standin;
    QString basePath;  // the stand-in's --prefix and the account base URL's path
    QNetworkAccessManager network;
    // Shared with the runner, so a test can change the token after start() and the next request
    // carries the new one.
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    orvel::test::StoreHarness workspace;
    HumanGate gate;
    StreamTail tail;
    std::unique_ptr<GatewayAgentTurnRunner> runner;
    // One entry for each report, holding the reply's parts as they stood then; last() is the
    // newest state. Turns add to it, as runTurn() does not clear it.
    QList<ChatParts> reported;
    // A long reply keeps only its latest report (each holds its own copy of the text).
    bool keepLatestReportOnly = false;
    qsizetype reportedTextUnits = 0;  // of the latest report's text, in UTF-16
    bool done = false;

    // The order matters: the sign-up needs the running process, and the token it returns must be
    // in place before a turn asks for it. ASSERT macros return from the function they stand in,
    // which is why the helpers using them return void.
    void start(const QString& prefix = {}) {
        basePath = prefix;
        standin = std::make_unique<StandinProcess>(prefix.isEmpty() ? QStringList() : QStringList{u"--prefix"_s, prefix});
        ASSERT_TRUE(standin->isRunning()) << standin->startError().toStdString();
        const auto signUp = standin->post(u"/api/native/sign-up"_s,
                                          R"({"email":"ada@example.com","password":"correct horse","name":"Ada"})");
        ASSERT_EQ(signUp.status, 200);
        tokens->token = signUp.json().value("accessToken"_L1).toString();
        runner = std::make_unique<GatewayAgentTurnRunner>(
            tokens, [this] { return QUrl(standin->baseURL() + basePath); }, network);
    }

    void configure(const char* mode) { ASSERT_EQ(standin->post(u"/__test/gateway/mode"_s, mode).status, 200); }
    void script(const char* steps) { ASSERT_EQ(standin->post(u"/__test/gateway/script"_s, steps).status, 200); }
    QJsonArray gatewayLog() { return standin->get(u"/__test/gateway/log"_s).json().value("requests"_L1).toArray(); }

    // Text and history are captured by value, so the callback does not depend on this call's
    // arguments. `done` is cleared before the start, or a second turn in the same test would look
    // finished at once. `reported` and `reportedTextUnits` keep the earlier turn's values until
    // the next report.
    void runTurn(const QString& text, QList<ChatMessage> history = {}) {
        done = false;
        tail.start([this, text, history](quint64 generation, TurnTask task) {
            AgentTurnRequest request;
            request.userText = text;
            request.history = history;
            request.workspace = workspace.store.get();
            request.gate = &gate;
            request.stream = &tail;
            request.generation = generation;
            request.modelID = u"anthropic/claude-sonnet-5.5"_s;
            request.task = task;
            request.onParts = [this](const ChatParts& parts) {
                // Clearing comes before the append, so the list then holds exactly the newest
                // report and memory figures are not swollen by old copies.
                if (keepLatestReportOnly)
                    reported.clear();
                reported.append(parts);
                reportedTextUnits = joinedText(parts).size();
            };
            runner->run(request, [this] { done = true; });
        });
    }
    bool finishes() { return runUntil([this] { return done; }, 60000); }
    // The stand-in's figures of its generated answer number `index`.
    QJsonObject generated(int index = 0) {
        // An index past the end gives an empty object, so polling before the stream exists reads 0
        // bytes and not closed.
        return standin->get(u"/__test/gateway/generated"_s).json().value("streams"_L1).toArray().at(index).toObject();
    }
};

TEST_F(StandinTurn, TheDefaultReplyQuotesThePersonAndTheRequestIsExact) {
    start();
    WorkspaceTab browser = orvel::test::makeTab(WorkspaceTab::Kind::browser, u"New Tab"_s);
    // A fixed id lets the prompt be compared byte for byte; it goes in ending in a small "a" and
    // is expected in the prompt with a capital "A".
    browser.id = *parseUuid(u"00000000-0000-4000-8000-00000000000a"_s);
    workspace->addTab(browser);
    runTurn(u"Plan my week"_s);
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(partsJson(reported.last()), u"[{\"state\":\"done\",\"text\":\"You said: \u201CPlan my week\u201D\",\"type\":\"text\"}]"_s);

    const QJsonArray log = gatewayLog();
    ASSERT_EQ(log.size(), 1);
    const QJsonObject request = log.at(0).toObject();
    EXPECT_EQ(request.value("path"_L1).toString(), u"/api/gateway/v4/ai/language-model"_s);
    // QJsonObject keeps its keys sorted, so the headers have one fixed order whatever order they
    // were sent in.
    EXPECT_EQ(encodeJson(request.value("headers"_L1)),
              R"({"ai-gateway-auth-method":"api-key","ai-gateway-protocol-version":"0.0.1","ai-language-model-id":"anthropic\/claude-sonnet-5.5","ai-language-model-specification-version":"4","ai-language-model-streaming":"true","authorization":"Bearer <token of ada@example.com>","content-type":"application\/json"})");
    const QJsonArray prompt = request.value("body"_L1).toObject().value("prompt"_L1).toArray();
    // The system text is the fixture prompt followed directly by the open tabs as a JSON array.
    EXPECT_EQ(prompt.at(0).toObject().value("content"_L1).toString().toUtf8(),
              fixturePrompt() + R"([{"id":"00000000-0000-4000-8000-00000000000A","kind":"browser","selected":true,"title":"New Tab"}])");
}

TEST_F(StandinTurn, ABaseURLWithAPathReachesTheRouteUnderThatPath) {
    start(u"/pfx"_s);
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    ASSERT_EQ(gatewayLog().size(), 1);
    EXPECT_EQ(gatewayLog().at(0).toObject().value("path"_L1).toString(), u"/pfx/api/gateway/v4/ai/language-model"_s);
}

TEST_F(StandinTurn, AModelThatAlwaysCallsAToolGetsEightPosts) {
    start();
    configure(R"({"alwaysTool":true})");
    runTurn(u"loop"_s);
    ASSERT_TRUE(finishes());
    // Every answer asks for a tool, so each post leads to another until the eighth, where the turn
    // ends with the step limit's message instead of a ninth post.
    EXPECT_EQ(gatewayLog().size(), 8);
    EXPECT_EQ(tail.error(), std::optional<QString>(stepLimitMessage(8)));
}

TEST_F(StandinTurn, StopWhileSlowDeltasStreamEndsTheTurnQuietly) {
    start();
    // The delay between deltas leaves time to stop after the first report, while the rest of the
    // text is still to come.
    configure(R"({"slowDeltaMs":150})");
    script(R"({"steps":[{"parts":[{"type":"text-start","id":"t"},{"type":"text-delta","id":"t","delta":"one"},{"type":"text-delta","id":"t","delta":" two"},{"type":"text-delta","id":"t","delta":" three"},{"type":"text-end","id":"t"},{"type":"finish","finishReason":{"unified":"stop","raw":"stop"},"usage":{}}]}]})");
    // A controlled tab and, below, a waiting approval are set up by hand, so the test can see that
    // Stop clears the one and answers the other with false.
    workspace->setControlledBrowserTabID(QUuid::createUuid());
    runTurn(u"go"_s);
    ASSERT_TRUE(runUntil([&] { return !reported.isEmpty(); }));
    std::optional<bool> approval;
    gate.requestApproval(u"c"_s, u"closeTab"_s, u"Close tab"_s, [&](bool ok) { approval = ok; });
    const qsizetype reportsAtStop = reported.size();
    tail.stop();
    ASSERT_TRUE(finishes());
    // Runs what is still queued, so a report arriving after the turn's end would be counted by the
    // next check.
    drainEvents();
    EXPECT_EQ(reported.size(), reportsAtStop);
    EXPECT_EQ(approval, std::optional<bool>(false));
    EXPECT_FALSE(workspace->controlledBrowserTabID().has_value());
    EXPECT_EQ(tail.text(), u""_s);
    EXPECT_FALSE(tail.error().has_value());
}

TEST_F(StandinTurn, AReplyThatNeverEndsStopsAtItsLimitKeepingItsTextInBoundedMemory) {
    start();
    keepLatestReportOnly = true;
    script(R"({"steps":[{"generate":{"kind":"text","deltaBytes":65536}}]})");
    constexpr qint64 kLimit = GatewayCall::kDefaultMaxReplyBytes;
    resetPeakMemory();
    const double peakBefore = peakResidentMB();
    runTurn(u"go"_s);
    // Waiting ends, should the turn never stop, long before memory runs out.
    ASSERT_TRUE(runUntil([&] { return done || reportedTextUnits > 4 * kLimit; }, 120000));
    ASSERT_TRUE(done) << "the reply went on past four times its limit";
    EXPECT_EQ(tail.error(), std::optional<QString>(replyTooLongMessage(kLimit)));
    // The text so far is kept, up to the last delta that fitted.
    ASSERT_FALSE(reported.isEmpty());
    // The limit is in bytes, so the text is measured in UTF-8, not in the UTF-16 units of
    // reportedTextUnits.
    const qint64 kept = joinedText(reported.last()).toUtf8().size();
    EXPECT_LE(kept, kLimit);
    // The delta that would pass the limit is left out, which can cost up to 65536 bytes; the check
    // allows two deltas, 131072 bytes.
    EXPECT_GT(kept, kLimit - 2 * 65536);
    const double grewMB = peakResidentMB() - peakBefore;
    // A 16 MB ASCII reply takes 32 MB as a QString, so the bound leaves room for about twelve
    // copies, but not for one per report.
    EXPECT_LT(grewMB, 384.0) << "a 16 MB reply took " << grewMB << " MB";
    std::cout << "[ figures  ] peak memory grew by " << qint64(grewMB) << " MB over a reply stopped at its limit\n";
    // The client ended the stream: the stand-in sent little past the limit.
    ASSERT_TRUE(standin::spinUntil([&] { return generated().value("closed"_L1).toBool(); }, 10000));
    // With a 16 MB limit this allows 19.2 MB for the reply and its framing plus 32 MB that may
    // already be in buffers, about 51 MB.
    EXPECT_LT(generated().value("bytes"_L1).toDouble(), 1.2 * double(kLimit) + 32.0 * 1024 * 1024)
        << encodeJson(generated()).toStdString();
}

// Floods of small parts, of metadata and of deltas that are not UTF-8, without
// end: each turn ends at the bound it passes, with the sentence naming it, in
// bounded memory, and closes the stream.
TEST_F(StandinTurn, EveryFloodEndsAtItsBoundWithItsSentence) {
    start();
    keepLatestReportOnly = true;
    struct Row {
        const char* name;
        const char* script;
        QString error;
        QString shown;  // in the reply's text, when it has any
    };
    // The first two rows pass the bound on the number of tool calls and show no text. The last two
    // pass the bound on bytes, and their text must still appear, with invalid bytes shown as
    // replacement characters.
    const std::vector<Row> rows{
        {"tool inputs begun", R"({"steps":[{"generate":{"kind":"toolStarts","toolName":"listTabs"}}]})",
         replyTooManyToolCallsMessage(GatewayCall::kDefaultMaxReplyToolCalls), {}},
        {"small tool calls", R"({"steps":[{"generate":{"kind":"toolCalls","toolName":"listTabs"}}]})",
         replyTooManyToolCallsMessage(GatewayCall::kDefaultMaxReplyToolCalls), {}},
        {"a megabyte of metadata on each start", R"({"steps":[{"generate":{"kind":"metadataStarts","deltaBytes":1048576}}]})",
         replyTooLongMessage(GatewayCall::kDefaultMaxReplyBytes), u"x"_s},
        {"deltas that are not UTF-8", R"({"steps":[{"generate":{"kind":"text","deltaBytes":65536,"invalidUtf8":true}}]})",
         replyTooLongMessage(GatewayCall::kDefaultMaxReplyBytes), QString(QChar::ReplacementCharacter)},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        script(row.script);
        resetPeakMemory();
        const double peakBefore = peakResidentMB();
        runTurn(u"go"_s);
        // Waiting ends, should the turn never stop, long before memory runs out.
        ASSERT_TRUE(runUntil(
            [&] { return done || generated(int(i)).value("bytes"_L1).toDouble() > 8.0 * GatewayCall::kDefaultMaxReplyBytes; },
            120000));
        ASSERT_TRUE(done) << "the flood went on past eight times the reply's limit";
        EXPECT_EQ(tail.error(), std::optional<QString>(row.error));
        if (!row.shown.isEmpty()) {
            ASSERT_FALSE(reported.isEmpty());
            EXPECT_TRUE(joinedText(reported.last()).contains(row.shown));
        }
        const double grewMB = peakResidentMB() - peakBefore;
        EXPECT_LT(grewMB, 384.0) << "grew by " << grewMB << " MB";
        std::cout << "[ figures  ] " << row.name << ": peak memory grew by " << qint64(grewMB) << " MB\n";
        // Waiting for the close also means the next row's turn starts with this stream gone.
        ASSERT_TRUE(standin::spinUntil([&] { return generated(int(i)).value("closed"_L1).toBool(); }, 10000));
    }
}

TEST_F(StandinTurn, StopEndsAnEndlessReplyAndItsStreamAtOnce) {
    start();
    keepLatestReportOnly = true;
    // Deltas of a few words: the most work per byte for the client, so the
    // network outruns it most.
    script(R"({"steps":[{"generate":{"kind":"text","deltaBytes":16}}]})");
    runTurn(u"go"_s);
    ASSERT_TRUE(runUntil([&] { return done || reportedTextUnits >= 1024 * 1024; }, 60000));
    ASSERT_FALSE(done) << tail.error().value_or(QString()).toStdString();
    // Read before Stop is even queued, so the difference taken later also counts what was sent
    // while Stop waited its turn.
    const double sentAtStop = generated().value("bytes"_L1).toDouble();
    // Stop comes as a click does: from the event loop, behind what is queued there.
    QElapsedTimer sinceStop;
    // Stays at -1 unless the queued call runs, which the check for at least 0 relies on.
    qsizetype reportsAtStop = -1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            reportsAtStop = reported.size();
            // Emptied in the same call as the stop, so whatever is in the list afterwards was
            // reported after Stop.
            reported.clear();
            tail.stop();
        },
        Qt::QueuedConnection);
    // The clock starts when Stop is queued, so the time spent behind waiting network events counts
    // towards the 5000 ms.
    sinceStop.start();
    ASSERT_TRUE(runUntil([&] { return done; }, 60000));
    const qint64 stopToDoneMs = sinceStop.elapsed();
    EXPECT_LT(stopToDoneMs, 5000) << "the turn ended " << stopToDoneMs << " ms after Stop";
    EXPECT_GE(reportsAtStop, 0);
    EXPECT_TRUE(reported.isEmpty()) << "nothing is shown after Stop";
    EXPECT_FALSE(tail.error().has_value());
    // The stream ended too, and little was sent after Stop: what the
    // transport and the sockets held.
    ASSERT_TRUE(standin::spinUntil([&] { return generated().value("closed"_L1).toBool(); }, 10000));
    const double sentAfterStop = generated().value("bytes"_L1).toDouble() - sentAtStop;
    EXPECT_LT(sentAfterStop, 32.0 * 1024 * 1024) << "sent after Stop: " << sentAfterStop << " bytes";
    std::cout << "[ figures  ] Stop to the turn's end: " << stopToDoneMs << " ms; sent after Stop: "
              << qint64(sentAfterStop / 1024) << " KB\n";
}

TEST_F(StandinTurn, ADroppedConnectionFailsTheTurn) {
    start();
    // The connection is cut after three parts, before the reply has finished; the turn must report
    // this as an error and not take the partial text for a whole answer.
    configure(R"({"dropAfterParts":3})");
    runTurn(u"go"_s);
    ASSERT_TRUE(finishes());
    ASSERT_TRUE(tail.error().has_value());
    EXPECT_TRUE(tail.error()->startsWith(u"The model gateway connection broke off"_s)) << tail.error()->toStdString();
}

TEST_F(StandinTurn, AThreadStoppedAtAnApprovalIsAcceptedByAGatewayThatRequiresResults) {
    start();
    // In this mode the gateway refuses a prompt holding a tool call without a result. The turn
    // passing shows that the runner supplied one for the old call; the hand-made request below
    // shows that the mode does refuse.
    configure(R"({"requireResults":true})");
    runTurn(u"go on"_s, historyStoppedAtApproval(u"old-call"_s));
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();

    // The same history with the call left unanswered is refused.
    const QByteArray unanswered =
        R"({"prompt":[{"role":"user","content":[{"type":"text","text":"x"}]},{"role":"assistant","content":[{"type":"tool-call","toolCallId":"old-call","toolName":"closeTab","input":{}}]}],"tools":[],"toolChoice":{"type":"auto"}})";
    QNetworkRequest request(QUrl(standin->baseURL() + u"/api/gateway/v4/ai/language-model"_s));
    // Only the first pair names its type; the list's type is deduced from it and the other braces
    // follow.
    for (const auto& [name, value] : {std::pair<QByteArray, QByteArray>{"Authorization", "Bearer " + tokens->token.toUtf8()},
                                      {"ai-gateway-protocol-version", "0.0.1"},
                                      {"ai-gateway-auth-method", "api-key"},
                                      {"ai-language-model-specification-version", "4"},
                                      {"ai-language-model-id", "m"},
                                      {"ai-language-model-streaming", "true"},
                                      {"Content-Type", "application/json"}})
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.post(request, unanswered);
    ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    EXPECT_TRUE(reply->readAll().contains("old-call"));
    // The caller owns a reply from QNetworkAccessManager; deleteLater() frees it once control is
    // back in the event loop.
    reply->deleteLater();
}

TEST_F(StandinTurn, AWrongTokenOrHeaderIsRefused) {
    start();
    tokens->token = u"at_not-a-token"_s;
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(tail.error(), std::optional<QString>(u"The model gateway answered 401: Invalid or expired token."_s));
    EXPECT_EQ(gatewayLog().at(0).toObject().value("headers"_L1).toObject().value("authorization"_L1).toString(),
              u"(invalid)"_s);
}

TEST_F(StandinTurn, ARateLimitedStepIsTriedAgainAndAMarkedStreamIsReadWhole) {
    start();
    // The first step refuses with 429 and a retry-after of 0, so the second try need not wait. The
    // second step puts a byte order mark before the stream, which must not cost the first event.
    script(R"({"steps":[{"status":429,"error":"Slow down.","headers":{"retry-after":"0"}},)"
           R"({"byteOrderMark":true,"parts":[{"type":"text-start","id":"t"},{"type":"text-delta","id":"t","delta":"Back again."},{"type":"finish","finishReason":{"unified":"stop","raw":"stop"},"usage":{}}]}]})");
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    // Two posts: the refused one and its repeat.
    EXPECT_EQ(gatewayLog().size(), 2);
    ASSERT_FALSE(reported.isEmpty());
    // The script sends no text-end, yet the text part must be "done" once the finish part has
    // arrived.
    EXPECT_EQ(partsJson(reported.last()), uR"([{"state":"done","text":"Back again.","type":"text"}])"_s);
}

}  // namespace
}  // namespace orvel::agent::test
