/*
 * Runs whole agent turns against a fake model gateway and checks the requests it recorded, the
 * parts the turn reported and what the stream tail holds afterwards. A test queues scripted
 * replies, or sets a fallback that computes them, and calls runTurn, which starts the tail and
 * hands the runner a request carrying the tail's generation and task. The runner gets a token,
 * posts to the gateway and reports part lists while the reply streams in. It signals its end
 * through `done`, so a test waits with finishes() before judging the outcome and clears `done`
 * before a second turn.
 */
#include "AgentTestSupport.h"
#include "FakeGateway.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Agent/AgentTurnRunner.h"
#include "OrvelBramil/Agent/GatewayModelClient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QSettings>

namespace orvel::agent::test {
namespace {

// The member order matters: accountBase takes its value from the gateway, and the runner holds the
// tokens and the network manager. Being declared after them, it is built later and destroyed
// earlier.
class AgentTurnTest : public ::testing::Test {
protected:
    orvel::test::ScopedHome home;
    FakeGateway gateway;
    QNetworkAccessManager network;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    orvel::test::StoreHarness workspace;
    HumanGate gate;
    StreamTail tail;
    QUrl accountBase = gateway.baseURL();
    // The address is passed as a function, so a test can change accountBase after the fixture is
    // built and the next turn uses the new value.
    GatewayAgentTurnRunner runner{tokens, [this] { return accountBase; }, network};

    // Each report is a complete part list, not a change to the one before, so last() is the newest
    // state of the reply.
    QList<ChatParts> reported;
    // The tail's text at the moment of each report, under the same index as in `reported`. It is
    // kept because the tail is empty again once a turn has completed.
    QStringList textsAtReport;
    bool done = false;

    void runTurn(std::optional<QString> userText, QList<ChatMessage> history = {}, QString modelID = u"m/1"_s) {
        // The arguments are copied into the callback, which then does not depend on runTurn's own
        // frame if it is called later; the rest is reached through the fixture.
        tail.start([&, userText, history, modelID](quint64 generation, TurnTask task) {
            AgentTurnRequest request;
            request.userText = userText;
            request.history = history;
            request.workspace = workspace.store.get();
            request.gate = &gate;
            request.stream = &tail;
            // The generation and the task come from the tail and tie the run to this start, which
            // is what tail.stop() later ends.
            request.generation = generation;
            request.modelID = modelID;
            request.task = task;
            request.onParts = [this](const ChatParts& parts) {
                reported.append(parts);
                textsAtReport.append(tail.text());
            };
            runner.run(request, [this] { done = true; });
        });
    }

    // False when the time limit passes first, so a turn that hangs fails the ASSERT around this
    // call instead of blocking the suite.
    bool finishes() { return runUntil([this] { return done; }); }
};

TEST_F(AgentTurnTest, AScriptedTurnSendsTheProtocolAndEndsWithTheFinalParts) {
    gateway.script.push_back({200, {}, {FakeGateway::part("stream-start"),
                                        FakeGateway::part("reasoning-start", {{"id"_L1, u"r"_s}}),
                                        FakeGateway::part("reasoning-delta", {{"id"_L1, u"r"_s}, {"delta"_L1, u"hmm"_s}}),
                                        FakeGateway::part("reasoning-end", {{"id"_L1, u"r"_s}}),
                                        FakeGateway::part("text-start", {{"id"_L1, u"t"_s}}),
                                        FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"Hel"_s}}),
                                        FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"lo"_s}}),
                                        FakeGateway::part("text-end", {{"id"_L1, u"t"_s}}),
                                        FakeGateway::finish("stop", "end_turn")}});
    // Set beforehand so that the last check can show the finished turn has released the controlled
    // browser tab.
    workspace->setControlledBrowserTabID(QUuid::createUuid());
    // The surrounding blanks and the line break must reach the gateway untrimmed, as the prompt
    // check below shows.
    runTurn(u"  Hi\n"_s);
    ASSERT_TRUE(finishes());

    ASSERT_EQ(gateway.requests.size(), 1);
    const RecordedRequest& request = gateway.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/gateway/v4/ai/language-model");
    const QList<QPair<QByteArray, QByteArray>> expectedHeaders{
        {"authorization", "Bearer tok-123"},
        {"ai-gateway-protocol-version", "0.0.1"},
        {"ai-gateway-auth-method", "api-key"},
        {"ai-language-model-specification-version", "4"},
        {"ai-language-model-id", "m/1"},
        {"ai-language-model-streaming", "true"},
        {"content-type", "application/json"},
    };
    // The message prints the header's name, since otherwise a failure in the loop would not say
    // which header is wrong.
    for (const auto& [name, value] : expectedHeaders)
        EXPECT_EQ(request.header(name), std::optional<QByteArray>(value)) << name.toStdString();
    EXPECT_FALSE(request.header("ai-gateway-team-id").has_value());

    const QJsonObject body = request.json();
    const QJsonArray prompt = body.value("prompt"_L1).toArray();
    ASSERT_EQ(prompt.size(), 2);
    EXPECT_EQ(prompt.at(0).toObject().value("role"_L1).toString(), u"system"_s);
    // The system prompt is the fixed text followed by the list of open tabs; the workspace has
    // none, so the list is "[]".
    EXPECT_EQ(prompt.at(0).toObject().value("content"_L1).toString().toUtf8(), fixturePrompt() + "[]");
    EXPECT_EQ(encodeJson(prompt.at(1)), R"({"content":[{"text":"  Hi\n","type":"text"}],"role":"user"})");
    // The count of tools offered to the model; adding or removing a tool means changing this
    // number.
    EXPECT_EQ(body.value("tools"_L1).toArray().size(), 34);
    EXPECT_EQ(encodeJson(body.value("toolChoice"_L1)), R"({"type":"auto"})");

    ASSERT_FALSE(reported.isEmpty());
    // The start, delta and end events of an id fold into one part: "Hel" and "lo" become one text
    // in the state done.
    EXPECT_EQ(partsJson(reported.last()),
              uR"([{"state":"done","text":"hmm","type":"reasoning"},{"state":"done","text":"Hello","type":"text"}])"_s);
    // The last report was made while the tail still held the text, and the tail was emptied after
    // it. In the reverse order the reply would vanish for a moment before the final parts arrive.
    EXPECT_EQ(textsAtReport.last(), u"Hello"_s);
    EXPECT_EQ(tail.text(), u""_s);
    EXPECT_TRUE(tail.liveParts().isEmpty());
    EXPECT_FALSE(tail.error().has_value());
    EXPECT_FALSE(workspace->controlledBrowserTabID().has_value());
}

// Text for a part the gateway never started is shown and told, and the
// reply goes on to its end: the person sees the error above a whole reply.
TEST_F(AgentTurnTest, TextOfAPartNeverStartedIsShownAndToldAndTheReplyGoesOn) {
    // Parts x and y are never started. Their text joins the reply in the order of arrival, between
    // the two pieces of t, and does not open parts of its own.
    gateway.script.push_back({200, {}, {FakeGateway::part("text-start", {{"id"_L1, u"t"_s}}),
                                        FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"One, "_s}}),
                                        FakeGateway::part("text-delta", {{"id"_L1, u"x"_s}, {"delta"_L1, u"two, "_s}}),
                                        FakeGateway::part("text-delta", {{"id"_L1, u"y"_s}, {"delta"_L1, u"three, "_s}}),
                                        FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"four."_s}}),
                                        FakeGateway::part("text-end", {{"id"_L1, u"t"_s}}),
                                        FakeGateway::finish("stop", "end_turn")}});
    runTurn(u"Count"_s);
    ASSERT_TRUE(finishes());
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(partsJson(reported.last()), uR"([{"state":"done","text":"One, two, three, four.","type":"text"}])"_s);
    EXPECT_EQ(tail.error(), std::optional<QString>(
                                u"Text part x not found: the model gateway sent it outside the part's start and end."_s))
        << "the first such part is told";
    // The error is kept for the person, but the turn has ended normally and is not left streaming.
    EXPECT_FALSE(tail.isStreaming());
}

TEST_F(AgentTurnTest, ABasePathStaysInFrontOfTheGatewayPath) {
    accountBase = QUrl(gateway.baseURL().toString() + u"/pfx"_s);
    // Only the path of the request is checked, so no reply is scripted.
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    ASSERT_EQ(gateway.requests.size(), 1);
    EXPECT_EQ(gateway.requests.first().path, "/pfx/api/gateway/v4/ai/language-model");
    // A base that already ends in a slash must not give a double slash before "api".
    EXPECT_EQ(gatewayBaseURL(QUrl(u"http://h/pfx/"_s)).toString(), u"http://h/pfx/api/gateway/v4/ai"_s);
}

TEST_F(AgentTurnTest, ModelIDsAreDefaultedWhenBlankAndSentUnchangedOtherwise) {
    // The id consists of white space alone, which counts as no choice and brings in the default
    // model.
    runTurn(u"hi"_s, {}, u" \n"_s);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(gateway.requests.last().header("ai-language-model-id"), std::optional<QByteArray>("anthropic/claude-sonnet-5.5"));
    // An id that is not blank keeps its surrounding spaces: blanks are looked at to decide whether
    // there is an id, not to tidy it.
    EXPECT_EQ(effectiveModelID(u" x/y "_s), u" x/y "_s);
}

TEST_F(AgentTurnTest, HeaderValuesWithLineBreaksAreRefusedBeforeAnythingIsSent) {
    // A line break inside a header value would end that header and begin another one, so both the
    // CRLF form and the bare LF are refused. The request list stays empty over both rounds.
    for (const QString& modelID : {u"a\r\nX-Evil: 1"_s, u"a\nb"_s}) {
        done = false;
        runTurn(u"hi"_s, {}, modelID);
        ASSERT_TRUE(finishes());
        EXPECT_TRUE(gateway.requests.isEmpty());
        EXPECT_EQ(tail.error(), std::optional<QString>(u"The model id cannot be sent: it holds a line break."_s));
    }
    // The same rule for the token, which also travels in a header. The model id is valid again
    // here, so the refusal can only come from the token.
    tokens->token = u"tok\r\nX: y"_s;
    done = false;
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_TRUE(gateway.requests.isEmpty());
    ASSERT_TRUE(tail.error().has_value());
    EXPECT_FALSE(tail.error()->contains(u"tok\r"_s) || tail.error()->contains(u"X: y"_s)) << "the token must never be shown";
}

TEST_F(AgentTurnTest, ATokenFailureShowsItsTextAndSendsNothing) {
    tokens->failure = u"Sign in to chat."_s;
    // A controlled tab is set to show that a turn that fails before sending leaves it alone,
    // unlike a turn that got as far as the gateway.
    const QUuid controlled = QUuid::createUuid();
    workspace->setControlledBrowserTabID(controlled);
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    EXPECT_TRUE(gateway.requests.isEmpty());
    EXPECT_EQ(tail.error(), std::optional<QString>(u"Sign in to chat."_s));
    EXPECT_EQ(workspace->controlledBrowserTabID(), std::optional<QUuid>(controlled));
}

TEST_F(AgentTurnTest, AModelThatAlwaysCallsAToolIsStoppedAfterEightStepsAndThePersonIsToldWhy) {
    int calls = 0;
    gateway.fallback = [&](const RecordedRequest&) {
        ++calls;
        // Each reply is one more tool call with a new id, so this turn has no end of its own and
        // only the step limit can stop it.
        return ScriptedStep{200, {}, FakeGateway::toolCallReply(u"call-"_s + QString::number(calls), u"listTabs"_s, u"{}"_s)};
    };
    runTurn(u"loop"_s);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(gateway.requests.size(), 8);
    // Every later step carries the earlier calls and their results.
    const QJsonArray prompt = gateway.requests.at(1).json().value("prompt"_L1).toArray();
    // The second request holds the system prompt, the user's message, the assistant's call and the
    // tool's result.
    ASSERT_EQ(prompt.size(), 4);
    EXPECT_EQ(encodeJson(prompt.at(2)),
              R"({"content":[{"input":{},"toolCallId":"call-1","toolName":"listTabs","type":"tool-call"}],"role":"assistant"})");
    EXPECT_EQ(encodeJson(prompt.at(3)),
              R"({"content":[{"output":{"type":"text","value":"[]"},"toolCallId":"call-1","toolName":"listTabs","type":"tool-result"}],"role":"tool"})");
    // Two opening messages plus a call and a result for each of the seven earlier steps make 16.
    // The eighth step's result is never sent, since no ninth request follows.
    EXPECT_EQ(gateway.requests.at(7).json().value("prompt"_L1).toArray().size(), 2 + 2 * 7);
    // The reply is kept, and the banner says why it ended and how to go on.
    EXPECT_EQ(tail.error(), std::optional<QString>(stepLimitMessage(8)));
    EXPECT_EQ(stepLimitMessage(8), u"The agent stopped after 8 steps, the most one message may take, before it had "
                                   u"finished. Send a message, such as \u201Cgo on\u201D, to let it continue."_s);
    const ChatParts& last = reported.last();
    // A marker stands before each step except the first, so eight steps leave seven.
    EXPECT_EQ(std::count_if(last.begin(), last.end(), [](const ChatPart& p) { return std::holds_alternative<ChatStepStartPart>(p); }), 7);
}

TEST_F(AgentTurnTest, StopMidStreamDropsTheNextPartAndWritesNothingMore) {
    ScriptedStep slow{200, {}, {FakeGateway::part("text-start", {{"id"_L1, u"t"_s}}),
                                FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"first"_s}}),
                                FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u" second"_s}}),
                                FakeGateway::finish("stop", "end_turn")}};
    // The gateway holds the reply after the text start and "first", so Stop falls at a known point
    // with " second" still to come.
    slow.holdAfterParts = 2;
    gateway.script.push_back(slow);
    workspace->setControlledBrowserTabID(QUuid::createUuid());
    runTurn(u"go"_s);
    // Waits for a report that already shows the text; stopping earlier would leave nothing to
    // compare with.
    ASSERT_TRUE(runUntil([&] { return textsAtReport.contains(u"first"_s); }));
    const qsizetype reportsBeforeStop = reported.size();
    std::optional<bool> approval;
    // An approval that waits while the turn is stopped must be answered with no, or its handler
    // would wait on.
    gate.requestApproval(u"c"_s, u"closeTab"_s, u"Close tab"_s, [&](bool ok) { approval = ok; });

    tail.stop();
    // Released only after the stop, so the rest of the reply reaches a turn that has already been
    // stopped.
    gateway.release();
    ASSERT_TRUE(finishes());
    // Gives a late report the chance to show up before the count is compared.
    drainEvents();

    EXPECT_EQ(reported.size(), reportsBeforeStop);
    EXPECT_EQ(approval, std::optional<bool>(false));
    EXPECT_FALSE(gate.approval().has_value());
    EXPECT_FALSE(workspace->controlledBrowserTabID().has_value());
    // A stopped turn keeps the text received so far in the tail, unlike a completed one, and it is
    // not an error.
    EXPECT_EQ(tail.text(), u"first"_s);
    EXPECT_FALSE(tail.error().has_value());
}

TEST_F(AgentTurnTest, GatewayErrorsAndBrokenStreamsFailTheTurnAndEndTheWaits) {
    struct Row {
        const char* name;
        ScriptedStep step;
        QString error;
    };
    // The connection is cut after a piece of text, without a finish part. That must count as a
    // failure and not as a short but complete reply.
    ScriptedStep dropped{200, {}, {FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"par"_s}})}};
    dropped.dropAfterParts = true;
    const std::vector<Row> rows{
        {"an HTTP error with a JSON body",
         ScriptedStep{401, R"({"error":{"message":"Invalid API key","type":"authentication_error"}})", {}},
         u"The model gateway answered 401: Invalid API key"_s},
        {"an error part", ScriptedStep{200, {}, {FakeGateway::part("error", {{"error"_L1, QJsonObject{{"message"_L1, u"overloaded"_s}}}})}},
         u"overloaded"_s},
        {"a dropped connection", dropped, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        done = false;
        gateway.script.push_back(row.step);
        // A handler of the turn still waiting for the person when the turn fails.
        std::optional<bool> approval;
        // Asked before the turn starts, so it is already waiting when the turn fails.
        gate.requestApproval(u"c"_s, u"closeTab"_s, u"Close tab"_s, [&](bool ok) { approval = ok; });
        runTurn(u"go"_s);
        ASSERT_TRUE(finishes());
        drainEvents();
        ASSERT_TRUE(tail.error().has_value());
        // The dropped connection has no expected text; for that row it is enough that some error
        // is shown.
        if (!row.error.isEmpty()) {
            EXPECT_EQ(*tail.error(), row.error);
        }
        EXPECT_EQ(approval, std::optional<bool>(false));
        EXPECT_TRUE(tail.liveParts().isEmpty());
    }
}

TEST_F(AgentTurnTest, AThreadStoppedAtAnApprovalCanBeContinued) {
    // A gateway that, like strict providers, refuses a call without a result.
    gateway.fallback = [](const RecordedRequest& request) {
        // Collects the ids of calls and of results over the whole prompt; the sets are equal only
        // if each call has its result and no result lacks a call.
        QSet<QString> calls;
        QSet<QString> results;
        for (const QJsonValue& message : request.json().value("prompt"_L1).toArray()) {
            for (const QJsonValue& content : message.toObject().value("content"_L1).toArray()) {
                const QJsonObject part = content.toObject();
                if (part.value("type"_L1) == u"tool-call"_s)
                    calls.insert(part.value("toolCallId"_L1).toString());
                if (part.value("type"_L1) == u"tool-result"_s)
                    results.insert(part.value("toolCallId"_L1).toString());
            }
        }
        if (calls != results)
            return ScriptedStep{400, R"({"error":{"message":"tool call without result"}})", {}};
        return ScriptedStep{200, {}, FakeGateway::textReply(u"fine"_s)};
    };
    // The history holds the call "old" without an outcome. The turn can succeed only if the runner
    // sends a result for it; otherwise the gateway above answers 400.
    runTurn(u"continue"_s, historyStoppedAtApproval(u"old"_s));
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(tail.error().has_value()) << tail.error().value_or(QString()).toStdString();
    EXPECT_EQ(partsJson(reported.last()), uR"([{"state":"done","text":"fine","type":"text"}])"_s);
}

TEST_F(AgentTurnTest, BadToolCallsBecomeToolErrorsAndTheLoopGoesOn) {
    // Tool names are compared with case, so "ListTabs" does not find listTabs. The second step
    // names a real tool but leaves out its required key.
    gateway.script.push_back({200, {}, FakeGateway::toolCallReply(u"a"_s, u"ListTabs"_s, u"{}"_s)});
    gateway.script.push_back({200, {}, FakeGateway::toolCallReply(u"b"_s, u"readEditor"_s, u"{}"_s)});
    gateway.script.push_back({200, {}, FakeGateway::textReply(u"done"_s)});
    runTurn(u"go"_s);
    ASSERT_TRUE(finishes());
    // Neither error ends the turn: each is sent back as the call's result, and the third request
    // brings the closing text.
    ASSERT_EQ(gateway.requests.size(), 3);
    const ChatParts& parts = reported.last();
    const auto* unknown = std::get_if<ChatToolPart>(&parts.at(0));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->state, ChatToolState::OutputError);
    EXPECT_TRUE(unknown->errorText->startsWith(u"Model tried to call unavailable tool 'ListTabs'. Available tools: listTabs, "_s));
    // Index 1 is the marker that begins the second step, so the second call's part is at 2.
    const auto* invalid = std::get_if<ChatToolPart>(&parts.at(2));
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->errorText, std::optional<QString>(u"Invalid input for tool readEditor: missing required key \"tabId\""_s));
    const QJsonArray prompt = gateway.requests.at(1).json().value("prompt"_L1).toArray();
    // The failure is sent as "error-text" and not as "text", which lets the model tell it from a
    // tool's normal output.
    EXPECT_EQ(prompt.last().toObject().value("content"_L1).toArray().at(0).toObject().value("output"_L1).toObject().value("type"_L1).toString(),
              u"error-text"_s);
}

// The input a call's parts show is written once per call; the approval's part
// shows the record the handler reads, which differs from what the model sent
// when decoding dropped something.
TEST_F(AgentTurnTest, AnApprovalShowsTheDecodedRecordAndTheCallWhatTheModelSent) {
    const QString tab = u"6f1c2a9e-0d3b-4c4e-9a53-2b7f0e6f8d10"_s;
    const struct {
        const char* name;
        QString input;
        QString called;  // the part once the call arrived
        QString asked;   // the part that asks the person
    } cases[] = {
        {"decoded as sent", uR"({"text":"a/b \"c\"","tabId":")"_s + tab + u"\"}"_s,
         uR"({"tabId":")"_s + tab + uR"(","text":"a\/b \"c\""})"_s, uR"({"tabId":")"_s + tab + uR"(","text":"a\/b \"c\""})"_s},
        {"an unknown member and a null dropped", uR"({"tabId":")"_s + tab + uR"(","text":"x","extra":[1],"note":null})"_s,
         uR"({"extra":[1],"note":null,"tabId":")"_s + tab + uR"(","text":"x"})"_s, uR"({"tabId":")"_s + tab + uR"(","text":"x"})"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.script.clear();
        gateway.script.push_back({200, {}, FakeGateway::toolCallReply(u"e"_s, u"editEditor"_s, c.input)});
        gateway.script.push_back({200, {}, FakeGateway::textReply(u"done"_s)});
        // Cleared for each case, since the loop below would otherwise also collect the parts of
        // the previous turn.
        reported.clear();
        done = false;
        runTurn(u"go"_s);
        // editEditor asks the person first, so the turn pauses here with the approval open and
        // both kinds of part already reported.
        ASSERT_TRUE(runUntil([this] { return gate.hasWaitingApproval(); }));
        QStringList called;
        QStringList asked;
        for (const ChatParts& parts : std::as_const(reported)) {
            for (const ChatPart& part : parts) {
                const auto* tool = std::get_if<ChatToolPart>(&part);
                // The same call is reported in several states. InputAvailable carries what the
                // model sent, ApprovalRequested the decoded record.
                if (tool && tool->state == ChatToolState::InputAvailable)
                    called.append(tool->inputJSON.value_or(QString()));
                if (tool && tool->state == ChatToolState::ApprovalRequested)
                    asked.append(tool->inputJSON.value_or(QString()));
            }
        }
        ASSERT_FALSE(called.isEmpty());
        ASSERT_FALSE(asked.isEmpty());
        // Both texts are encoded anew: in the first case the model sent "text" before "tabId" and
        // a bare slash, and the parts show the keys sorted and the slash escaped.
        EXPECT_EQ(called.last(), c.called);
        EXPECT_EQ(asked.last(), c.asked);
        // The turn waits for this answer. A refusal also lets it go on, to the second scripted
        // reply, so that finishes() can succeed.
        gate.resolveApproval(false);
        ASSERT_TRUE(finishes());
    }
}

TEST_F(AgentTurnTest, AnAddressTheAccountClientRefusesNeverReceivesTheToken) {
    // 0.0.0.0 reaches this machine's gateway, but it is not a loopback name:
    // the account client refuses it, and so does the turn, before sending.
    accountBase = QUrl(u"http://0.0.0.0:"_s + QString::number(gateway.baseURL().port()));
    // The account client takes its address from the settings. The key is set for this one check,
    // to show that it refuses the same address, and removed before the turn runs.
    QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), accountBase.toString());
    EXPECT_FALSE(accountEndpointURL(u"/api/native/sign-in"_s).has_value());
    QSettings().remove(QLatin1String(kAccountAPIBaseURLKey));

    const QUuid controlled = QUuid::createUuid();
    workspace->setControlledBrowserTabID(controlled);
    // Shared with the callback: the gate resumes it from the event loop when
    // it goes away with this test, after the test's own frame is gone.
    const auto approval = std::make_shared<std::optional<bool>>();
    gate.requestApproval(u"c"_s, u"closeTab"_s, u"Close tab"_s, [approval](bool ok) { *approval = ok; });
    runTurn(u"hi"_s);
    ASSERT_TRUE(finishes());
    drainEvents();
    // The gateway could have been reached at this address, so an empty list shows that the turn
    // refused it and not that the connection failed.
    EXPECT_TRUE(gateway.requests.isEmpty());
    EXPECT_EQ(tail.error(), std::optional<QString>(u"Auth server URL is invalid."_s));
    EXPECT_FALSE(approval->has_value()) << "nothing was sent, so the gate is left as it was";
    EXPECT_EQ(workspace->controlledBrowserTabID(), std::optional<QUuid>(controlled));
}

// A gateway that answers "200" and then header lines without end: the turn
// ends at the head's limit with the sentence that names it, and the
// connection is closed.
TEST_F(AgentTurnTest, AGatewayThatNeverEndsItsHeadEndsTheTurnWithASentence) {
    ScriptedStep endless;
    endless.hostile = Hostile::EndlessHead;
    gateway.script.push_back(endless);
    runTurn(u"go"_s);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(tail.error(), std::optional<QString>(u"The model gateway began its answer with more than 64 KB of headers, "
                                                   u"more than a gateway sends, and the connection was closed."_s));
    EXPECT_FALSE(tail.isStreaming());
    // The error may be shown before the gateway notices the closed connection, so the count is
    // waited for and not read at once.
    ASSERT_TRUE(runUntil([&] { return gateway.hostileClosed == 1; }));
}

// Stop while the gateway sends the head of its answer without end (slowly,
// so no limit ends it first) ends the turn and closes the connection.
TEST_F(AgentTurnTest, StopClosesTheConnectionOfAGatewayThatNeverEndsItsHead) {
    ScriptedStep endless;
    endless.hostile = Hostile::SlowEndlessHead;
    gateway.script.push_back(endless);
    runTurn(u"go"_s);
    // Waits until more than 2000 bytes of the head have been sent, so Stop falls in the middle of
    // the head and not before the answer begins.
    ASSERT_TRUE(runUntil([&] { return gateway.hostileBytes > 2000; }));
    // Confirms that the turn is still running, so it is the stop and not a limit that ends it.
    EXPECT_TRUE(tail.isStreaming());
    tail.stop();
    ASSERT_TRUE(finishes());
    // The turn being over does not prove that the connection is closed; the gateway's own count
    // does.
    ASSERT_TRUE(runUntil([&] { return gateway.hostileClosed == 1; })) << "the connection stays open after Stop";
    EXPECT_FALSE(tail.error().has_value());
}

TEST_F(AgentTurnTest, ALongReplyIsPublishedInBatchesAndArrivesWhole) {
    // 3000 pieces of ten characters give a text of 30000, and the bound below allows fewer than
    // 300 reports for them.
    constexpr int kDeltas = 3000;
    QList<QJsonObject> parts{FakeGateway::part("text-start", {{"id"_L1, u"t"_s}})};
    for (int i = 0; i < kDeltas; ++i)
        parts.append(FakeGateway::part("text-delta", {{"id"_L1, u"t"_s}, {"delta"_L1, u"0123456789"_s}}));
    parts.append(FakeGateway::part("text-end", {{"id"_L1, u"t"_s}}));
    parts.append(FakeGateway::finish("stop", "stop"));
    gateway.script.push_back({200, {}, parts});
    runTurn(u"write a lot"_s);
    ASSERT_TRUE(finishes());
    // Every publication hands the whole list to consumers that copy it: one
    // per delta would make the reply quadratic.
    EXPECT_LT(reported.size(), kDeltas / 10);
    ASSERT_FALSE(reported.isEmpty());
    const auto* text = std::get_if<ChatTextPart>(&reported.last().last());
    ASSERT_NE(text, nullptr);
    // The exact length shows that gathering the pieces into batches lost none and repeated none,
    // up to the last batch before the end.
    EXPECT_EQ(text->text.size(), kDeltas * 10);
    EXPECT_EQ(text->state, ChatTextState::Done);
}

}  // namespace
}  // namespace orvel::agent::test
